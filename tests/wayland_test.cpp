// The real program in a Wayland session, through Xwayland: GNOME's
// compositor (mutter) and weston, each nested in a private Xvfb. Pointer
// and keys go into that outer server, as a user's devices reach a
// compositor, and the pictures are read from it, as the compositor shows
// them. The front-buffer drawing and the exclusive-or line pass through
// Xwayland's window picture and the compositor.

#include "program_test.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <thread>
#include <tuple>

namespace {

using namespace xh;
using std::chrono::milliseconds;

using setting = std::tuple<session::kind, const char*>;

class Wayland : public program_test, public testing::WithParamInterface<setting> {
protected:
    void SetUp() override
    {
        // The outer screen is larger than the compositor's window, so the
        // pointer can come in from outside it (session::focus).
        x_ = std::make_unique<xserver>(1280, 1024);
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
        session_ = std::make_unique<session>(*x_, std::get<0>(GetParam()));
        if (session_->trouble().rfind("needs the package", 0) == 0)
            GTEST_SKIP() << session_->trouble();
        ASSERT_EQ(session_->trouble(), "");
        run_options o;
        o.gallium = std::get<1>(GetParam());
        o.in = session_.get();
        start(o);
        session_->focus(*app_);
        ASSERT_TRUE(shows([](const image& i) { return i.at(2, 2) == green && i.at(i.w - 3, i.h - 3) == green; },
                          "the table as the compositor shows it"));
    }

    // weston paints the pointer: shot_degrees reads its pictures with the
    // pointer parked. The release goes where the program last saw the
    // pointer, so it comes once the line shows it there, as a hand's would.
    void before_picture() override { session_->park(*app_); }
    void before_release(px press, px release) override
    {
        EXPECT_TRUE(drag_shows(release, [&](const image& i) { return has_line(i, press, release, xor_green); },
                               "the line to the release point"));
    }

    std::unique_ptr<session> session_;
};

TEST_P(Wayland, ShowsTheTableAndItsBalls)
{
    EXPECT_TRUE(shows([](const image& i) {
        return i.at(125, 375) == white && i.at(250, 250) == red && blobs(i) == 5;
    }, "the cue ball, the red ball and three others"));
}

// The line reaches the pointer: its last pixels before the pointer's tip,
// which weston's painted arrow covers from there down and to the right.
TEST_P(Wayland, AimingLineEndsUnderThePointerInExclusiveOr)
{
    const px p{100, 100}, q{180, 60};
    press_at(p);
    EXPECT_TRUE(drag_shows(q, [&](const image& i) { return has_line(i, p, q, xor_green) && near_colour(i, q.x - 4, q.y + 2, xor_green); },
                           "the exclusive-or line from the press point to the pointer"));
    app_->release();
}

TEST_P(Wayland, ShotLeavesTowardsThePressPoint)
{
    EXPECT_NEAR(shot_degrees({100, 100}, {120, 120}), -135.0, 1.0) << "degrees on the screen" << keep(last_, "rest");
}

TEST_P(Wayland, QuitsOnQ)
{
    app_->key("q");
    const int status = app_->wait_exit();
    ASSERT_NE(status, -1) << "q did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// mutter's window manager closes it as its close button would, through
// _NET_CLOSE_WINDOW; weston keeps no client list for wmctrl, so its own
// close button is clicked, at the right end of the title bar.
TEST_P(Wayland, WindowManagersCloseEndsIt)
{
    if (session_->which() == session::mutter) {
        EXPECT_EQ(session_->run_against({"wmctrl", "-c", "Rollanza"}), 0);
    } else {
        int x, y, w, h;
        app_->geometry(x, y, w, h);
        x_->move(x + w - 8, y - 10);
        x_->button(1, true);
        x_->button(1, false);
    }
    const int status = app_->wait_exit();
    ASSERT_NE(status, -1) << "the close did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Maximized, the window takes the compositor's whole work area: the table
// fills the new shape and a shot still leaves towards the press point.
// Only mutter's window manager is asked to maximize, as wmctrl can reach it.
class WaylandMutter : public Wayland {};

TEST_P(WaylandMutter, MaximizedFillsTheScreenAndShootsTrue)
{
    ASSERT_EQ(session_->run_against({"wmctrl", "-r", "Rollanza", "-b", "add,maximized_vert,maximized_horz"}), 0);
    ASSERT_TRUE(shows([](const image& i) { return i.w > 800 && i.at(2, 2) == green && i.at(i.w - 3, i.h - 3) == green; },
                      "the table filling the maximized window"));
    const image big = last_;
    const px press{big.w / 5, big.h / 5};
    EXPECT_NEAR(shot_degrees(press, {press.x + 20, press.y + 20}), -135.0, 1.0) << keep(last_, "rest");
}

std::string name(const testing::TestParamInfo<setting>& i)
{
    return std::string(std::get<0>(i.param) == session::mutter ? "mutter" : "weston") + "_" + std::get<1>(i.param);
}

INSTANTIATE_TEST_SUITE_P(Compositors, Wayland,
                         testing::Combine(testing::Values(session::mutter, session::weston),
                                          testing::Values("softpipe", "llvmpipe")),
                         name);
INSTANTIATE_TEST_SUITE_P(Compositors, WaylandMutter,
                         testing::Combine(testing::Values(session::mutter), testing::Values("softpipe", "llvmpipe")), name);

} // namespace
