#ifndef ROLLANZA_DISC_RASTER_H
#define ROLLANZA_DISC_RASTER_H

// A reference rasterization of a ball's disc: on each row, the pixels whose
// centres lie inside the outline the program fills, in doubles, with no
// grid. The renderer puts vertices on a grid and rounds its edges; the
// margin around the bands has to cover that, and the window tests check it
// against the renderer itself.

#include "ball.h"
#include "damage.h"

#include <algorithm>
#include <cmath>
#include <vector>

// A convex polygon's lit columns on each of a window's rows, from the
// bottom; its vertices in window pixels.
inline std::vector<pixel_span> polygon_rows(const std::vector<double>& xs, const std::vector<double>& ys, int w, int h)
{
    std::vector<pixel_span> rows(h);
    if (xs.empty())
        return rows;
    const double lowest = *std::min_element(ys.begin(), ys.end()), highest = *std::max_element(ys.begin(), ys.end());
    for (int y = std::max(0, static_cast<int>(std::floor(lowest))); y < std::min(h, static_cast<int>(std::ceil(highest)) + 1); ++y) {
        const double yc = y + 0.5;
        double lo = INFINITY, hi = -INFINITY;
        const std::size_t n = xs.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = (i + 1) % n;
            if ((ys[i] <= yc) == (ys[j] <= yc))
                continue; // the edge does not cross the row's centre line
            const double x = xs[i] + (yc - ys[i]) / (ys[j] - ys[i]) * (xs[j] - xs[i]);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo > hi)
            continue;
        const int a = std::max(0, static_cast<int>(std::ceil(lo - 0.5))), b = std::min(w, static_cast<int>(std::floor(hi - 0.5)) + 1);
        if (a < b)
            rows[y] = {a, b};
    }
    return rows;
}

// A ball's outline in window pixels.
inline void outline_pixels(const point2& centre, int w, int h, std::vector<double>& xs, std::vector<double>& ys)
{
    const double sx = w / 200.0, sy = h / 200.0;
    Ball(centre, color(1.f, 1.f, 1.f)).outline([&](float x, float y) {
        xs.push_back((x + 100.0) * sx);
        ys.push_back((y + 100.0) * sy);
    });
}

// A disc's lit columns on each of a window's rows, from the bottom.
inline std::vector<pixel_span> disc_rows(const point2& centre, int w, int h)
{
    std::vector<double> xs, ys;
    outline_pixels(centre, w, h, xs, ys);
    return polygon_rows(xs, ys, w, h);
}

// How far a point lies from a polygon's outline, in the units of its
// vertices: the nearest of its sides.
inline double outline_distance(const std::vector<double>& xs, const std::vector<double>& ys, double x, double y)
{
    double nearest = INFINITY;
    const std::size_t n = xs.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const double dx = xs[j] - xs[i], dy = ys[j] - ys[i], l2 = dx * dx + dy * dy;
        const double t = l2 > 0 ? std::clamp(((x - xs[i]) * dx + (y - ys[i]) * dy) / l2, 0.0, 1.0) : 0.0;
        nearest = std::min(nearest, std::hypot(x - (xs[i] + t * dx), y - (ys[i] + t * dy)));
    }
    return nearest;
}

inline int overlap(const pixel_span& a, const pixel_span& b)
{
    return std::max(0, std::min(a.hi, b.hi) - std::max(a.lo, b.lo));
}

inline long lit(const std::vector<pixel_span>& rows)
{
    long n = 0;
    for (const pixel_span& s : rows)
        n += s.empty() ? 0 : s.hi - s.lo;
    return n;
}

// The pixels where two discs' rows differ.
inline long changed_pixels(const std::vector<pixel_span>& a, const std::vector<pixel_span>& b)
{
    long n = 0;
    for (std::size_t y = 0; y < a.size(); ++y) {
        const int la = a[y].empty() ? 0 : a[y].hi - a[y].lo, lb = b[y].empty() ? 0 : b[y].hi - b[y].lo;
        n += la + lb - 2 * ((a[y].empty() || b[y].empty()) ? 0 : overlap(a[y], b[y]));
    }
    return n;
}

// The pixels of a disc's rows inside a box.
inline long lit_in(const std::vector<pixel_span>& rows, const pixel_box& box)
{
    long n = 0;
    for (int y = std::max(box.y0, 0); y < std::min(box.y1, static_cast<int>(rows.size())); ++y)
        if (!rows[y].empty())
            n += overlap(rows[y], pixel_span{box.x0, box.x1});
    return n;
}

#endif
