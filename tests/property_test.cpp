// Thousands of random shots, stepped with random gaps, with the physics'
// invariants checked after every slice: shots from anywhere with gaps of 0 to
// 500 ms, and shots aimed near the red ball with frame-like gaps of 0 to 40 ms
// for the contacts. Seeds come from ROLLANZA_SEEDS (space separated) or the
// defaults below; a failure names its seed and shot.

#include "table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>

namespace {

const float friction = 0.0002f; // table units per ms squared
// Speeds are of order 1 and pass through a few dozen float operations.
const float speed_eps = 1e-4f;

struct state {
    float s1, s2;
};
state speeds() { return {ball.vec().length(), ball2.vec().length()}; }

bool finite(const Ball& b)
{
    for (const float v : {b.pos().x(), b.pos().y(), b.vec().x(), b.vec().y(), b.acc().x(), b.acc().y(),
                          b.last_good_pos().x(), b.last_good_pos().y()})
        if (!std::isfinite(v))
            return false;
    return true;
}

// Checked after every slice against the speeds before it.
state before;
float slice_ms; // an upper bound on the slice's length, for friction's share
float last_slice_at;
long collisions = 0;

void check_slice(bool collided)
{
    ASSERT_GT(sim_now(), last_slice_at) << "a slice that did not move the clock";
    last_slice_at = sim_now();
    ASSERT_TRUE(finite(ball) && finite(ball2)) << "a NaN or infinity reached a ball";
    for (const Ball* b : {&ball, &ball2})
        ASSERT_TRUE(bb.in(b->pos(), b->radius())) << "ball at (" << b->pos().x() << ", " << b->pos().y() << ")";
    const state now = speeds();
    if (collided) {
        ++collisions;
        // Friction takes its share of the slice before contact, at most this.
        const float slice = std::min(slice_ms, 5.f / std::max(before.s1, before.s2));
        const float sum = now.s1 + now.s2;
        const auto struck_by = [&](float speed) { return sum <= speed + speed_eps && sum >= speed - friction * slice - speed_eps; };
        // The cue ball strikes, unless friction stopped it in this slice and
        // the rolling red ball struck it instead.
        const bool cue_strikes = before.s1 > 0.f && struck_by(before.s1);
        const bool red_strikes = before.s1 <= friction * slice + speed_eps && struck_by(before.s2);
        EXPECT_TRUE(cue_strikes || red_strikes) << "speeds " << before.s1 << " and " << before.s2 << " became "
                                                << now.s1 << " and " << now.s2;
        EXPECT_LE(cue_strikes ? now.s1 : now.s2, (cue_strikes ? before.s1 : before.s2) + speed_eps) << "the striker sped up";
    } else {
        EXPECT_LE(now.s1, before.s1 + speed_eps) << "the cue ball sped up";
        EXPECT_LE(now.s2, before.s2 + speed_eps) << "the red ball sped up";
    }
    before = now;
}

std::vector<unsigned> seeds()
{
    std::vector<unsigned> out;
    if (const char* env = std::getenv("ROLLANZA_SEEDS")) {
        std::istringstream in(env);
        unsigned s;
        while (in >> s)
            out.push_back(s);
    }
    if (out.empty())
        out = {1, 2, 3, 20261222};
    return out;
}

// Both balls at rest in random places apart, the table's clock at elapsed.
void place_balls(std::mt19937& rng, int elapsed)
{
    std::uniform_real_distribution<float> where(-89.f, 89.f);
    point2 p1, p2;
    do {
        p1 = point2(where(rng), where(rng));
        p2 = point2(where(rng), where(rng));
    } while ((p1 - p2).length() <= 20.f);
    ball = Ball(p1, ball.fill());
    ball2 = Ball(p2, ball2.fill());
    step_to(elapsed);
}

TEST(Physics, RandomShotsKeepEveryInvariantAndComeToRest)
{
    slice_observer = check_slice;
    const int shots = 1500;
    for (const unsigned seed : seeds()) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        std::uniform_int_distribution<int> gap(0, 500);
        int elapsed = 1000;
        for (int shot = 0; shot < shots && !testing::Test::HasFatalFailure(); ++shot) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", shot " << shot);
            place_balls(rng, elapsed);
            last_slice_at = sim_now();
            // A drag of up to 710 pixels, the window's diagonal, and now and
            // then the red ball rolling too.
            const float angle = unit(rng) * 6.2831853f;
            const float drag = unit(rng) * 710.f;
            hit(point2(0, 0), point2(drag * std::cos(angle), drag * std::sin(angle)));
            if (unit(rng) < 0.3f)
                ball2.set_velocity(vec2(unit(rng) - 0.5f, unit(rng) - 0.5f) * 2.f);
            before = speeds();
            const float rest_by = elapsed + (before.s1 + before.s2) / friction + 500;
            while (moving() && !testing::Test::HasFatalFailure()) {
                const int g = gap(rng);
                slice_ms = static_cast<float>(g);
                elapsed += g;
                step_to(elapsed);
                ASSERT_LE(elapsed, rest_by) << "still moving later than friction allows";
            }
        }
    }
    slice_observer = nullptr;
    EXPECT_GT(collisions, 100) << "the shots should knock the red ball now and then";
}

// A collision sends the balls apart, so a contact is one colliding slice:
// a second one in a row would halve the striker's speed again, and a run of
// them glues the balls together.
long contacts = 0;
int colliding_run = 0;

void check_contact(bool collided)
{
    colliding_run = collided ? colliding_run + 1 : 0;
    ASSERT_LE(colliding_run, 1) << "the same contact collided again in the next slice";
    if (collided) {
        ++contacts;
        ASSERT_GT((ball.pos() - ball2.pos()).length(), ball.radius() + ball2.radius()) << "a collision left the balls touching";
        for (const Ball* b : {&ball, &ball2})
            ASSERT_TRUE(bb.in(b->pos(), b->radius())) << "ball at (" << b->pos().x() << ", " << b->pos().y() << ")";
    }
}

TEST(Physics, EveryContactIsOneCollision)
{
    slice_observer = check_contact;
    const int shots = 5000;
    for (const unsigned seed : seeds()) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        std::uniform_int_distribution<int> gap(0, 40);
        int elapsed = 1000;
        for (int shot = 0; shot < shots && !testing::Test::HasFatalFailure(); ++shot) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", shot " << shot);
            place_balls(rng, elapsed);
            // Towards the red ball, off its centre by up to a ball's width
            // either side, with a drag of up to 400 pixels.
            const vec2 to_red = ball2.pos() - ball.pos();
            const vec2 across(-to_red.y(), to_red.x());
            const vec2 aim = to_red + across * ((unit(rng) - 0.5f) * 40.f / to_red.length());
            ball.set_velocity(aim.normalized() * (unit(rng) * 400.f * 0.004f));
            colliding_run = 0;
            while (moving() && !testing::Test::HasFatalFailure()) {
                elapsed += gap(rng);
                step_to(elapsed);
            }
        }
    }
    slice_observer = nullptr;
    EXPECT_GT(contacts, 1000) << "most shots should reach the red ball";
}

} // namespace
