#include "table.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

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

TEST_F(TableTest, StrengthStaysInPixelsOfDragAfterAResize)
{
    window_width = 1000;
    window_height = 200;
    hit(mouse_point(70, 140), mouse_point(100, 100));
    EXPECT_NEAR(ball.vec().length(), 0.2f, eps);
}

TEST_F(TableTest, BallBouncesOffTheSideItReaches)
{
    place(ball, -85, 0);
    ball.set_velocity(vec2(-0.2f, 0.1f));
    run(200);
    EXPECT_GT(ball.vec().x(), 0.f);
    EXPECT_GT(ball.vec().y(), 0.f);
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

// A machine asleep for an hour wakes with balls in mid-roll: the catch-up
// is done in bounded calls and ends at rest inside the table.
TEST_F(TableTest, LongStallCatchesUpInBoundedCallsAndRests)
{
    hit(mouse_point(0, 0), mouse_point(700, 700)); // the longest drag a window allows
    int calls = 0;
    while (step_to(t0 + 3600 * 1000) && calls < 100)
        ++calls;
    EXPECT_LT(calls, 100);
    EXPECT_FALSE(moving());
    for (const Ball* b : {&ball, &ball2})
        EXPECT_TRUE(bb.in(b->pos(), b->radius()));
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

TEST(StaticBalls, SameOnEveryStart)
{
    std::srand(1); // what an unseeded rand() starts from
    balls.clear();
    make_static_balls();
    const std::vector<Ball> first = balls;
    std::srand(1);
    balls.clear();
    make_static_balls();
    ASSERT_EQ(balls.size(), 3u);
    for (size_t i = 0; i < balls.size(); ++i) {
        EXPECT_EQ(balls[i].pos().x(), first[i].pos().x());
        EXPECT_EQ(balls[i].fill().get()[0], first[i].fill().get()[0]);
        EXPECT_LE(std::fabs(balls[i].pos().x()), 100.f);
        EXPECT_LE(std::fabs(balls[i].pos().y()), 100.f);
    }
}

} // namespace
