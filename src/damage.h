#ifndef ROLLANZA_DAMAGE_H
#define ROLLANZA_DAMAGE_H

// What a frame of rolling balls changes on the screen: for each ball that
// moved, the box of window pixels that held it and now holds it. No GL.

#include "geom2.h"

#include <algorithm>
#include <cmath>

// Window pixels x0 <= x < x1, y0 <= y < y1, counted as GL counts them: from
// the bottom-left corner, y up.
struct pixel_box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    long area() const { return empty() ? 0 : static_cast<long>(width()) * height(); }
};

// The least box that holds both.
inline pixel_box cover(const pixel_box& a, const pixel_box& b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The part of b inside a window w by h.
inline pixel_box clip(const pixel_box& b, int w, int h)
{
    return {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, w), std::min(b.y1, h)};
}

// The pixels a disc of radius r at centre, in table units, can touch in a
// window w by h, over which the table's -100 to 100 spans both ways: an
// ellipse's box where the window is not square. The rasterizer lights a
// pixel whose centre lies inside, and the rounding of a float position may
// move an edge by one more; two pixels of margin hold both.
inline pixel_box disc_pixels(const point2& centre, float r, int w, int h)
{
    const float sx = static_cast<float>(w) / 200.f, sy = static_cast<float>(h) / 200.f;
    const int margin = 2;
    return {static_cast<int>(std::floor((centre.x() - r + 100.f) * sx)) - margin,
            static_cast<int>(std::floor((centre.y() - r + 100.f) * sy)) - margin,
            static_cast<int>(std::ceil((centre.x() + r + 100.f) * sx)) + margin,
            static_cast<int>(std::ceil((centre.y() + r + 100.f) * sy)) + margin};
}

// Where a ball drawn at was now stands at now: the box to draw again, empty
// when it has not moved.
inline pixel_box moved_pixels(const point2& was, const point2& now, float r, int w, int h)
{
    if (was.x() == now.x() && was.y() == now.y())
        return {};
    return clip(cover(disc_pixels(was, r, w, h), disc_pixels(now, r, w, h)), w, h);
}

#endif
