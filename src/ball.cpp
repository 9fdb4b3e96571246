#include "ball.h"

namespace {
float now_ms = 0.f;

// Braking, in table units per millisecond squared.
const double acc_f = 0.0002;

bool is_rest(const vec2& v) { return v.x() == 0.f && v.y() == 0.f; }
} // namespace

float sim_now() { return now_ms; }
void set_sim_now(float t) { now_ms = t; }

const Ball::turns& Ball::outline_turns()
{
    static const turns t = [] {
        turns made{};
        const int inc = 5;
        for (int k = 0; k < turns::count; ++k) {
            const double theta = k * inc * PI / 180.0;
            made.cos[k] = std::cos(theta);
            made.sin[k] = std::sin(theta);
        }
        return made;
    }();
    return t;
}

void Ball::set_velocity(const vec2& v)
{
    const float len = v.length();
    if (len > 0.f && std::isfinite(len)) {
        _a = v.normalized() * static_cast<float>(-acc_f);
        _v = v;
    } else {
        _a = vec2();
        _v = vec2();
    }
    _t0 = sim_now();
    _t = sim_now();
}

void Ball::update()
{
    const float t = sim_now();
    const float time_h = t - _t;
    vec2 v(_v.x() + _a.x() * time_h, _v.y() + _a.y() * time_h);
    // Friction only slows a ball: once the new velocity no longer points
    // along the old one, the ball has stopped, on any heading.
    if (v.dot(_v) <= 0.f) {
        v = vec2();
        _a = vec2();
    }
    // Semi-implicit Euler: the new velocity moves the ball.
    _pos = _pos + vec2(v.x() * time_h, v.y() * time_h);
    _t = t;
    _v = v;
}

bool Ball::update(Ball* other)
{
    const float dist = (_pos - other->_pos).length();
    if (dist > other->_r + _r)
        return false;
    // The response uses only the striker's velocity, so a striker at rest
    // hands the stroke to the ball that is moving.
    if (is_rest(_v))
        return is_rest(other->_v) ? false : other->update(this);

    const point2 a = _pos;
    const point2 b = other->_pos;
    vec2 u = b - a;
    if (!(u.length() > 0.f)) // coincident centres: take the line of centres along the motion
        u = _v;
    const point2 c = a + u.normalized() * _r; // contact point on the striker
    const point2 d = c + vec2(u.y(), -u.x()); // c to d is the tangent at c
    const vec2 r = reflection(_v, c, d);
    const float energy = _v.length();

    // Each leaves with half the striker's speed: the striker mirrored about
    // the tangent, the struck ball along the line of centres.
    set_velocity(r.normalized() * (energy / 2.f));
    _pos = _last_good_pos;
    other->set_velocity(u.normalized() * (energy / 2.f));
    other->_pos = other->_last_good_pos;
    return true;
}
