/*
 * Checks how a Ball moves, brakes, stops and collides, against a simulated clock that the tests
 * advance by hand. A typical test sets a velocity, advances the clock and calls update(), which
 * applies the time passed in one step; the results are compared with values worked out from a
 * friction of 0.0002 per ms. Collisions go through update(&other), first with balls that have
 * moved, then over a table of positions and velocities while the clock stands still.
 */
#include "ball.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Friction is applied in single precision over steps of 100 ms.
constexpr float eps = 1e-5f;
const color white(1, 1, 1);

class BallTest : public testing::Test {
protected:
    // The clock lives outside the fixture, so each test sets it afresh; the expected times 1000
    // and 1100 below rest on this.
    void SetUp() override { set_sim_now(1000.f); }
    void advance(float ms) { set_sim_now(sim_now() + ms); }
};

TEST_F(BallTest, NewBallRestsWhereItWasMade)
{
    const Ball b(point2(3, -4), white);
    EXPECT_EQ(b.radius(), 10.f);
    EXPECT_EQ(b.vec().x(), 0.f);
    EXPECT_EQ(b.vec().y(), 0.f);
    EXPECT_EQ(b.acc().x(), 0.f);
    EXPECT_EQ(b.acc().y(), 0.f);
    EXPECT_EQ(b.pos().x(), 3.f);
    EXPECT_EQ(b.last_good_pos().y(), -4.f);
    EXPECT_FALSE(b.active());
}

// Steps of 5 degrees lead from 0 to 360: the first vertex is (20 + 10, 30), number 18 is at 90
// degrees, and the last falls just below the first because the five-decimal pi is a little small.
TEST_F(BallTest, OutlineHas73VerticesEndingAHairShortOfAFullTurn)
{
    const Ball b(point2(20, 30), white);
    std::vector<std::pair<float, float>> v;
    b.outline([&](float x, float y) { v.emplace_back(x, y); });
    ASSERT_EQ(v.size(), 73u);
    EXPECT_FLOAT_EQ(v.front().first, 30.f);
    EXPECT_FLOAT_EQ(v.front().second, 30.f);
    EXPECT_NEAR(v[18].first, 20.f, 1e-4f); // 90 degrees, up to the five-decimal pi
    EXPECT_NEAR(v[18].second, 40.f, 1e-4f);
    EXPECT_LT(v.back().second, 30.f);
    EXPECT_GT(v.back().second, 30.f - 1e-3f);
}

// Accepting the new position makes it the one revert_pos returns to, so the ball keeps the roughly
// 1 unit it moved along x.
TEST_F(BallTest, RevertAfterAcceptingStaysPut)
{
    Ball b(point2(0, 0), white);
    b.set_velocity(vec2(0.1f, 0.1f));
    advance(10);
    b.update();
    b.update_last_good_pos();
    b.revert_pos();
    EXPECT_FLOAT_EQ(b.pos().x(), b.last_good_pos().x());
    EXPECT_GT(b.pos().x(), 0.f);
}

// (3, 4) has length 5, so its direction is (0.6, 0.8); the braking is that direction reversed,
// times 0.0002.
TEST_F(BallTest, SetVelocityAimsFrictionAgainstIt)
{
    Ball b(point2(0, 0), white);
    b.set_velocity(vec2(3, 4));
    EXPECT_NEAR(b.acc().x(), -0.6f * 0.0002f, 1e-9f);
    EXPECT_NEAR(b.acc().y(), -0.8f * 0.0002f, 1e-9f);
    EXPECT_EQ(b.t0(), 1000.f);
    EXPECT_EQ(b.t(), 1000.f);
}

// 100 ms of braking takes 0.02 off the speed of 5. The move uses the braked velocity: x is about
// 100 * 2.988 = 298.8, where the old one would give 300.
TEST_F(BallTest, StepBrakesThenMovesByTheNewVelocity)
{
    Ball b(point2(0, 0), white);
    b.set_velocity(vec2(3, 4));
    advance(100);
    b.update();
    EXPECT_NEAR(b.vec().length(), 4.98f, eps);
    EXPECT_NEAR(b.pos().x(), 100 * b.vec().x(), 1e-3f);
    EXPECT_NEAR(b.pos().y(), 100 * b.vec().y(), 1e-3f);
    EXPECT_EQ(b.t(), 1100.f);
}

// The speed is about 0.0224. Braking for 100 ms takes 0.02 and leaves a little; 200 ms would take
// 0.04, more than there is, so the ball stops instead of turning back.
TEST_F(BallTest, StopsWhenFrictionWouldReverseIt)
{
    Ball slow(point2(0, 0), white);
    slow.set_velocity(vec2(0.01f, 0.02f));
    advance(100);
    slow.update();
    EXPECT_GT(slow.vec().x(), 0.f);

    Ball b(point2(0, 0), white);
    b.set_velocity(vec2(0.01f, 0.02f));
    advance(200);
    b.update();
    EXPECT_EQ(b.vec().x(), 0.f);
    EXPECT_EQ(b.vec().y(), 0.f);
    EXPECT_EQ(b.acc().x(), 0.f);
    EXPECT_EQ(b.acc().y(), 0.f);
    EXPECT_EQ(b.pos().x(), 0.f) << "a stopping step does not move the ball";
}

// 0.25 less 1250 ms of braking is exactly zero in single precision: the
// ball has stopped, and must not start braking backwards.
TEST_F(BallTest, BallThatFrictionStopsExactlyStaysPut)
{
    Ball b(point2(0, 0), white);
    b.set_velocity(vec2(0.25f, 0));
    advance(1250);
    b.update();
    ASSERT_EQ(b.vec().x(), 0.f) << "friction did not stop it exactly";
    const point2 stopped = b.pos();
    advance(1000);
    b.update();
    EXPECT_EQ(b.pos().x(), stopped.x());
    EXPECT_FALSE(b.active());
}

// Headings along an axis used to escape the stop rule: a ball moving
// straight up braked through zero and sped up downwards for ever.
TEST_F(BallTest, StopsOnEveryHeadingAndNeverSpeedsUp)
{
    const vec2 headings[] = {{0, 0.5f}, {0, -0.5f}, {0.5f, 0}, {-0.5f, 0}, {0.3f, -0.4f}};
    for (const vec2& v : headings) {
        SCOPED_TRACE(testing::Message() << "(" << v.x() << ", " << v.y() << ")");
        Ball b(point2(0, 0), white);
        b.set_velocity(v);
        float speed = v.length();
        for (int i = 0; i < 40; ++i) { // 4 s; friction stops 0.5 after 2.5 s
            advance(100);
            b.update();
            // Less or equal, since the speed stays at 0 once the ball has stopped, after about 25
            // of the 40 steps.
            EXPECT_LE(b.vec().length(), speed);
            speed = b.vec().length();
        }
        EXPECT_FALSE(b.active());
        EXPECT_EQ(b.acc().length(), 0.f);
    }
}

TEST_F(BallTest, MovingOnEitherAxisIsActive)
{
    const std::pair<vec2, bool> cases[] = {
        {{0.5f, 0}, true}, {{0, 0.5f}, true}, {{0.5f, 0.5f}, true}, {{-0.1f, 0.2f}, true}, {{0, 0}, false},
    };
    for (const auto& [v, active] : cases) {
        Ball b(point2(0, 0), white);
        b.set_velocity(v);
        EXPECT_EQ(b.active(), active) << "(" << v.x() << ", " << v.y() << ")";
    }
}

// A vector without a direction used to give NaN braking, and NaN reached
// the position at the next step.
TEST_F(BallTest, VelocityWithoutDirectionLeavesTheBallAtRest)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last pair is finite, but its length, about 4.2e38, is past the largest float.
    const vec2 cases[] = {{0, 0}, {nan, 0}, {0, nan}, {inf, 1}, {1, -inf}, {3e38f, 3e38f}};
    for (const vec2& v : cases) {
        SCOPED_TRACE(testing::Message() << "(" << v.x() << ", " << v.y() << ")");
        Ball b(point2(5, 5), white);
        // A real velocity first, so that the rest expected below must come from the second call;
        // the 7 ms between them show that this call also resets both times, to 1007.
        b.set_velocity(vec2(1, 1));
        advance(7);
        b.set_velocity(v);
        EXPECT_EQ(b.vec().x(), 0.f);
        EXPECT_EQ(b.vec().y(), 0.f);
        EXPECT_EQ(b.acc().x(), 0.f);
        EXPECT_EQ(b.acc().y(), 0.f);
        EXPECT_EQ(b.t0(), sim_now());
        EXPECT_EQ(b.t(), sim_now());
        advance(100);
        b.update();
        EXPECT_EQ(b.pos().x(), 5.f);
        EXPECT_EQ(b.pos().y(), 5.f);
    }
}

// Balls that moved since they were last good go back there when they touch.
TEST_F(BallTest, CollisionPutsBothBallsBackWhereTheyWereLastGood)
{
    Ball s(point2(0, 0), white);
    Ball t(point2(25, 0), white);
    s.set_velocity(vec2(1, 0));
    t.set_velocity(vec2(-1, 0));
    // In 3 ms the centres close from 25 to about 19 apart, under the 20 of two radii, so the balls
    // touch.
    advance(3);
    s.update();
    t.update();
    ASSERT_TRUE(s.update(&t));
    EXPECT_EQ(s.pos().x(), 0.f);
    EXPECT_EQ(t.pos().x(), 25.f);
}

// touches is the value update must return, not whether the balls overlap: two resting balls 15
// apart expect false.
struct collision_case {
    const char* name;
    point2 s, t;    // centres
    vec2 sv, tv;    // velocities before
    bool touches;
    vec2 s_after, t_after;
};

void PrintTo(const collision_case& k, std::ostream* os) { *os << k.name; }

class Collision : public BallTest, public testing::WithParamInterface<collision_case> {};

// No time passes, so friction takes nothing off the velocities. In the table the struck ball
// leaves along the line of centres with half the striker's speed: HeadOn gives it (0.5, 0),
// Glancing (0, 0.5).
TEST_P(Collision, GivesEachHalfTheStrikersSpeed)
{
    const collision_case& k = GetParam();
    Ball s(k.s, white);
    Ball t(k.t, white);
    s.set_velocity(k.sv);
    t.set_velocity(k.tv);
    EXPECT_EQ(s.update(&t), k.touches);
    EXPECT_NEAR(s.vec().x(), k.s_after.x(), eps);
    EXPECT_NEAR(s.vec().y(), k.s_after.y(), eps);
    EXPECT_NEAR(t.vec().x(), k.t_after.x(), eps);
    EXPECT_NEAR(t.vec().y(), k.t_after.y(), eps);
    for (const Ball* b : {&s, &t}) {
        EXPECT_TRUE(std::isfinite(b->acc().x()) && std::isfinite(b->acc().y()));
        EXPECT_EQ(b->pos().x(), b->last_good_pos().x());
    }
}

// The last argument names each test after its case, so case names must be unique and fit for a
// test name, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Balls, Collision,
    testing::Values(
        collision_case{"HeadOn", {0, 0}, {15, 0}, {1, 0}, {0, 0}, true, {-0.5f, 0}, {0.5f, 0}},
        collision_case{"Glancing", {0, 0}, {0, 15}, {1, 0}, {0, 0}, true, {0.5f, 0}, {0, 0.5f}},
        collision_case{"StruckBallsOwnVelocityIgnored", {0, 0}, {15, 0}, {1, 0}, {-3, 2}, true, {-0.5f, 0}, {0.5f, 0}},
        collision_case{"TouchingAtExactlyTwoRadii", {0, 0}, {20, 0}, {1, 0}, {0, 0}, true, {-0.5f, 0}, {0.5f, 0}},
        collision_case{"ApartByMoreThanTwoRadii", {0, 0}, {20.5f, 0}, {1, 0}, {0, 0}, false, {1, 0}, {0, 0}},
        // A resting striker hands the stroke to the moving ball.
        collision_case{"StrikerAtRestIsStruck", {0, 0}, {15, 0}, {0, 0}, {-1, 0}, true, {-0.5f, 0}, {0.5f, 0}},
        collision_case{"BothAtRestNothingChanges", {0, 0}, {15, 0}, {0, 0}, {0, 0}, false, {0, 0}, {0, 0}},
        // Coincident centres: the line of centres runs along the striker's motion.
        collision_case{"CoincidentCentres", {5, 5}, {5, 5}, {0, 1}, {0, 0}, true, {0, -0.5f}, {0, 0.5f}}),
    [](const testing::TestParamInfo<collision_case>& i) { return std::string(i.param.name); });

} // namespace
