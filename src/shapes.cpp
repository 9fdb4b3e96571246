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

// A convex outline's n vertices as triangles: two large ones, then ever
// smaller caps at the rim; those that keep() keeps. A polygon is drawn as a
// fan of slivers that each reach across the disc, and a software renderer
// pays for the area around each sliver as well as for its pixels; these
// fill the same outline for a fraction of it. Whichever are kept, each is
// the same triangle, which lights the same pixels.
template <class Keep>
void disc_triangles(const float (*v)[2], int n, const Keep& keep)
{
    const int third = n / 3, two_thirds = 2 * n / 3, last = n - 1;
    const int large[2][3] = {{0, third, two_thirds}, {0, two_thirds, last}};
    for (const auto& t : large)
        if (keep(t[0], t[1], t[2]))
            for (const int corner : t)
                glVertex2fv(v[corner]);
    cap(v, 0, third, keep);
    cap(v, third, two_thirds, keep);
    cap(v, two_thirds, last, keep);
}

// The outline of a ball's disc, in table units.
int outline(const Ball& b, float (*v)[2])
{
    int n = 0;
    b.outline([&](float x, float y) {
        v[n][0] = x;
        v[n][1] = y;
        ++n;
    });
    return n;
}
} // namespace

void disc(const Ball& b)
{
    float v[Ball::turns::count][2];
    const int n = outline(b, v);
    fill(b.fill());
    disc_triangles(v, n, [](int, int, int) { return true; });
}

// A triangle lies between its vertices' lowest and highest rows, and lights
// nothing a pixel beyond them, however a renderer rounds where they lie.
void disc_rows(const Ball& b, int y0, int y1, const table_view& view)
{
    float v[Ball::turns::count][2], wy[Ball::turns::count];
    const int n = outline(b, v);
    for (int i = 0; i < n; ++i)
        wy[i] = view.window_y(v[i][1]);
    const float lo = static_cast<float>(y0) - 1.f, hi = static_cast<float>(y1) + 1.f;
    fill(b.fill());
    disc_triangles(v, n, [&](int i, int j, int k) {
        return std::max({wy[i], wy[j], wy[k]}) >= lo && std::min({wy[i], wy[j], wy[k]}) <= hi;
    });
}
