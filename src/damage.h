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

// Whether two boxes share a pixel.
inline bool meets(const pixel_box& a, const pixel_box& b)
{
    return !a.empty() && !b.empty() && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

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

// The boxes of window pixels a line two pixels wide from a to b, in table
// units, can touch in a window w by h, written to out: the line cut into
// pieces of at most 48 pixels along its longer axis, each piece's box
// holding it with three pixels to spare (its width, and the rounding of
// its ends), so a long slanting line sends its own pixels, not the
// rectangle it spans. At most max boxes; returns how many.
inline int line_boxes(const point2& a, const point2& b, int w, int h, pixel_box* out, int max)
{
    const float sx = static_cast<float>(w) / 200.f, sy = static_cast<float>(h) / 200.f;
    const float ax = (a.x() + 100.f) * sx, ay = (a.y() + 100.f) * sy;
    const float dx = (b.x() + 100.f) * sx - ax, dy = (b.y() + 100.f) * sy - ay;
    const float along = std::max(std::fabs(dx), std::fabs(dy));
    if (!std::isfinite(along) || max < 1)
        return 0;
    const int pieces = std::clamp(static_cast<int>(std::ceil(along / 48.f)), 1, max);
    const int margin = 3;
    int n = 0;
    for (int i = 0; i < pieces; ++i) {
        const float t0 = static_cast<float>(i) / pieces, t1 = static_cast<float>(i + 1) / pieces;
        const float x0 = ax + dx * t0, x1 = ax + dx * t1, y0 = ay + dy * t0, y1 = ay + dy * t1;
        const pixel_box piece = clip({static_cast<int>(std::floor(std::min(x0, x1))) - margin,
                                      static_cast<int>(std::floor(std::min(y0, y1))) - margin,
                                      static_cast<int>(std::ceil(std::max(x0, x1))) + margin,
                                      static_cast<int>(std::ceil(std::max(y0, y1))) + margin},
                                     w, h);
        if (!piece.empty())
            out[n++] = piece;
    }
    return n;
}

#endif
