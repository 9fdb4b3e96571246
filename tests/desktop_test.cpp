// The real program under real window managers: i3, which tiles the window
// at once, and openbox with xcompmgr compositing. The window is found in the
// manager's frame and read back from the screen, as the user sees it.

#include "program_test.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <tuple>

namespace {

using namespace xh;
using std::chrono::milliseconds;

using setting = std::tuple<desktop::kind, const char*>;

class Desktop : public program_test, public testing::WithParamInterface<setting> {
protected:
    void SetUp() override
    {
        program_test::SetUp();
        wm_ = std::make_unique<desktop>(*x_, std::get<0>(GetParam()));
        ASSERT_TRUE(wm_->ready()) << "the window manager did not start";
        run_options o;
        o.gallium = std::get<1>(GetParam());
        o.from_screen = true;
        start(o);
        // Whatever size the manager gave the window, the table fills it.
        ASSERT_TRUE(shows([](const image& i) { return i.at(2, 2) == green && i.at(i.w - 3, i.h - 3) == green; },
                          "the table filling the window"));
        w_ = last_.w;
        h_ = last_.h;
    }

    // A window pixel at a fraction of the width and the height.
    px at(double fx, double fy) const { return {static_cast<int>(fx * w_), static_cast<int>(fy * h_)}; }

    std::unique_ptr<desktop> wm_;
    int w_ = 0, h_ = 0;
};

TEST_P(Desktop, ShowsTheTableAndItsBalls)
{
    EXPECT_TRUE(shows([&](const image& i) {
        return i.w == w_ && near_colour(i, w_ / 4, 3 * h_ / 4, white) && near_colour(i, w_ / 2, h_ / 2, red) && blobs(i) == 5;
    }, "the cue ball, the red ball and three others"));
}

TEST_P(Desktop, AimingLineEndsUnderThePointer)
{
    const px p = at(0.2, 0.2), q = at(0.36, 0.12); // clear of every ball
    press_at(p);
    // The frame that follows a resize's may come after the motion, and
    // draws its line.
    drag_to(q);
    EXPECT_TRUE(shows([&](const image& i) { return has_line(i, p, q, xor_green) && near_colour(i, q.x, q.y, xor_green); },
                      "the line from the press point to the pointer"));
    app_->release();
}

// Pulled back 20 pixels down and right: the ball leaves up and to the left
// at 45 degrees on the screen, whatever shape the window has, and rests
// about 30 table units on.
TEST_P(Desktop, ShotLeavesTowardsThePressPointOnTheScreen)
{
    const px press = at(0.2, 0.2);
    EXPECT_NEAR(shot_degrees(press, {press.x + 20, press.y + 20}), -135.0, 1.0) << "degrees on the screen" << keep(last_, "rest");
}

// The manager read the window's class as it took the window on: i3 shows
// it in its tree, openbox in the properties it keeps on the window.
TEST_P(Desktop, ManagerKnowsTheWindowsClass)
{
    if (std::get<0>(GetParam()) == desktop::i3) {
        child_setup msg;
        msg.argv = {"i3-msg", "-t", "get_tree"};
        msg.env = {"DISPLAY=" + x_->name()};
        const std::string tree = output_of(msg);
        EXPECT_NE(tree.find("\"class\":\"Rollanza\""), std::string::npos) << tree;
        EXPECT_NE(tree.find("\"instance\":\"rollanza\""), std::string::npos) << tree;
    } else {
        EXPECT_EQ(app_->strings("_OB_APP_CLASS"), std::vector<std::string>{"Rollanza"});
        EXPECT_EQ(app_->strings("_OB_APP_NAME"), std::vector<std::string>{"rollanza"});
    }
}

TEST_P(Desktop, QuitsOnQ)
{
    app_->key("q");
    const int status = app_->wait_exit();
    ASSERT_NE(status, -1) << "q did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

std::string name(const testing::TestParamInfo<setting>& i)
{
    return std::string(std::get<0>(i.param) == desktop::i3 ? "i3" : "openbox_xcompmgr") + "_" + std::get<1>(i.param);
}

INSTANTIATE_TEST_SUITE_P(Managers, Desktop,
                         testing::Combine(testing::Values(desktop::i3, desktop::openbox_xcompmgr),
                                          testing::Values("softpipe", "llvmpipe")),
                         name);

} // namespace
