#ifndef ROLLANZA_BALL_H
#define ROLLANZA_BALL_H

#include "color.h"
#include "common.h"
#include "geom2.h"

#include <cmath>

// The simulation's "now", in milliseconds. A ball reads it whenever it is
// stepped or given a velocity. The table sets it, slice by slice, from the
// toolkit's elapsed time; tests set it directly.
float sim_now();
void set_sim_now(float t);

class Ball {
public:
    Ball(const point2& centre, const color& c)
        : _r(10.f), _pos(centre), _last_good_pos(centre), _t0(0.f), _t(0.f), _color(c) {}

    const point2& pos() const { return _pos; }
    float radius() const { return _r; }
    const vec2& vec() const { return _v; }
    const vec2& acc() const { return _a; }
    const point2& last_good_pos() const { return _last_good_pos; }
    float t0() const { return _t0; }
    float t() const { return _t; }
    const color& fill() const { return _color; }

    void revert_pos() { _pos = _last_good_pos; }
    void update_last_good_pos() { _last_good_pos = _pos; }

    // A new velocity, with friction aimed against it. A zero or non-finite
    // vector has no direction to brake along and leaves the ball at rest.
    void set_velocity(const vec2& v);
    // One motion step, from the previous step up to sim_now().
    void update();
    // Moving at all, on either axis.
    bool active() const { return _v.x() != 0.f || _v.y() != 0.f; }
    // Called on the striker with the struck ball; true when they touched
    // and both were given new velocities.
    bool update(Ball* other);

    // Paints the filled disc into the current draw buffer, a draw of its own
    // (needs a GL context). Frames do not call it: DrawBalls puts every ball
    // into one draw, as the boxes do, so a renderer that compiles its vertex
    // code for each kind of draw compiles it once.
    void draw() const;

    // The outline draw() fills: a vertex every 5 degrees from 0 up to and
    // including 360, 73 in all. With the five-decimal PI the last one lies
    // a hair below the first.
    template <class Emit>
    void outline(Emit&& emit) const
    {
        const turns& t = outline_turns();
        for (int k = 0; k < turns::count; ++k)
            emit(static_cast<float>(_pos.x() + _r * t.cos[k]), static_cast<float>(_pos.y() + _r * t.sin[k]));
    }

    // The cosines and sines of the outline's angles, i * PI / 180 for i =
    // 0, 5, ... 360, worked out once rather than at every draw.
    struct turns {
        static const int count = 73;
        double cos[count], sin[count];
    };
    static const turns& outline_turns();

private:
    float _r;
    vec2 _a;
    vec2 _v;
    point2 _pos;
    point2 _last_good_pos;
    float _t0;
    float _t;
    color _color;
};

#endif
