#include "shapes.h"
#include "damage.h"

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
// The outline's vertices a to b, cut off by the chord from a to b, as
// triangles: the middle one, then the two smaller caps beside it.
void cap(const float (*v)[2], int a, int b)
{
    if (b - a < 2)
        return;
    const int m = (a + b) / 2;
    glVertex2fv(v[a]);
    glVertex2fv(v[m]);
    glVertex2fv(v[b]);
    cap(v, a, m);
    cap(v, m, b);
}

// A convex outline's n vertices as triangles: two large ones, then ever
// smaller caps at the rim.
void disc_triangles(const float (*v)[2], int n)
{
    const int third = n / 3, two_thirds = 2 * n / 3, last = n - 1;
    for (const int corner : {0, third, two_thirds})
        glVertex2fv(v[corner]);
    for (const int corner : {0, two_thirds, last})
        glVertex2fv(v[corner]);
    cap(v, 0, third);
    cap(v, third, two_thirds);
    cap(v, two_thirds, last);
}
} // namespace

void disc(const Ball& b)
{
    float v[Ball::turns::count][2];
    int n = 0;
    b.outline([&](float x, float y) {
        v[n][0] = x;
        v[n][1] = y;
        ++n;
    });
    fill(b.fill());
    disc_triangles(v, n);
}

// The strip runs from the chord that closes the polygon; on the band's rows
// it has the disc's own sides, the same vertices rounded the same way.
void disc_rows(const Ball& b, int y0, int y1, const table_view& view, bool cuts)
{
    float v[Ball::turns::count][2], wy[Ball::turns::count];
    int n = 0;
    b.outline([&](float x, float y) {
        v[n][0] = x;
        v[n][1] = y;
        wy[n] = view.window_y(y);
        ++n;
    });
    int at[Ball::turns::count];
    const int m = band_outline(wy, n, y0, y1, at);
    if (m < 3)
        return;
    fill(b.fill());
    if (m == n || !cuts)
        return disc_triangles(v, n);
    const float chord = (wy[at[0]] + wy[at[m - 1]]) / 2.f;
    const auto off = [&](int k) { return std::fabs(wy[at[k]] - chord); };
    int i = 0, j = m - 1;
    while (j - i >= 2) {
        glVertex2fv(v[at[i]]);
        if (off(i + 1) <= off(j - 1)) {
            glVertex2fv(v[at[i + 1]]);
            glVertex2fv(v[at[j]]);
            ++i;
        } else {
            glVertex2fv(v[at[j - 1]]);
            glVertex2fv(v[at[j]]);
            --j;
        }
    }
}
