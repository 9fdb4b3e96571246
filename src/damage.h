#ifndef ROLLANZA_DAMAGE_H
#define ROLLANZA_DAMAGE_H

// What a frame changes on the screen, as boxes of window pixels: for each
// ball that moved, the box that held it and now holds it, or, cut into
// bands of rows, the pixels where its old and new discs differ; and the
// pixels along a line. The discs' and lines' geometry only: what a box
// costs is the presenter's to say. No GL.

#include "geom2.h"
#include "pixel_box.h"
#include "table_view.h"

#include <algorithm>
#include <cmath>

// The pixels a disc of radius r at centre, in table units, can touch in a
// window w by h, which the table's square stretches over (table_view): an
// ellipse's box where the window is not square. The rasterizer lights a
// pixel whose centre lies inside, and the rounding of a float position may
// move an edge by one more; two pixels of margin hold both.
inline pixel_box disc_pixels(const point2& centre, float r, int w, int h)
{
    const table_view v(w, h);
    const int margin = 2;
    return {static_cast<int>(std::floor(v.window_x(centre.x() - r))) - margin,
            static_cast<int>(std::floor(v.window_y(centre.y() - r))) - margin,
            static_cast<int>(std::ceil(v.window_x(centre.x() + r))) + margin,
            static_cast<int>(std::ceil(v.window_y(centre.y() + r))) + margin};
}

// Where a ball drawn at was now stands at now: the box to draw again, empty
// when it has not moved.
inline pixel_box moved_pixels(const point2& was, const point2& now, float r, int w, int h)
{
    if (was.x() == now.x() && was.y() == now.y())
        return {};
    return clip(cover(disc_pixels(was, r, w, h), disc_pixels(now, r, w, h)), w, h);
}

// A ball's disc in window pixels: the ellipse the table's square stretches
// its circle to, centred at cx, cy with half-axes rx, ry.
struct pixel_ellipse {
    float cx = 0.f, cy = 0.f, rx = 0.f, ry = 0.f;
};

inline pixel_ellipse disc_ellipse(const point2& centre, float r, int w, int h)
{
    const table_view v(w, h);
    return {v.window_x(centre.x()), v.window_y(centre.y()), v.window_dx(r), v.window_dy(r)};
}

// Columns lo <= x < hi.
struct pixel_span {
    int lo = 0, hi = 0;
    bool empty() const { return lo >= hi; }
};

// The columns whose pixel centres lie inside the ellipse grown by grow
// pixels on each half-axis (shrunk where grow is negative), on a row whose
// centre lies dy from the ellipse's.
inline pixel_span row_span(const pixel_ellipse& e, float grow, float dy)
{
    const float a = e.rx + grow, b = e.ry + grow;
    if (a <= 0.f || b <= 0.f || std::fabs(dy) >= b)
        return {};
    const float q = dy / b, half = a * std::sqrt(1.f - q * q);
    return {static_cast<int>(std::ceil(e.cx - half - 0.5f)), static_cast<int>(std::floor(e.cx + half - 0.5f)) + 1};
}

// The outline is inscribed in the ellipse, its sides up to a fifth of a
// pixel inside it at 4K, and a rasterizer puts its vertices on a grid of
// a sixteenth of a pixel or finer: a disc lights every pixel centre inside
// the ellipse shrunk by this, and none outside it grown by this.
const float disc_margin = 1.f;

// The columns either disc may light on some row, o, and those it lights on
// every row, i: for a band, the widest of its rows' spans and the narrowest,
// as an ellipse's rows all share its centre.
struct band_spans {
    pixel_span oa, ob, ia, ib;
};

inline band_spans spans_of(const pixel_ellipse& a, const pixel_ellipse& b, int y0, int y1)
{
    const float top = static_cast<float>(y1) - 0.5f, bottom = static_cast<float>(y0) + 0.5f;
    // Rows are widest nearest the centre and narrowest farthest from it.
    const auto near = [&](const pixel_ellipse& e) { return std::clamp(e.cy, bottom, top) - e.cy; };
    const auto far = [&](const pixel_ellipse& e) { return std::max(std::fabs(bottom - e.cy), std::fabs(top - e.cy)); };
    return {row_span(a, disc_margin, near(a)), row_span(b, disc_margin, near(b)), row_span(a, -disc_margin, far(a)),
            row_span(b, -disc_margin, far(b))};
}

// The spans of two bands' rows together.
inline band_spans joined(const band_spans& p, const band_spans& q)
{
    const auto widest = [](const pixel_span& x, const pixel_span& y) {
        return x.empty() ? y : y.empty() ? x : pixel_span{std::min(x.lo, y.lo), std::max(x.hi, y.hi)};
    };
    const auto narrowest = [](const pixel_span& x, const pixel_span& y) {
        return x.empty() || y.empty() ? pixel_span{} : pixel_span{std::max(x.lo, y.lo), std::min(x.hi, y.hi)};
    };
    return {widest(p.oa, q.oa), widest(p.ob, q.ob), narrowest(p.ia, q.ia), narrowest(p.ib, q.ib)};
}

// A band's boxes from its spans.
inline int spans_boxes(const band_spans& sp, int y0, int y1, int w, pixel_box* out)
{
    const pixel_span &oa = sp.oa, &ob = sp.ob;
    const pixel_span both{std::max(sp.ia.lo, sp.ib.lo), std::min(sp.ia.hi, sp.ib.hi)};
    pixel_span s[2];
    int n = 0;
    if (!both.empty()) {
        s[n++] = {std::min(oa.lo, ob.lo), both.lo};
        s[n++] = {both.hi, std::max(oa.hi, ob.hi)};
    } else if (oa.empty() || ob.empty()) {
        s[n++] = oa.empty() ? ob : oa;
    } else if (oa.hi < ob.lo || ob.hi < oa.lo) {
        s[n++] = oa;
        s[n++] = ob;
    } else {
        s[n++] = {std::min(oa.lo, ob.lo), std::max(oa.hi, ob.hi)};
    }
    int boxes = 0;
    for (int i = 0; i < n; ++i) {
        const pixel_box box{std::max(s[i].lo, 0), y0, std::min(s[i].hi, w), y1};
        if (!box.empty())
            out[boxes++] = box;
    }
    return boxes;
}

// Of the ways to cover where a ball moved, the cheapest at box_cost a box
// besides its pixels: its box whole, or bands of rows, cut where they pay:
// short where the discs' edges slant across the rows, as at the ends of a
// crescent, tall where they run along them. A band is 1 to 16 steps high, a
// step 4 rows or a 64th of the box where that is more, the last cut short
// at the box's edge. At most max boxes; returns how many.
inline int moved_boxes(const point2& was, const point2& now, float r, int w, int h, long box_cost, pixel_box* out,
                       int max)
{
    const pixel_box whole = moved_pixels(was, now, r, w, h);
    if (whole.empty() || max < 1)
        return 0;
    out[0] = whole;
    const pixel_ellipse a = disc_ellipse(was, r, w, h), b = disc_ellipse(now, r, w, h);
    // The cheapest bands up to each cut, the cuts step rows apart, and the
    // cut before each.
    const int most = 64, tallest = 16;
    const int step = std::max(4, (whole.height() + most - 1) / most), cuts = (whole.height() + step - 1) / step;
    long best[most + 1];
    int from[most + 1], count[most + 1];
    band_spans step_spans[most];
    const auto row = [&](int cut) { return std::min(whole.y0 + cut * step, whole.y1); };
    for (int c = 0; c < cuts; ++c)
        step_spans[c] = spans_of(a, b, row(c), row(c + 1));
    best[0] = 0;
    count[0] = 0;
    pixel_box two[2];
    for (int j = 1; j <= cuts; ++j) {
        best[j] = -1;
        band_spans band = step_spans[j - 1];
        for (int i = j - 1; i >= std::max(0, j - tallest); --i) {
            if (i < j - 1)
                band = joined(step_spans[i], band);
            const int k = spans_boxes(band, row(i), row(j), w, two);
            long c = best[i] + box_cost * k;
            for (int q = 0; q < k; ++q)
                c += two[q].area();
            if (best[j] < 0 || c < best[j]) {
                best[j] = c;
                from[j] = i;
                count[j] = count[i] + k;
            }
        }
    }
    if (best[cuts] >= whole.area() + box_cost || count[cuts] > max)
        return 1;
    int n = count[cuts];
    for (int j = cuts; j > 0; j = from[j]) {
        band_spans band = step_spans[j - 1];
        for (int i = j - 2; i >= from[j]; --i)
            band = joined(step_spans[i], band);
        const int k = spans_boxes(band, row(from[j]), row(j), w, two);
        n -= k;
        std::copy(two, two + k, out + n);
    }
    return count[cuts];
}

// Where a ball moved, as the boxes to send, at box_cost a box besides its
// pixels. While it moves less than its radius a frame its discs differ by
// two crescents, which bands hold closely, as in every frame of a soft
// shot. Further, the crescents are wide and bands save a small share of the
// box for as many requests: its box alone, as a strong shot starts.
inline int sent_boxes(const point2& was, const point2& now, float r, int w, int h, long box_cost, pixel_box* out,
                      int max)
{
    const float dx = now.x() - was.x(), dy = now.y() - was.y();
    if (dx * dx + dy * dy < r * r)
        return moved_boxes(was, now, r, w, h, box_cost, out, max);
    const pixel_box whole = moved_pixels(was, now, r, w, h);
    if (whole.empty() || max < 1)
        return 0;
    out[0] = whole;
    return 1;
}

// The boxes of window pixels a line two pixels wide from a to b, in table
// units, can touch in a window w by h, written to out: the line cut into
// pieces of at most 48 pixels along its longer axis, or into max pieces
// where that would take more, each piece's box holding it with three pixels
// to spare (its width, and the rounding of its ends), so a long slanting
// line sends its own pixels, not the rectangle it spans. At most max boxes;
// returns how many.
inline int line_boxes(const point2& a, const point2& b, int w, int h, pixel_box* out, int max)
{
    const table_view v(w, h);
    const float ax = v.window_x(a.x()), ay = v.window_y(a.y());
    const float dx = v.window_x(b.x()) - ax, dy = v.window_y(b.y()) - ay;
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
