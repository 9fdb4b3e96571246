#include "table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

int window_width = 500;
int window_height = 500;
Ball ball(point2(-50.f, -50.f), color(1.f, 1.f, 1.f));
Ball ball2(point2(0.f, 0.f), color(1.f, 0.f, 0.f));
std::vector<Ball> balls;
int num_balls = 3;
const bb2 bb(-table_half, -table_half, 2.f * table_half, 2.f * table_half);
point2 mouse_down;
point2 mouse_cur;
bool down = false;
void (*slice_observer)(bool collided) = nullptr;

namespace {
// Shot speed, in table units per millisecond per pixel of drag.
const double vel_f = 0.004;

// No ball moves further than this in one slice (half a radius), so none can
// pass through the other or skip past a side between two checks.
const float max_move = 5.f;
// Bounds the work of one call; a longer catch-up goes on at the next call.
const int max_slices = 20000;

// Simulation time counts from the elapsed time at which the balls last
// started from rest, so it stays small and keeps sub-millisecond steps
// however long the program runs.
int epoch_ms = 0;

// Puts a ball that came within one radius of a side back at its last good
// position, reflected off a side it reached. Returns whether it bounced.
bool bounce(Ball& b)
{
    if (bb.in(b.pos(), b.radius()))
        return false;
    const line2 side = bb.crossed_line(b.pos(), b.radius(), b.last_good_pos());
    b.set_velocity(reflection(b.vec(), side.first, side.second));
    b.revert_pos();
    return true;
}

void slice()
{
    ball.update();
    ball2.update();
    const bool collided = ball.update(&ball2);
    // A position is accepted only from a slice with neither collision nor
    // bounce. A side can also put one ball back beside where the other has
    // just moved to; then neither move is accepted. So last good positions
    // never touch: a collision, which puts both balls back there, always
    // leaves them apart, and one contact is one collision.
    const bool bounced = bounce(ball);
    const bool bounced2 = bounce(ball2);
    const bool touching = !collided && (ball.pos() - ball2.pos()).length() <= ball.radius() + ball2.radius();
    if (touching) {
        ball.revert_pos();
        ball2.revert_pos();
    }
    if (!collided && !touching && !bounced)
        ball.update_last_good_pos();
    if (!collided && !touching && !bounced2)
        ball2.update_last_good_pos();
    if (slice_observer)
        slice_observer(collided);
}
} // namespace

point2 win2obj(const point2& p) { return window_view().to_table(p); }

void make_static_balls()
{
    const auto unit = [] { return static_cast<float>(std::rand()) / 2147483648.f; };
    for (int i = 0; i < num_balls; ++i) {
        const float blue = unit();
        const float green = unit();
        const float red = unit();
        const float y = unit() * (2.f * table_half) - table_half;
        const float x = unit() * (2.f * table_half) - table_half;
        balls.emplace_back(point2(x, y), color(red, green, blue));
    }
}

void hit(const point2& P, const point2& Q)
{
    // The strength counts pixels of drag; the direction is the drag on the
    // table, the line the user sees, which a window that is not square
    // stretches differently across and down.
    const float strength = (Q - P).length() * static_cast<float>(vel_f);
    const vec2 aim = win2obj(Q) - win2obj(P);
    const float len = aim.length();
    // A release at the press point is a shot of zero strength.
    ball.set_velocity(len > 0.f ? aim * (strength / len) : vec2());
}

bool step_to(int elapsed_ms)
{
    if (!moving()) {
        epoch_ms = elapsed_ms;
        set_sim_now(0.f);
        return false;
    }
    // Unsigned, so the toolkit's int clock wrapping after 24 days does no harm.
    const float target = static_cast<float>(static_cast<unsigned>(elapsed_ms) - static_cast<unsigned>(epoch_ms));
    float now = sim_now();
    for (int n = 0; n < max_slices && now < target && moving(); ++n) {
        const float speed = std::max(ball.vec().length(), ball2.vec().length());
        now = std::min(target, std::max(now + max_move / speed, std::nextafter(now, target)));
        set_sim_now(now);
        slice();
    }
    return moving();
}

int parse_mode(const char* arg)
{
    if (!arg)
        return 0;
    errno = 0;
    const long n = std::strtol(arg, nullptr, 10);
    if (errno == ERANGE || n < 1 || n > 6)
        return 0;
    return static_cast<int>(n);
}
