// The real program on the remote desktops people reach a Linux machine
// with instead of ssh -X: x2go's agent, nxagent, whose GLX is old (1.2,
// drawn by its own Mesa) and gives only an indirect context, and xpra, its
// server and its client. Each shows in the test's Xvfb as on the user's
// screen: the pointer and the keys go there, and the pictures are read
// from there. A twin of the program on a local server gets the same
// events on one clock the test holds, so the balls must rest where they
// rest locally.

#include "window_fixture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/wait.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;

// Where a disc's centre may lie apart on two renderers that light its
// edge's pixels a little differently (the agent draws with its own Mesa):
// well under a pixel; and the pixels five discs' edges may differ by.
const double centre_tolerance = 0.5;
const long edge_tolerance = 5 * disc_tolerance;

class Remote : public program_test, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        // Room for the agent's desktop and a pointer outside it.
        x_ = std::make_unique<xserver>(server_setup{1400, 1100, false, {"-listen", "tcp"}});
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
        local_ = std::make_unique<xserver>(1024, 768);
        ASSERT_TRUE(local_->ok()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        app_.reset();
        twin_.reset();
    }

    // The program on d and its twin on the local server, both on a held
    // clock of their own.
    void start_on(const nested_display& d, std::vector<std::string> args = {})
    {
        app_.reset();
        twin_.reset();
        counts_ = std::make_unique<counts_file>();
        twin_counts_ = std::make_unique<counts_file>();
        ASSERT_TRUE(counts_->ok() && twin_counts_->ok());
        clock_ = std::make_unique<held_clock>(std::vector<const counts_file*>{counts_.get(), twin_counts_.get()});
        run_options o;
        o.args = args;
        o.gallium = GetParam();
        o.env = counted(*counts_, {"ROLLANZA_CLOCK=test"});
        o.in = &d;
        program_test::start(o);
        o.in = nullptr;
        o.env = counted(*twin_counts_, {"ROLLANZA_CLOCK=test"});
        twin_ = std::make_unique<app>(*local_, program_path(), o);
        ASSERT_TRUE(twin_->wait_window()) << "no painted window titled Rollanza on the local server";
        twin_first_ = twin_->wait_still();
    }

    // Both programs' pointer to p, the clock a refresh on before it so that
    // each draws the motion at once; pressed there where press says so.
    testing::AssertionResult move_both(px p, bool press = false)
    {
        const long clicks = (*counts_)->clicks_done, twin_clicks = (*twin_counts_)->clicks_done;
        clock_->advance(100);
        for (app* a : {app_.get(), twin_.get()}) {
            a->move(p.x, p.y);
            if (press)
                a->press();
        }
        if (press && !poll([&] { return (*counts_)->clicks_done > clicks && (*twin_counts_)->clicks_done > twin_clicks; }))
            return testing::AssertionFailure() << "the press not taken";
        return testing::AssertionSuccess();
    }

    // Both let go where they are, and roll on the held clock to rest.
    testing::AssertionResult release_both_to_rest()
    {
        const long clicks = (*counts_)->clicks_done, twin_clicks = (*twin_counts_)->clicks_done;
        clock_->advance(100);
        app_->release();
        twin_->release();
        if (!poll([&] { return (*counts_)->clicks_done > clicks && (*twin_counts_)->clicks_done > twin_clicks; }))
            return testing::AssertionFailure() << "the release not taken";
        if (!clock_->run_to_rest())
            return testing::AssertionFailure() << "the balls never came to rest";
        return testing::AssertionSuccess();
    }

    // The button let go where it was pressed, a shot of nothing; then a
    // strong shot, 350 pixels of drag, from the cue ball straight at the
    // red one, rolled to rest.
    testing::AssertionResult strong_shot_to_rest()
    {
        if (!release_both_to_rest())
            return testing::AssertionFailure() << "the button not let go";
        if (!move_both({400, 100}, true) || !move_both({150, 350}))
            return testing::AssertionFailure() << "the drag not taken";
        return release_both_to_rest();
    }

    // Once the balls rest where the twin's do, the picture the user sees;
    // and that the whole frame the window system then asks for shows the same.
    void expect_rest_as_locally_and_as_a_whole_frame()
    {
        const image local = twin_->wait_still();
        const centre cue = centre_of(local, white), red_ball = centre_of(local, red);
        const auto where_local = [&](const image& i) {
            const centre c = centre_of(i, white), r = centre_of(i, red);
            return std::hypot(c.x - cue.x, c.y - cue.y) < centre_tolerance
                   && std::hypot(r.x - red_ball.x, r.y - red_ball.y) < centre_tolerance;
        };
        EXPECT_TRUE(shows(where_local, "the balls resting where they rest locally")) << keep(local, "local");
        const image rest = app_->wait_still();
        EXPECT_EQ(blobs(rest), blobs(local)) << keep(rest, "rest") << keep(local, "local");
        const long displays = (*counts_)->displays_done;
        ask_whole_frame();
        EXPECT_TRUE(poll([&] { return (*counts_)->displays_done > displays; })) << "no whole frame asked for";
        EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the whole frame equal to the picture at rest"))
            << keep(rest, "rest");
    }

    // Makes the window system ask the program for a whole frame: another
    // window over it, taken away.
    virtual void ask_whole_frame() { app_->expose(); }

    // The pixels the program's picture may differ by from the local twin's.
    virtual long tolerance() const { return 0; }
    // The program's picture as the desktop holds it.
    virtual image held() const { return app_->grab(); }

    // Once the twin's picture is still, the program's is the same.
    testing::AssertionResult as_locally(const std::string& what)
    {
        const image local = twin_->wait_still();
        image last;
        const bool same = poll([&] {
            last = held();
            return last.w == local.w && last.h == local.h && last.diff(local) <= tolerance();
        });
        if (same)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the picture " << what << ", " << last.w << " by " << last.h << ", "
                                           << last.diff(local) << " pixels from the local one" << keep(last, what)
                                           << keep(local, "local " + what);
    }

    // Both programs' windows to w by h, from another client.
    void resize_both(int w, int h)
    {
        app_->resize(w, h);
        twin_->resize(w, h);
    }

    // The window's life, driven alike in the program and its twin, each
    // picture held to the twin's: grown at rest; mid-drag shrunk, the
    // pointer moved on, uncovered and covered in part; a shot uncovered
    // mid-roll; and at rest.
    void lives_as_locally()
    {
        resize_both(700, 600);
        EXPECT_TRUE(as_locally("grown at rest"));
        ASSERT_TRUE(move_both(P, true));
        ASSERT_TRUE(move_both(A));
        EXPECT_TRUE(as_locally("mid-drag"));
        resize_both(400, 420);
        EXPECT_TRUE(as_locally("shrunk mid-drag"));
        ASSERT_TRUE(move_both(B));
        EXPECT_TRUE(as_locally("shrunk, the pointer moved on"));
        app_->expose();
        twin_->expose();
        EXPECT_TRUE(as_locally("uncovered mid-drag"));
        app_->cover(40, 30, 240, 160);
        twin_->cover(40, 30, 240, 160);
        EXPECT_TRUE(as_locally("covered in part mid-drag"));
        ASSERT_TRUE(move_both(P));
        ASSERT_TRUE(release_both_to_rest()) << "a shot of nothing";
        ASSERT_TRUE(move_both({320, 80}, true));
        ASSERT_TRUE(move_both({120, 280}));
        const long clicks = (*counts_)->clicks_done, twin_clicks = (*twin_counts_)->clicks_done;
        clock_->advance(100);
        app_->release();
        twin_->release();
        ASSERT_TRUE(poll([&] { return (*counts_)->clicks_done > clicks && (*twin_counts_)->clicks_done > twin_clicks; }))
            << "the shot not taken";
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(clock_->step(100)) << "a tick not taken";
        app_->expose();
        twin_->expose();
        EXPECT_TRUE(as_locally("uncovered mid-roll"));
        ASSERT_TRUE(clock_->run_to_rest()) << "the balls still roll";
        EXPECT_TRUE(as_locally("at rest"));
    }

    // A drag from P shows one line: to A, then to B alone.
    void expect_one_line_in_a_drag()
    {
        ASSERT_TRUE(move_both(P, true));
        ASSERT_TRUE(move_both(A));
        EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
        ASSERT_TRUE(move_both(B));
        EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, B, xor_green) && no_line(i, P, A, xor_green); },
                          "the line to B alone"));
    }

    // Gives the program's window the keyboard, as a user's click would.
    virtual void focus() {}

    // q, over the program's window, ends it with status 0.
    void expect_q_ends_it()
    {
        app_->move(250, 250);
        focus();
        app_->key("q");
        const int status = app_->wait_exit(std::chrono::seconds(10));
        EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << app_->output();
    }

    std::unique_ptr<xserver> local_;
    std::unique_ptr<app> twin_;
    image twin_first_;
    std::unique_ptr<counts_file> counts_, twin_counts_;
    std::unique_ptr<held_clock> clock_;
};

// The table and its balls as a whole frame of the local twin shows them.
bool shows_the_table(const image& i) { return i.at(2, 2) == green && i.at(125, 375) == white && i.at(250, 250) == red && blobs(i) == 5; }

class Agent : public Remote {
protected:
    void SetUp() override
    {
        Remote::SetUp();
        if (HasFatalFailure())
            return;
        agent_ = std::make_unique<nx_agent>(*x_, 1280, 1024);
        if (agent_->trouble().rfind("needs", 0) == 0)
            GTEST_SKIP() << agent_->trouble();
        ASSERT_EQ(agent_->trouble(), "");
    }
    void TearDown() override
    {
        Remote::TearDown();
        agent_.reset();
    }
    long tolerance() const override { return edge_tolerance; }
    std::unique_ptr<nx_agent> agent_;
};

// The table, a drag's one line, a strong shot resting where it rests
// locally in the picture a whole frame paints, and q.
TEST_P(Agent, PlaysAsLocally)
{
    start_on(*agent_);
    EXPECT_TRUE(shows_the_table(first_)) << keep(first_, "first");
    EXPECT_LE(first_.diff(twin_first_), edge_tolerance) << keep(first_, "first") << keep(twin_first_, "first_local");
    expect_one_line_in_a_drag();
    ASSERT_TRUE(move_both(P));
    ASSERT_TRUE(strong_shot_to_rest());
    expect_rest_as_locally_and_as_a_whole_frame();
    EXPECT_EQ((*counts_)->swaps, 0) << "frames swapped whole: the agent forwards every pixel of a swap";
    EXPECT_GT((*counts_)->fills, 0) << "no frame filled as rectangles";
    expect_q_ends_it();
}

// Pixels of img that differ from ref farther than three pixels from both
// segments from p: everything two lines drawn there leave alone.
long diff_off_lines(const image& img, const image& ref, px p, px a, px b)
{
    long n = 0;
    const auto far = [](int x, int y, px from, px to) {
        const double dx = to.x - from.x, dy = to.y - from.y, len2 = dx * dx + dy * dy;
        const double t = std::fmin(1.0, std::fmax(0.0, ((x - from.x) * dx + (y - from.y) * dy) / len2));
        const double ex = x - (from.x + t * dx), ey = y - (from.y + t * dy);
        return ex * ex + ey * ey > 9.0;
    };
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            n += far(x, y, p, a) && far(x, y, p, b) && img.at(x, y) != ref.at(x, y);
    return n;
}

// In every mode a drag from P to A and on to B shows the lines the local
// twin shows (one, a fan, or none), in their colours, and nothing else
// changed but the discs' edge pixels.
TEST_P(Agent, EveryModeDrawsItsLinesAsLocally)
{
    for (const char* mode : {"1", "2", "3", "4", "5", "6"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        start_on(*agent_, {mode});
        ASSERT_TRUE(move_both(P, true));
        ASSERT_TRUE(move_both(A));
        ASSERT_TRUE(move_both(B));
        ASSERT_TRUE(poll([&] { return clock_->all_idle(); })) << "the line's timer never stopped";
        const image local = twin_->wait_still();
        const auto as_local = [&](const image& i) {
            for (const px end : {A, B})
                for (const rgb& c : {xor_green, white})
                    if (has_line(i, P, end, c) != has_line(local, P, end, c) || no_line(i, P, end, c) != no_line(local, P, end, c))
                        return false;
            return diff_off_lines(i, local, P, A, B) <= edge_tolerance;
        };
        EXPECT_TRUE(shows(as_local, "the lines as the local twin shows them")) << keep(local, "local");
        ASSERT_TRUE(move_both(P));
        app_->release(); // where it pressed: no shot
        twin_->release();
    }
}

// Grown by another client, the window shows the table over all of it and
// the balls where the local twin shows them, as a whole frame paints it; a
// drag shows one line; the window manager's close ends it with status 0.
TEST_P(Agent, ResizedAsLocally)
{
    start_on(*agent_);
    app_->resize(800, 600);
    twin_->resize(800, 600);
    const auto grown = [](const image& i) { return i.w == 800 && i.h == 600 && i.at(797, 597) == green && blobs(i) == 5; };
    ASSERT_TRUE(twin_->wait_picture(grown, last_, std::chrono::seconds(10))) << keep(last_, "local");
    const image local = twin_->wait_still();
    EXPECT_TRUE(shows([&](const image& i) { return grown(i) && i.diff(local) <= edge_tolerance; },
                      "the grown window as the local one shows it"))
        << keep(local, "local");
    const image rest = app_->wait_still();
    app_->expose();
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the whole frame equal to the picture"));
    expect_one_line_in_a_drag();
    app_->close();
    const int status = app_->wait_exit(std::chrono::seconds(10));
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << app_->output();
}

TEST_P(Agent, LivesAsLocally)
{
    start_on(*agent_);
    lives_as_locally();
    expect_rest_as_locally_and_as_a_whole_frame();
}

// Told to render directly, which the agent's GLX cannot serve, the program
// ends in one line naming the server's GLX, and status 1.
TEST_P(Agent, SaysInOneLineItRefusedADirectContext)
{
    run_options o;
    o.gallium = GetParam();
    o.in = agent_.get();
    o.env = {"LIBGL_ALWAYS_INDIRECT=0"};
    app a(*x_, program_path(), o);
    const int status = a.wait_exit(std::chrono::seconds(20));
    ASSERT_NE(status, -1) << "it ran on";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(a.output(), "rollanza: display '" + agent_->display() + "' refused an OpenGL context (GLX 1.2)\n");
}

class Xpra : public Remote {
protected:
    void SetUp() override
    {
        Remote::SetUp();
        if (HasFatalFailure())
            return;
        xpra_ = std::make_unique<xpra_desktop>(*x_, 1280, 1024);
        if (xpra_->trouble().rfind("needs", 0) == 0)
            GTEST_SKIP() << xpra_->trouble();
        ASSERT_EQ(xpra_->trouble(), "");
    }
    void TearDown() override
    {
        Remote::TearDown();
        xpra_.reset();
    }
    // xpra's server composites its windows, keeping each one's picture
    // whole under another: the window mapped again, as an iconify does,
    // asks for the whole frame.
    void ask_whole_frame() override
    {
        Display* const d = xpra_->inner_dpy();
        XUnmapWindow(d, app_->window());
        XSync(d, False);
        XMapWindow(d, app_->window());
        XSync(d, False);
    }
    void focus() override { EXPECT_TRUE(xpra_->focus(*app_)) << "xpra's server never gave the window the keyboard"; }
    // What xpra's server holds of the window, which its client shows.
    image on_the_server() const { return grab_window(xpra_->inner_dpy(), app_->window()); }
    // Resized by another client there, the window's picture on xpra's
    // server is the program's, but xpra's client goes on showing only as
    // much of it as the window had.
    image held() const override { return on_the_server(); }

    std::unique_ptr<xpra_desktop> xpra_;
};

// Through xpra's client: the table as locally, a drag's one line, a strong
// shot resting where it rests locally, the client's picture equal to the
// server's and to a whole frame's, and q.
TEST_P(Xpra, PlaysAsLocallyThroughTheClient)
{
    start_on(*xpra_);
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(twin_first_) == 0; }, "the table as locally"))
        << keep(twin_first_, "first_local");
    expect_one_line_in_a_drag();
    ASSERT_TRUE(move_both(P));
    ASSERT_TRUE(strong_shot_to_rest());
    expect_rest_as_locally_and_as_a_whole_frame();
    const image server = on_the_server();
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(server) == 0; }, "the client's picture equal to the server's"))
        << keep(server, "server");
    expect_q_ends_it();
}

// On xpra's server, where the program draws as on a local one.
TEST_P(Xpra, LivesOnItsServerAsLocally)
{
    start_on(*xpra_);
    lives_as_locally();
}

INSTANTIATE_TEST_SUITE_P(Renderers, Xpra, testing::Values("softpipe", "llvmpipe"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

INSTANTIATE_TEST_SUITE_P(Renderers, Agent, testing::Values("softpipe", "llvmpipe"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

} // namespace
