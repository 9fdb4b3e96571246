#ifndef ROLLANZA_PICTURE_H
#define ROLLANZA_PICTURE_H

// What the window tests look for in a grabbed picture: the table's colours,
// lines, discs and their centres.

#include "image.h"

#include <cmath>
#include <string>
#include <vector>

namespace xh {

const rgb green{0, 178, 0};
const rgb white{255, 255, 255};
const rgb red{255, 0, 0};
const rgb xor_green{255, 77, 255}; // white exclusive-or the table

struct px {
    int x, y;
};

// Window pixel of a table point; the table spans -100 to 100 over 500 pixels.
inline px to_px(float x, float y)
{
    return {static_cast<int>(std::lround((x + 100) * 2.5f)), static_cast<int>(std::lround((100 - y) * 2.5f))};
}

// Whether c shows within a pixel of (x, y): lines two pixels wide fall on
// either side of the ideal one.
inline bool near_colour(const image& img, int x, int y, const rgb& c)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (img.at(x + dx, y + dy) == c)
                return true;
    return false;
}

// Share of 21 points along the middle of the segment a to b where c shows.
inline double line_share(const image& img, px a, px b, const rgb& c)
{
    int hits = 0;
    for (int i = 0; i <= 20; ++i) {
        const double t = 0.15 + 0.7 * i / 20.0;
        hits += near_colour(img, static_cast<int>(std::lround(a.x + t * (b.x - a.x))),
                            static_cast<int>(std::lround(a.y + t * (b.y - a.y))), c);
    }
    return hits / 21.0;
}
inline bool has_line(const image& img, px a, px b, const rgb& c) { return line_share(img, a, b, c) > 0.9; }
inline bool no_line(const image& img, px a, px b, const rgb& c) { return line_share(img, a, b, c) == 0; }

// Pixels of img that differ from ref farther than three pixels from the
// segment a to b: everything a line drawn there leaves alone.
inline long diff_off_line(const image& img, const image& ref, px a, px b)
{
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    long n = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const double t = len2 > 0 ? std::fmin(1.0, std::fmax(0.0, ((x - a.x) * dx + (y - a.y) * dy) / len2)) : 0.0;
            const double ex = x - (a.x + t * dx), ey = y - (a.y + t * dy);
            n += ex * ex + ey * ey > 9.0 && img.at(x, y) != ref.at(x, y);
        }
    return n;
}

inline long count(const image& img, const rgb& c)
{
    long n = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            n += img.at(x, y) == c;
    return n;
}

struct centre {
    double x = -1, y = -1;
};

// Centre of the pixels of colour c, or (-1, -1) when there are none.
inline centre centre_of(const image& img, const rgb& c)
{
    double sx = 0, sy = 0;
    long n = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (img.at(x, y) == c) {
                sx += x;
                sy += y;
                ++n;
            }
    return n ? centre{sx / n, sy / n} : centre{};
}
inline px centroid(const image& img, const rgb& c)
{
    const centre m = centre_of(img, c);
    return {static_cast<int>(m.x), static_cast<int>(m.y)};
}

// Connected areas of colour other than the table's.
int blobs(const image& img);

// Pixels a disc of radius 25 gains or loses between sub-pixel positions.
const long disc_tolerance = 60;

} // namespace xh

#endif
