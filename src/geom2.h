#ifndef ROLLANZA_GEOM2_H
#define ROLLANZA_GEOM2_H

#include <cfloat>
#include <cmath>
#include <utility>

// Points and vectors are distinct homogeneous types (w = 1 and w = 0), so
// only the meaningful combinations compile: point - point is a vector,
// point + vector is a point, and only vectors scale.

class vec2 {
public:
    vec2() : _v{0.f, 0.f, 0.f} {}
    vec2(float x, float y) : _v{x, y, 0.f} {}

    float x() const { return _v[0]; }
    float y() const { return _v[1]; }
    const float* get() const { return _v; }
    float* get() { return _v; }

    // Squares summed in float, root taken in double.
    float length() const { return static_cast<float>(std::sqrt(static_cast<double>(x() * x() + y() * y()))); }
    // Undefined for the zero vector; callers that can meet it check first.
    vec2 normalized() const { return *this / length(); }
    float dot(const vec2& v) const { return x() * v.x() + y() * v.y(); }

    vec2 operator+(const vec2& v) const { return vec2(x() + v.x(), y() + v.y()); }
    vec2 operator-(const vec2& v) const { return *this + v * -1.f; }
    vec2 operator*(const float& f) const { return vec2(x() * f, y() * f); }
    vec2 operator/(const float& f) const { return *this * (1.f / f); }

private:
    float _v[3];
};

inline vec2 operator*(const float& f, const vec2& v) { return v * f; }

class point2 {
public:
    point2() : _v{0.f, 0.f, 1.f} {}
    point2(float x, float y) : _v{x, y, 1.f} {}

    float x() const { return _v[0]; }
    float y() const { return _v[1]; }
    const float* get() const { return _v; }
    float* get() { return _v; }

    vec2 operator-(const point2& p) const { return vec2(x() - p.x(), y() - p.y()); }
    point2 operator+(const vec2& v) const { return point2(x() + v.x(), y() + v.y()); }

private:
    float _v[3];
};

using line2 = std::pair<point2, point2>;

// Distance from a to the infinite line through b and c (the foot of the
// perpendicular is not clamped to the segment).
inline float distance(const point2& a, const point2& b, const point2& c)
{
    const vec2 along = c - b;
    const float l = (a - b).dot(along) / along.length();
    const point2 foot = b + l * along.normalized();
    return (a - foot).length();
}

// v mirrored about the line through a and b: the part along the line is kept,
// the part across it reversed. With n the unit direction, r = 2 (v.n) n - v.
inline vec2 reflection(const vec2& v, const point2& a, const point2& b)
{
    const vec2 n = (b - a).normalized();
    const float dot = v.dot(n);
    return (dot + dot) * n - v;
}

// Axis-aligned box. Sides are visited counter-clockwise from the bottom:
// bottom (ll, lr), right (lr, ur), top (ur, ul), left (ul, ll).
class bb2 {
public:
    bb2(float llx, float lly, float w, float h)
        : ll(llx, lly), lr(llx + w, lly), ur(llx + w, lly + h), ul(llx, lly + h) {}

    // Strictly inside the box shrunk by buffer on every side.
    bool in(const point2& p, float buffer) const
    {
        return p.x() > ll.x() + buffer && p.x() < ur.x() - buffer
            && p.y() > ll.y() + buffer && p.y() < ur.y() - buffer;
    }

    // The side nearest p; on a tie the side visited first wins.
    line2 closest_line(const point2& p) const { return nearest_side(p, all_sides); }

    // Among the sides whose margin p has crossed (by the rule of in()), the
    // one nearest near. A ball that left the box bounces off a side it
    // actually reached, never off one merely nearer its last good position.
    // When p crossed no margin this is closest_line(near).
    line2 crossed_line(const point2& p, float buffer, const point2& near) const
    {
        const unsigned crossed = (p.y() <= ll.y() + buffer ? bottom : 0u) | (p.x() >= ur.x() - buffer ? right : 0u)
                               | (p.y() >= ur.y() - buffer ? top : 0u) | (p.x() <= ll.x() + buffer ? left : 0u);
        return nearest_side(near, crossed ? crossed : all_sides);
    }

    point2 ll, lr, ur, ul;

private:
    enum : unsigned { bottom = 1, right = 2, top = 4, left = 8, all_sides = 15 };

    line2 nearest_side(const point2& p, unsigned sides) const
    {
        const line2 edges[4] = {{ll, lr}, {lr, ur}, {ur, ul}, {ul, ll}};
        line2 closest;
        float min_dist = FLT_MAX;
        for (unsigned i = 0; i < 4; ++i) {
            if (!(sides & (1u << i)))
                continue;
            const float dist = distance(p, edges[i].first, edges[i].second);
            if (min_dist > dist) {
                min_dist = dist;
                closest = edges[i];
            }
        }
        return closest;
    }
};

#endif
