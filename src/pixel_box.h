#ifndef ROLLANZA_PIXEL_BOX_H
#define ROLLANZA_PIXEL_BOX_H

// Boxes of window pixels: what a frame draws again and sends. No GL.

#include <algorithm>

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

#endif
