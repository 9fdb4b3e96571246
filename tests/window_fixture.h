#ifndef ROLLANZA_WINDOW_FIXTURE_H
#define ROLLANZA_WINDOW_FIXTURE_H

// The fixture of the window tests: the program on a private X server, on
// one of Mesa's two software renderers, the test's parameter. softpipe keeps
// a swapped frame in the front buffer, llvmpipe does not, so every window
// test runs on both. The tests that use it are spread over files by what
// they look at; window_fixture.cpp runs them on both renderers.

#include "held_clock.h"
#include "interposed_counts.h"
#include "program_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xh {

// The environment that preloads the tests' library into the program
// (interpose.cpp), with what it is to do: make the X server refuse a
// request, or the renderer pass for a GPU.
inline std::vector<std::string> interposed(const std::string& setting)
{
    return {std::string("LD_PRELOAD=") + ROLLANZA_INTERPOSE_LIB, setting};
}
inline std::vector<std::string> as_a_gpu() { return interposed("ROLLANZA_PRETEND=accelerated"); }
// The same, counting into counts what the program presents and shares,
// besides any more settings.
inline std::vector<std::string> counted(const counts_file& counts, std::vector<std::string> more = {})
{
    std::vector<std::string> env = interposed(counts.env());
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

// Waits until the relay has carried on all it read and takes no more,
// and gives what the clients have written to the server by then.
inline long long written_when_quiet(const relay& r)
{
    long long last = -1;
    poll([&] {
        const long long now = r.to_server();
        const bool quiet = now == last && r.held() == 0;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return quiet;
    });
    return r.to_server();
}

// The picture once the program has sent nothing for half a second, and
// slept through it: no timer woke it. Two equal grabs alone can come
// while a starved program has not yet drawn the last frames of a ball
// still creeping to rest, and a starved counter may not yet have read
// the last of them. Where the program reaches its server through a relay,
// the link has carried all it held, and carried nothing more in that half
// second: an event still on its way, or a program waiting for an answer,
// is no rest however still the window is.
inline image at_rest(const xserver& x, const app& a, const relay* link = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto carried = [link] { return link ? link->to_server() + link->to_client() : 0; };
    for (;;) {
        const image still = a.wait_still(std::chrono::milliseconds(30000));
        const bool clear = !link || link->held() == 0;
        const long long before = carried();
        damage_counter sent(x.name(), a.window());
        const long wakeups = a.wakeups();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // A frame's timer wakes it 30 times in half a second.
        const bool asleep = a.wakeups() - wakeups <= 5;
        const bool link_quiet = clear && carried() == before;
        if ((sent.ok() && sent.sync() && sent.count() == 0 && asleep && link_quiet) || std::chrono::steady_clock::now() > end)
            return a.grab();
    }
}

// A plain stretch of table in the top-left quarter, away from every ball.
const px P{100, 100}, A{180, 60}, B{60, 180}, C{170, 170};

class Window : public program_test, public testing::WithParamInterface<const char*> {
protected:
    void start(std::vector<std::string> args = {}, std::vector<std::string> env = {})
    {
        run_options o;
        o.args = std::move(args);
        o.env = std::move(env);
        o.gallium = GetParam();
        program_test::start(o);
    }

    // A server w by h that also listens on TCP, and what reaches it there:
    // a display the program cannot share memory with, as across a network.
    void serve_over_tcp(int w, int h)
    {
        x_ = std::make_unique<xserver>(server_setup{w, h, false, {"-listen", "tcp"}});
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
    }
    std::string over_tcp() const { return "DISPLAY=127.0.0.1" + x_->name(); }

    // A server w by h for a way out: reached over TCP where tcp says so,
    // else on its own socket.
    void serve(int w, int h, bool tcp)
    {
        if (tcp)
            serve_over_tcp(w, h);
        else
            x_ = std::make_unique<xserver>(w, h);
    }
    // Uncovers the window at rest and expects the whole frame that brings
    // to equal rest. Over the connection a whole frame reaches the window
    // as rectangles, so it is told by its swap, or there by its fills: at
    // rest nothing else is sent.
    void expect_whole_frame_is(const image& rest, const counts_file& counts)
    {
        const long presented = counts->swaps + counts->fills;
        app_->expose();
        EXPECT_TRUE(poll([&] { return counts->swaps + counts->fills > presented; }, std::chrono::seconds(10)))
            << "no whole frame after the window was uncovered";
        EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the whole frame equal to the picture at rest"))
            << keep(rest, "rest");
    }

    // The environment of that way out, counting into counts: over TCP
    // where tcp says so, and refusing as refuse names, where it names any.
    std::vector<std::string> counted_way(const counts_file& counts, bool tcp, const std::string& refuse = {}) const
    {
        std::vector<std::string> env = counted(counts);
        if (tcp)
            env.push_back(over_tcp());
        if (!refuse.empty())
            env.push_back("ROLLANZA_REFUSE=" + refuse);
        return env;
    }
    // The same, reached through the tests' relay, which counts the bytes
    // each way, can shape the link as a slow one and can stop reading it.
    void serve_through_relay(int w, int h, link_shape shape = {})
    {
        serve_over_tcp(w, h);
        relay_ = std::make_unique<relay>(display_number(x_->name()), shape);
        ASSERT_TRUE(relay_->ok()) << "no port for the relay";
    }
    std::string through_relay() const { return "DISPLAY=" + relay_->display(); }
    // The program goes before the relay it reaches its server through.
    void TearDown() override
    {
        app_.reset();
        relay_.reset();
    }

    // Drags on to release and lets go: once the cue ball has left its place
    // and come to rest, that picture is in rest.
    testing::AssertionResult release_to_rest(px release, image& rest)
    {
        drag_to(release);
        app_->release();
        const testing::AssertionResult left = shows([](const image& i) { return i.at(125, 375) != white; },
                                                    "the cue ball leave its place");
        rest = app_->wait_still(std::chrono::milliseconds(30000));
        return left;
    }

    // A shot to the right along the cue ball's row, clear of the red ball:
    // 6 s of rolling from side to side.
    void start_long_roll()
    {
        press_at({400, 375});
        drag_to({100, 375});
        app_->release();
    }

    // The program's picture at rest (xh::at_rest), its relay's link quiet
    // too where it has one.
    image at_rest() { return xh::at_rest(*x_, *app_, relay_.get()); }

    // Presses at press and drags back to the left in two motions, drag
    // pixels in all, and waits for the picture at rest: a shot to the
    // right, aimed and held.
    void aim_right(px press, int drag)
    {
        press_at(press);
        drag_to({press.x - drag / 2, press.y});
        drag_to({press.x - drag, press.y});
        at_rest();
    }

    // q on the stalled relay: the program ends at once, status 0. Then the
    // relay reads again; gives what reached the server since it had taken
    // stalled bytes there, once the link is quiet.
    long long quit_on_the_stalled_link(long long stalled)
    {
        EXPECT_TRUE(app_->running()) << app_->output();
        app_->key("q");
        EXPECT_EQ(app_->wait_exit(std::chrono::milliseconds(5000)), 0) << "q on a stalled link";
        relay_->stall(false);
        return written_when_quiet(*relay_) - stalled;
    }

    // In a 900 by 700 window, in mode (none where empty): a shot to the left
    // along the cue ball's row, clear of the red ball, and on past the
    // shot's frame, which the numbered modes swap whole.
    void start_rolling_along_the_row(const char* mode, std::vector<std::string> env = {})
    {
        std::vector<std::string> args = {"-geometry", "900x700+0+0"};
        if (mode && *mode)
            args.push_back(mode);
        start(std::move(args), std::move(env));
        press_at({700, 525});
        drag_to({400, 525});
        app_->release();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // At rest after whatever happened before: no picture sent and hardly
    // any CPU for a while, then a drag shows its line and sends the line's
    // pixels, not the window.
    void rests_and_drags_as_ever()
    {
        at_rest();
        {
            damage_counter pictures(x_->name(), app_->window());
            ASSERT_TRUE(pictures.ok());
            const double cpu = app_->cpu_seconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_TRUE(pictures.sync());
            EXPECT_EQ(pictures.count(), 0) << "pictures sent in 1.5 s at rest";
            EXPECT_LT(app_->cpu_seconds() - cpu, 0.1) << "CPU seconds used in 1.5 s at rest";
        }
        damage_counter sent(x_->name(), app_->window());
        ASSERT_TRUE(sent.ok());
        press_at(P);
        drag_to(A);
        EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
        drag_to(B);
        EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, B, xor_green) && no_line(i, P, A, xor_green); },
                          "the line to B alone"));
        EXPECT_EQ(sent.whole(), 0) << "whole windows sent for a line, of " << sent.count();
        app_->move(P.x, P.y);
        app_->release(); // where it pressed: no shot
    }

    // Takes a window over the program's off again and waits for the whole
    // frame the window system asks for.
    testing::AssertionResult repainted_whole()
    {
        damage_counter sent(x_->name(), app_->window());
        app_->expose();
        if (poll([&] { return sent.whole() > 0; }, std::chrono::seconds(5)))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no whole frame after the window was uncovered";
    }

    std::unique_ptr<relay> relay_;
};

} // namespace xh

#endif
