#include "table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float eps = 1e-5f;

// The table's globals back as the program starts, with the clock at t0.
class TableTest : public testing::Test {
protected:
    void SetUp() override
    {
        window_width = 500;
        window_height = 500;
        place(ball, -50, -50);
        place(ball2, 0, 0);
        step_to(t0);
    }
    static void place(Ball& b, float x, float y) { b = Ball(point2(x, y), b.fill()); }
    // Steps the table to t0 + ms in calls gap ms apart, checking that no
    // ball ever stands within a radius of a side.
    void run(int ms, int gap = 16)
    {
        for (int t = gap; t <= ms; t += gap) {
            step_to(t0 + t);
            for (const Ball* b : {&ball, &ball2})
                ASSERT_TRUE(bb.in(b->pos(), b->radius())) << "at " << t << " ms: (" << b->pos().x() << ", " << b->pos().y() << ")";
        }
    }
    const int t0 = 123456;
};

TEST_F(TableTest, ShotLeavesTowardsThePressPointAtDragSpeed)
{
    mouse_down = mouse_point(100, 100);
    const point2 mouse_up = mouse_point(70, 140);
    EXPECT_EQ(mouse_down.y(), 400.f);
    EXPECT_EQ(mouse_up.y(), 360.f);
    hit(mouse_up, mouse_down);
    EXPECT_NEAR(ball.vec().x(), 0.12f, eps);
    EXPECT_NEAR(ball.vec().y(), 0.16f, eps);
    EXPECT_TRUE(moving());
}

// The table's units are stretched differently across and down a window that
// is not square; the shot must still follow the drag as the user sees it,
// at a strength counted in pixels.
TEST_F(TableTest, ShotFollowsTheDragOnScreenInAnyWindowShape)
{
    struct shape_case {
        int w, h;
        int release_x, release_y, press_x, press_y; // toolkit pixels
    };
    const shape_case cases[] = {
        {500, 500, 70, 140, 100, 100},
        {800, 600, 300, 400, 400, 300},   // 45 degrees on screen
        {1276, 780, 600, 500, 700, 327},  // 60 degrees, the window a tiling manager gives
        {300, 900, 200, 200, 100, 260},
    };
    for (const shape_case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.w << " x " << k.h);
        window_width = k.w;
        window_height = k.h;
        const point2 up = mouse_point(k.release_x, k.release_y);
        const point2 press = mouse_point(k.press_x, k.press_y);
        hit(up, press);
        const vec2 drag = press - up;
        // The velocity in pixels per millisecond, as the ball crosses the screen.
        const vec2 on_screen(ball.vec().x() * k.w / 200.f, ball.vec().y() * k.h / 200.f);
        const float cross = on_screen.x() * drag.y() - on_screen.y() * drag.x();
        EXPECT_NEAR(cross / (on_screen.length() * drag.length()), 0.f, 1e-5f) << "direction off the drag";
        EXPECT_GT(on_screen.dot(drag), 0.f) << "towards the press point";
        EXPECT_NEAR(ball.vec().length(), 0.004f * drag.length(), eps) << "0.004 per pixel of drag";
    }
}

TEST_F(TableTest, ReleaseAtThePressPointStopsTheCueBall)
{
    hit(point2(250, 100), point2(200, 100));
    run(100);
    const point2 p(120, 80);
    hit(p, p);
    EXPECT_FALSE(ball.active());
    EXPECT_TRUE(std::isfinite(ball.acc().x()) && std::isfinite(ball.acc().y()));
    const point2 stopped = ball.pos();
    run(500);
    EXPECT_EQ(ball.pos().x(), stopped.x());
    EXPECT_FALSE(step_to(t0 + 600));
}

TEST_F(TableTest, ConversionsFollowTheWindowSize)
{
    struct conversion_case {
        int w, h;
        point2 mouse;
        point2 table;
    };
    const conversion_case cases[] = {
        {500, 500, {0, 0}, {-100, -100}},
        {500, 500, {250, 250}, {0, 0}},
        {500, 500, {500, 500}, {100, 100}},
        {1000, 400, {1000, 400}, {100, 100}}, // resized: the corner is still the corner
        {1000, 400, {250, 100}, {-50, -50}},
    };
    for (const conversion_case& k : cases) {
        window_width = k.w;
        window_height = k.h;
        const point2 t = win2obj(k.mouse);
        EXPECT_NEAR(t.x(), k.table.x(), eps);
        EXPECT_NEAR(t.y(), k.table.y(), eps);
    }
    window_height = 400;
    EXPECT_EQ(mouse_point(10, 0).y(), 400.f) << "the top row of a 400-pixel window";
}

// A ball bounces off the side it crossed nearer its last good position;
// in the corner cases one slice of 5 units takes it past both margins.
TEST_F(TableTest, BallBouncesOffTheSideItReaches)
{
    struct bounce_case {
        const char* name;
        point2 from;
        vec2 v;
        int ms;
        bool flips_x, flips_y;
    };
    const bounce_case cases[] = {
        {"left side", {-85, 0}, {-0.2f, 0.1f}, 200, true, false},
        // Ends at (-91.4, -90.4), past both margins and nearer the left side,
        // from a last good position nearer the bottom.
        {"both margins, bottom nearer", {-87, -88}, {-0.437f, -0.243f}, 11, false, true},
        {"both margins, right nearer", {88, 87}, {0.243f, 0.437f}, 11, true, false},
    };
    for (const bounce_case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        place(ball, k.from.x(), k.from.y());
        ball.set_velocity(k.v);
        step_to(t0 + k.ms);
        EXPECT_EQ(ball.vec().x() * k.v.x() < 0.f, k.flips_x);
        EXPECT_EQ(ball.vec().y() * k.v.y() < 0.f, k.flips_y);
        EXPECT_TRUE(bb.in(ball.pos(), ball.radius()));
    }
}

// A ball crossing the bottom margin near the corner, its last good position
// nearer the left side, used to be reflected off the left side again and
// again and stuck there until friction stopped it.
TEST_F(TableTest, NoBallSticksInACorner)
{
    const std::pair<point2, vec2> cases[] = {
        {{-88, -85}, {-0.02f, -0.3f}}, // towards the bottom, near the left side
        {{-85, -88}, {-0.3f, -0.02f}}, // towards the left, near the bottom
        {{85, 85}, {0.2f, 0.2f}},      // into the corner on both axes
    };
    for (const auto& [p, v] : cases) {
        SCOPED_TRACE(testing::Message() << "(" << p.x() << ", " << p.y() << ")");
        SetUp();
        place(ball, p.x(), p.y());
        ball.set_velocity(v);
        run(300);
        EXPECT_LT(ball.vec().x() * v.x(), 0.f) << "heading back inwards across x";
        EXPECT_LT(ball.vec().y() * v.y(), 0.f) << "heading back inwards across y";
        run(1500);
        EXPECT_GT(std::fabs(ball.pos().x() - p.x()) + std::fabs(ball.pos().y() - p.y()), 20.f) << "left the corner";
    }
}

// One long gap used to run as one step: a hard shot jumped through the red
// ball, and a ball could bounce off a side it never reached.
TEST_F(TableTest, HardShotAfterAStallStillKnocksTheRedBall)
{
    for (const int gap : {16, 500}) {
        SCOPED_TRACE(gap);
        SetUp();
        place(ball, -50, 0);
        ball.set_velocity(vec2(2.5f, 0));
        run(gap, gap);
        EXPECT_GT(ball2.vec().x(), 0.f) << "the red ball was struck";
        EXPECT_LT(ball.vec().x(), 0.f) << "the cue ball rebounded";
    }
}

TEST_F(TableTest, RollingRedBallKnocksTheRestingCueBall)
{
    place(ball, 30, 0);
    ball2.set_velocity(vec2(0.5f, 0));
    run(200);
    EXPECT_GT(ball.vec().x(), 0.f);
}

TEST_F(TableTest, StepReportsMotionUntilBothBallsRest)
{
    ball2.set_velocity(vec2(0, 0.1f)); // the red ball alone, along an axis
    EXPECT_TRUE(step_to(t0 + 100));
    EXPECT_GT(ball2.pos().y(), 0.f);
    EXPECT_FALSE(step_to(t0 + 1000)); // friction stops 0.1 after 500 ms
    EXPECT_FALSE(moving());
}

// One call of the step catches up an ordinary stall, ten seconds of a hard
// roll, at once. A roll too long for that, from a drag far beyond any window
// after an hour's stall (a machine asleep), it spreads over several calls of
// at most 20000 slices each, and ends at rest.
TEST_F(TableTest, StallsAreCaughtUpAtOnceOrInBoundedCalls)
{
    static long slices;
    slice_observer = [](bool) { ++slices; };

    hit(mouse_point(-50, 375), mouse_point(550, 375)); // 600 pixels along the bottom row: 12 s of rolling
    EXPECT_TRUE(step_to(t0 + 10000));
    EXPECT_EQ(ball.t(), 10000.f) << "the clock reached the present in one call";

    SetUp();
    hit(mouse_point(-1500, 375), mouse_point(1500, 375)); // 72000 slices of rolling
    slices = 0;
    EXPECT_TRUE(step_to(t0 + 3600 * 1000));
    EXPECT_LE(slices, 20000);
    EXPECT_LT(std::max(ball.t(), ball2.t()), 3600.f * 1000.f) << "the rest is left for later calls";
    int calls = 1;
    while (step_to(t0 + 3600 * 1000) && calls < 100)
        ++calls;
    slice_observer = nullptr;
    EXPECT_LT(calls, 100);
    EXPECT_FALSE(moving());
    for (const Ball* b : {&ball, &ball2})
        EXPECT_TRUE(bb.in(b->pos(), b->radius()));
}

// The toolkit's clock is an int of milliseconds; it wraps after 24 days.
TEST_F(TableTest, StepCarriesOnAcrossTheClockWrap)
{
    step_to(INT_MAX - 99);
    hit(mouse_point(200, 375), mouse_point(230, 375));
    EXPECT_TRUE(step_to(INT_MIN + 100));
    EXPECT_EQ(ball.t(), 200.f);
}

TEST(ModeArgument, ReadsLikeAtoiWithoutOverflow)
{
    const std::pair<const char*, int> cases[] = {
        {"3", 3}, {"+4", 4}, {"2abc", 2}, {" 5", 5}, {"6", 6}, {"1", 1},
        {"07", 0}, {"0", 0}, {"-1", 0}, {"7", 0}, {"abc", 0}, {"", 0}, {nullptr, 0},
        {"99999999999999999999", 0}, {"4294967299", 0}, {"-4294967295", 0}, // would wrap into 1 to 6
    };
    for (const auto& [arg, mode] : cases)
        EXPECT_EQ(parse_mode(arg), mode) << (arg ? arg : "no argument");
}

// Unseeded, rand() gives the same static balls on every start: five numbers
// a ball, blue, green, red, then y and x.
TEST(StaticBalls, TakeColourThenPlaceFromRandInOrder)
{
    std::srand(1); // what an unseeded rand() starts from
    float r[15];
    for (float& v : r)
        v = static_cast<float>(std::rand()) / 2147483648.f;
    std::srand(1);
    balls.clear();
    make_static_balls();
    ASSERT_EQ(balls.size(), 3u);
    for (size_t i = 0; i < balls.size(); ++i) {
        SCOPED_TRACE(i);
        const float* c = balls[i].fill().get();
        EXPECT_EQ(c[2], r[5 * i]);
        EXPECT_EQ(c[1], r[5 * i + 1]);
        EXPECT_EQ(c[0], r[5 * i + 2]);
        EXPECT_EQ(balls[i].pos().y(), r[5 * i + 3] * 200.f - 100.f);
        EXPECT_EQ(balls[i].pos().x(), r[5 * i + 4] * 200.f - 100.f);
    }
}

} // namespace
