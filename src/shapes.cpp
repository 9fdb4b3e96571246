#include "shapes.h"

#include <GL/gl.h>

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

// The trapezoids between levels j and j + 1 that keep(j) keeps, each as
// two triangles cut along its diagonal.
template <class Keep>
void trapezoids(const disc_levels& l, const Keep& keep)
{
    for (int j = 0; j + 1 < disc_levels::count; ++j) {
        if (!keep(j))
            continue;
        glVertex2f(l.left[j], l.y[j]);
        glVertex2f(l.right[j], l.y[j]);
        glVertex2f(l.right[j + 1], l.y[j + 1]);
        glVertex2f(l.left[j], l.y[j]);
        glVertex2f(l.right[j + 1], l.y[j + 1]);
        glVertex2f(l.left[j + 1], l.y[j + 1]);
    }
}
} // namespace

void disc(const Ball& b)
{
    fill(b.fill());
    trapezoids(levels(b), [](int) { return true; });
}

// A trapezoid lies between its two levels' rows, and lights nothing a pixel
// beyond them, however a renderer rounds where they lie.
void disc_rows(const Ball& b, int y0, int y1, const table_view& view)
{
    const disc_levels l = levels(b);
    const float lo = static_cast<float>(y0) - 1.f, hi = static_cast<float>(y1) + 1.f;
    fill(b.fill());
    trapezoids(l, [&](int j) { return view.window_y(l.y[j + 1]) >= lo && view.window_y(l.y[j]) <= hi; });
}
