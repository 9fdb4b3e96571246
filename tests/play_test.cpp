// Play as the user sees it: the table at the start, the keys, and shots
// that leave along the drag, bounce, knock the red ball and come to rest.

#include "window_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <thread>

namespace {

using namespace xh;
using std::chrono::milliseconds;

TEST_P(Window, FirstPictureShowsTheTableAndFiveBalls)
{
    start();
    const px cue = to_px(-50, -50);
    EXPECT_EQ(cue.x, 125);
    EXPECT_EQ(cue.y, 375);
    EXPECT_EQ(first_.at(cue.x, cue.y), white) << keep(first_, "first");
    EXPECT_EQ(first_.at(cue.x + 23, cue.y), white) << "radius 25 pixels" << keep(first_, "first");
    EXPECT_EQ(first_.at(cue.x + 27, cue.y), green) << keep(first_, "first");
    EXPECT_EQ(first_.at(250, 250), red) << keep(first_, "first");
    EXPECT_EQ(first_.at(2, 2), green) << keep(first_, "first");
    EXPECT_EQ(blobs(first_), 5) << "three static balls, the cue ball and the red ball" << keep(first_, "first");
}

TEST_P(Window, SameStaticBallsOnEveryStart)
{
    start();
    const image one = first_;
    app_.reset();
    start();
    EXPECT_EQ(first_.diff(one), 0) << keep(one, "start1") << keep(first_, "start2");
}

TEST_P(Window, OnlyLowerCaseQQuits)
{
    start();
    for (const char* k : {"Q", "a", "space", "Escape", "1"})
        app_->key(k);
    const image after = settled();
    EXPECT_TRUE(app_->running()) << "a key other than q ended the program";
    EXPECT_EQ(after.diff(first_), 0) << keep(after, "after_keys");
    app_->key("q");
    const int status = app_->wait_exit();
    ASSERT_NE(status, -1) << "q did not end the program";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Another client destroys the window, as a window manager does with one
// that will not close: the program ends as when its window is closed,
// with status 0 and nothing said, whatever it was drawing.
TEST_P(Window, EndsWhenAnotherClientDestroysItsWindow)
{
    const char* const states[] = {"at rest", "while the balls roll", "during a drag", "at once after a motion, the balls rolling"};
    for (const char* state : states) {
        SCOPED_TRACE(state);
        start();
        if (state == states[1]) {
            start_long_roll();
            ASSERT_TRUE(shows([](const image& i) { return i.at(125, 375) != white; }, "the cue ball leave its place"));
        }
        if (state == states[2]) {
            press_at(P);
            drag_to(A);
            ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
        }
        if (state == states[3]) { // what it asks of the window then meets a window gone
            start_long_roll();
            press_at(P);
            drag_to(A);
        }
        app_->destroy_window();
        const int status = app_->wait_exit();
        ASSERT_NE(status, -1) << "the program ran on without its window";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << app_->output();
        EXPECT_EQ(app_->output(), "");
        app_->release();
        app_.reset();
    }
}

TEST_P(Window, ReleaseShootsTowardsThePressPointAndClearsTheLine)
{
    start();
    const px cue{125, 375};
    press_at({200, 300});
    drag_to({150, 350}); // pulled back down-left: the shot goes up-right
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, {200, 300}, {150, 350}, xor_green); }, "the aiming line"));
    app_->release();
    ASSERT_TRUE(shows([&](const image& i) { const px c = centroid(i, white); return c.x > cue.x + 8 && c.y < cue.y - 8; },
                      "the cue ball moving up and to the right"));
    EXPECT_EQ(count(last_, xor_green), 0) << "the last line outlived the shot" << keep(last_, "moving");
}

// Shot to the left along the axis, 130 table units' worth (57 pixels of
// drag at 0.04 units per square pixel): 40 to the margin of the left side,
// 90 back. Resting right of where it started can only come of the bounce,
// however seldom the pictures were grabbed on the way.
TEST_P(Window, CueBallBouncesOffASideAndComesToRest)
{
    start();
    press_at({200, 375});
    image rest;
    ASSERT_TRUE(release_to_rest({257, 375}, rest));
    const centre c = centre_of(rest, white);
    // Near x = 0 (250 pixels); a bounce puts the ball back where it last
    // stood clear of the side, which costs a little of the way.
    EXPECT_GT(c.x, 200) << "it came back from the left side" << keep(rest, "rest");
    EXPECT_LT(c.x, 262) << keep(rest, "rest");
    EXPECT_NEAR(c.y, 375, 1) << keep(rest, "rest");
    EXPECT_NEAR(count(rest, white), count(first_, white), disc_tolerance) << "the ball rests whole" << keep(rest, "rest");
}

TEST_P(Window, CueBallKnocksTheRedBallOffTheCentre)
{
    start();
    press_at({200, 300});
    drag_to({150, 350});
    app_->release();
    EXPECT_TRUE(shows([](const image& i) { const px c = centroid(i, red); return c.x > 262 && c.y < 238; },
                      "the red ball knocked up and to the right"));
}

TEST_P(Window, ClickWithoutDragLeavesTheBallStill)
{
    start();
    press_at(P);
    app_->release();
    const image after = settled();
    EXPECT_EQ(after.diff(first_), 0) << keep(after, "after_click");

    // A click also stops a rolling ball, which stays drawn.
    press_at({200, 375});
    drag_to({230, 375});
    app_->release();
    ASSERT_TRUE(shows([](const image& i) { return centroid(i, white).x < 115; }, "the cue ball rolling left"));
    press_at(P);
    app_->release();
    const image stopped = settled();
    EXPECT_NEAR(count(stopped, white), count(first_, white), disc_tolerance) << keep(stopped, "stopped");
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(app_->grab().diff(stopped), 0) << "still moving after the click";
}

// Once a left press has set the line's start, a right or middle drag moves
// the line from there, but its release shoots nothing.
TEST_P(Window, OtherButtonsMoveTheLineButNeverShoot)
{
    start();
    press_at(P);
    app_->release();
    const centre cue = centre_of(first_, white);
    for (const int b : {3, 2}) {
        SCOPED_TRACE(b == 3 ? "right button" : "middle button");
        app_->move(A.x, A.y);
        app_->press(b);
        // The frame the left release asked for may come after the motion.
        EXPECT_TRUE(drag_shows(B, [](const image& i) { return has_line(i, P, B, xor_green); }, "the line from the left press"));
        app_->release(b);
        const image after = settled();
        const centre now = centre_of(after, white);
        EXPECT_EQ(now.x, cue.x) << "the cue ball moved" << keep(after, "after");
        EXPECT_EQ(now.y, cue.y);
        drag_to(P); // the next drag starts from a clean table
    }
}

// In a window that is not square the table's units are stretched
// differently across and down; the ball still leaves along the drag as
// the user sees it. A short shot comes to rest before any side.
TEST_P(Window, ShotFollowsTheDragInAWideWindow)
{
    start();
    app_->resize(800, 600);
    ASSERT_TRUE(shows([](const image& i) { return i.w == 800 && i.h == 600 && std::abs(centroid(i, white).x - 200) <= 1; }, "the wide table"));
    // Pulled back down and to the right: the shot goes up and to the left
    // at 45 degrees.
    EXPECT_NEAR(shot_degrees({500, 300}, {520, 320}), -135.0, 1.0) << "degrees on the screen" << keep(last_, "rest");
}

// A shot from rest after another one rolls on the screen like the first:
// the first roll's timer is gone and the second gets its own. In between,
// the aiming line lies on the picture at rest, so the front buffer holds
// the last frame, not the first.
TEST_P(Window, SecondShotFromRestRollsLikeTheFirst)
{
    start();
    press_at(P); // a line first, so the front buffer has been drawn into before the shot
    drag_to(A);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line before the first shot"));
    drag_to(P);
    app_->release();
    const double first = shot_degrees({200, 375}, {230, 375});
    // Straight left, whether a sub-pixel's tilt puts it just above or below.
    EXPECT_NEAR(std::remainder(first - 180.0, 360.0), 0.0, 1.0) << keep(last_, "rest1");
    const image rest = last_;
    press_at(P);
    drag_to(A);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, P, A, xor_green) && i.diff(rest) < 400; },
                      "the line on the picture at rest"));
    drag_to(P);
    app_->release();
    ASSERT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the picture at rest again"));
    EXPECT_NEAR(shot_degrees({250, 375}, {250, 405}), -90.0, 1.0) << "the second shot" << keep(last_, "rest2");
}

// A shot is taken from the state of play at its release, however long the
// button was held still before it: the cue ball's first pictures after a
// release that followed a second's hold show it leaving from where it lay,
// a few pixels a frame, not where a second of rolling would have put it.
TEST_P(Window, ShotAfterAHoldLeavesFromWhereTheBallLies)
{
    start();
    press_at({200, 375});
    drag_to({230, 375}); // the line's last tick steps the table at rest
    std::this_thread::sleep_for(milliseconds(1000));
    app_->release();
    const centre from = centre_of(first_, white);
    ASSERT_TRUE(shows([&](const image& i) { return centre_of(i, white).x < from.x - 0.5; }, "the cue ball leaving",
                      milliseconds(5000)));
    const centre c = centre_of(last_, white);
    // 0.12 table units a millisecond is 5 pixels a frame; a second more would be 300.
    EXPECT_LT(from.x - c.x, 40) << "pixels from where it lay in its first picture" << keep(last_, "first moved");
}

// The cue ball is drawn over the static balls: sent to rest on top of the
// one at (10.8, -44.4), it shows whole.
TEST_P(Window, CueBallLiesOverAStaticBall)
{
    start();
    // 61 table units at 0.04 units per square pixel of drag: 39 pixels.
    press_at({300, 300});
    image rest;
    ASSERT_TRUE(release_to_rest({261, 304}, rest));
    const px on = to_px(10.8f, -44.4f);
    EXPECT_EQ(rest.at(on.x, on.y), white) << keep(rest, "rest");
    EXPECT_NEAR(count(rest, white), count(first_, white), disc_tolerance) << "the cue ball whole" << keep(rest, "rest");
}

} // namespace
