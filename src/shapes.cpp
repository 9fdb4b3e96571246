#include "shapes.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

// llvmpipe fills a tile that a triangle covers whole by another conversion
// than the pixels of a tile it covers in part, and a colour between two
// bytes can come out as either; a box cut to other tiles than a whole
// frame's would then give a ball or the table other bytes than the whole
// frame does.
void fill(const color& c)
{
    const float* const v = c.get();
    const auto byte = [](float f) { return static_cast<GLubyte>(std::lround(std::fmin(std::fmax(f, 0.f), 1.f) * 255.0)); };
    glColor4ub(byte(v[0]), byte(v[1]), byte(v[2]), byte(v[3]));
}

namespace {
// A disc as trapezoids between levels of its outline, each level a pair of
// vertices at the same height, in table units. softpipe steps along a
// triangle's edges in floats and restarts the longest where the middle
// vertex splits it, so a side that two triangles share can be found a
// hair apart in each, and a pixel centre between them lit by neither: a
// hole inside the disc that comes and goes as it moves by a fraction of a
// pixel, where no box repaints it. A triangle with a level side has no
// middle vertex to split at; each shares its slanting sides only with the
// other half of its trapezoid, which steps them alike, and the trapezoids
// meet along levels, whose rows both sides split alike.
struct disc_levels {
    static const int count = Ball::turns::count / 2 + 1; // from the bottom up, every 5 degrees
    float y[count], left[count], right[count];
};

// The levels of the outline Ball::outline gives: its right half's
// vertices, from the bottom up, each mirrored to the left at its height.
disc_levels levels(const Ball& b)
{
    const Ball::turns& t = Ball::outline_turns();
    const int quarter = (Ball::turns::count - 1) / 4; // the vertex at the top
    disc_levels l;
    for (int j = 0; j < disc_levels::count; ++j) {
        const int k = (j + 3 * quarter) % (4 * quarter);
        const double half = b.radius() * std::fabs(t.cos[k]);
        l.y[j] = static_cast<float>(b.pos().y() + b.radius() * t.sin[k]);
        l.left[j] = static_cast<float>(b.pos().x() - half);
        l.right[j] = static_cast<float>(b.pos().x() + half);
    }
    return l;
}

// A ball's outline as the trapezoids between its levels, each two
// triangles cut along its diagonal; those that keep(bottom, top) keeps,
// given the window rows of their levels.
template <class Keep>
void trapezoids(const Ball& b, const table_view& view, const Keep& keep)
{
    const disc_levels l = levels(b);
    for (int j = 0; j + 1 < disc_levels::count; ++j) {
        if (!keep(view.window_y(l.y[j]), view.window_y(l.y[j + 1])))
            continue;
        glVertex2f(l.left[j], l.y[j]);
        glVertex2f(l.right[j], l.y[j]);
        glVertex2f(l.right[j + 1], l.y[j + 1]);
        glVertex2f(l.left[j], l.y[j]);
        glVertex2f(l.right[j + 1], l.y[j + 1]);
        glVertex2f(l.left[j + 1], l.y[j + 1]);
    }
}

// The outline's vertices a to b, cut off by the chord from a to b, as
// triangles: the middle one, then the two smaller caps beside it; those
// that keep() keeps.
template <class Keep>
void cap(const float (*v)[2], int a, int b, const Keep& keep)
{
    if (b - a < 2)
        return;
    const int m = (a + b) / 2;
    if (keep(a, m, b)) {
        glVertex2fv(v[a]);
        glVertex2fv(v[m]);
        glVertex2fv(v[b]);
    }
    cap(v, a, m, keep);
    cap(v, m, b, keep);
}

// A ball's outline as triangles: two large ones, then ever smaller caps at
// the rim; those that keep(bottom, top) keeps, given the window rows of
// their lowest and highest vertices.
template <class Keep>
void caps(const Ball& b, const table_view& view, const Keep& keep)
{
    float v[Ball::turns::count][2], wy[Ball::turns::count];
    int n = 0;
    b.outline([&](float x, float y) {
        v[n][0] = x;
        v[n][1] = y;
        wy[n] = view.window_y(y);
        ++n;
    });
    const auto kept = [&](int i, int j, int k) { return keep(std::min({wy[i], wy[j], wy[k]}), std::max({wy[i], wy[j], wy[k]})); };
    const int third = n / 3, two_thirds = 2 * n / 3, last = n - 1;
    const int large[2][3] = {{0, third, two_thirds}, {0, two_thirds, last}};
    for (const auto& t : large)
        if (kept(t[0], t[1], t[2]))
            for (const int corner : t)
                glVertex2fv(v[corner]);
    cap(v, 0, third, kept);
    cap(v, third, two_thirds, kept);
    cap(v, two_thirds, last, kept);
}

// A ball's disc cut as cut says, the triangles keep(bottom, top) keeps.
template <class Keep>
void triangles(const Ball& b, const table_view& view, disc_cut cut, const Keep& keep)
{
    if (cut == disc_cut::caps)
        return caps(b, view, keep);
    trapezoids(b, view, keep);
}
} // namespace

void disc(const Ball& b, disc_cut cut)
{
    fill(b.fill());
    // Every triangle: the view's rows are not asked.
    triangles(b, table_view(1, 1), cut, [](float, float) { return true; });
}

// A triangle lies between its lowest and highest vertices' rows, and lights
// nothing a pixel beyond them, however a renderer rounds where they lie.
void disc_rows(const Ball& b, int y0, int y1, const table_view& view, disc_cut cut)
{
    const float lo = static_cast<float>(y0) - 1.f, hi = static_cast<float>(y1) + 1.f;
    fill(b.fill());
    triangles(b, view, cut, [&](float bottom, float top) { return top >= lo && bottom <= hi; });
}
