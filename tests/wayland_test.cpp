// The real program in a Wayland session, through Xwayland: GNOME's
// compositor (mutter) and weston, each nested in a private Xvfb. Pointer
// and keys go into that outer server, as a user's devices reach a
// compositor, and the pictures are read from it, as the compositor shows
// them. The front-buffer drawing and the exclusive-or line pass through
// Xwayland's window picture and the compositor.

#include "picture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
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
        // pointer can come in from outside, as the compositor needs to see
        // any motion.
        x_ = std::make_unique<xserver>(1280, 1024);
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
        session_ = std::make_unique<session>(*x_, std::get<0>(GetParam()));
        if (session_->trouble().rfind("needs the package", 0) == 0)
            GTEST_SKIP() << session_->trouble();
        ASSERT_EQ(session_->trouble(), "");
        x_->move(1270, 1010);
        x_->move(900, 700);
        run_options o;
        o.gallium = std::get<1>(GetParam());
        o.in = session_.get();
        start(o);
        // A click on the title bar gives the window the pointer and the
        // keys; mutter passes a new window no hover motion before it. Under
        // weston the press starts a move once its window manager, a client
        // of Xwayland, hears of it: a release sent sooner would leave the
        // move running. So the button is held until the window follows the
        // pointer a few pixels, and let go where it started.
        int x, y, w, h;
        app_->geometry(x, y, w, h);
        x_->move(1270, 1010); // in again from outside, now that the window is there
        x_->move(x + w / 2, y + h / 2);
        x_->move(x + w / 2, y - 10);
        x_->button(1, true);
        if (session_->which() == session::weston) {
            const int x0 = x;
            poll([&] {
                x_->move(x0 + w / 2 + 6, y - 10);
                app_->geometry(x, y, w, h);
                return x == x0 + 6;
            }, milliseconds(5000));
            x_->move(x0 + w / 2, y - 10);
            poll([&] { app_->geometry(x, y, w, h); return x == x0; }, milliseconds(5000));
        }
        x_->button(1, false);
        park();
        ASSERT_TRUE(shows([](const image& i) { return i.at(2, 2) == green && i.at(i.w - 3, i.h - 3) == green; },
                          "the table as the compositor shows it"));
    }

    // Off the window, inside the compositor's output: weston paints the
    // pointer into the picture, where it would hide or add pixels.
    void park()
    {
        int x, y, w, h, ox, oy;
        app_->geometry(x, y, w, h);
        session_->origin(ox, oy);
        x_->move(std::min(x + w + 30, ox + 1020), y + h / 2);
    }

    // The shot's direction on the screen in degrees, y down, as the
    // fixture's shot_degrees, with the pointer parked for each picture.
    double shot(px press, px release)
    {
        park();
        const centre from = centre_of(settled(), white);
        press_at(press);
        // The release goes where the program last saw the pointer: released
        // once the line shows it there, as a hand would.
        EXPECT_TRUE(drag_shows(release, [&](const image& i) { return has_line(i, press, release, xor_green); },
                               "the line to the release point"));
        app_->release();
        park();
        EXPECT_TRUE(shows([&](const image& i) {
            const centre c = centre_of(i, white);
            return std::hypot(c.x - from.x, c.y - from.y) > 20;
        }, "the cue ball moving"));
        last_ = app_->wait_still(std::chrono::seconds(20));
        const centre to = centre_of(last_, white);
        return std::atan2(to.y - from.y, to.x - from.x) * 180 / 3.14159265358979;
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
    EXPECT_NEAR(shot({100, 100}, {120, 120}), -135.0, 1.0) << "degrees on the screen" << keep(last_, "rest");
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
        EXPECT_EQ(session_->run_against("wmctrl -c Rollanza"), 0);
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
    ASSERT_EQ(session_->run_against("wmctrl -r Rollanza -b add,maximized_vert,maximized_horz"), 0);
    ASSERT_TRUE(shows([](const image& i) { return i.w > 800 && i.at(2, 2) == green && i.at(i.w - 3, i.h - 3) == green; },
                      "the table filling the maximized window"));
    const image big = last_;
    const px press{big.w / 5, big.h / 5};
    EXPECT_NEAR(shot(press, {press.x + 20, press.y + 20}), -135.0, 1.0) << keep(last_, "rest");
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
