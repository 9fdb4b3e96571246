// Pictures cut into rectangles of one colour and images: each must put
// back every pixel exactly once, rectangles and images together, in the
// window's bits, for no more bytes than its pixels, and pictures of flat
// colours for their edges only.

#include "flat_runs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const std::uint32_t table = 0xff00b200u, white = 0xffffffffu, red = 0xffff0000u, blue = 0xff3366ccu;
const std::uint32_t planes = 0xffffffu;

// What the exclusive-or line leaves: the pixel's complement, its alpha
// cleared by white's, which the window does not keep.
std::uint32_t xored(std::uint32_t p) { return p ^ white; }

struct picture {
    int w, h;
    std::vector<std::uint32_t> px;
    picture(int w_, int h_, std::uint32_t fill) : w(w_), h(h_), px(static_cast<std::size_t>(w_) * h_, fill) {}
    std::uint32_t& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
    void disc(double cx, double cy, double rx, double ry, std::uint32_t c)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
                if (dx * dx + dy * dy <= 1)
                    at(x, y) = c;
            }
    }
    // Two pixels wide, by exclusive-or, from (x0, y0) to (x1, y1).
    void line(double x0, double y0, double x1, double y1)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double vx = x1 - x0, vy = y1 - y0, t = ((x + 0.5 - x0) * vx + (y + 0.5 - y0) * vy) / (vx * vx + vy * vy);
                const double d = std::abs((x + 0.5 - x0) * vy - (y + 0.5 - y0) * vx) / std::hypot(vx, vy);
                if (t >= 0 && t <= 1 && d < 1)
                    at(x, y) = xored(at(x, y));
            }
    }
};

// What a cut is: rectangles alone; rectangles and images of some rows;
// or, where its rectangles and images would cost more, one image of the
// whole.
enum class form { rects, any, whole_image };

struct cut_case {
    std::string name;
    std::function<picture()> make;
    // The box cut out of the picture: x, y, w, h; w 0 for the whole.
    int bx, by, bw, bh;
    // At most these bytes (0: only the pixels' own bound), and what the
    // cut must be.
    long most_bytes;
    form must;
};

const std::vector<cut_case>& cases()
{
    static const std::vector<cut_case> all = {
        {"flat", [] { return picture(200, 150, table); }, 0, 0, 0, 0, flat_runs::colour_bytes + flat_runs::rect_bytes,
         form::rects},
        {"one_disc",
         [] {
             picture p(200, 200, table);
             p.disc(100, 100, 40, 30, white);
             return p;
         },
         0, 0, 0, 0, 3 * 28 + 3 * 8 * 60 + 8 * 2, form::rects},
        {"discs_touching",
         [] {
             picture p(300, 200, table);
             p.disc(100, 100, 50, 50, white);
             p.disc(200, 100, 50, 50, red);
             return p;
         },
         0, 0, 0, 0, 3 * 28 + 5 * 8 * 100 + 8 * 2, form::rects},
        {"line_over_table",
         [] {
             picture p(120, 120, table);
             p.line(5, 7, 110, 100);
             return p;
         },
         0, 0, 0, 0, 3 * 28 + 3 * 8 * 120, form::rects},
        {"line_over_a_disc",
         [] {
             picture p(160, 160, table);
             p.disc(80, 80, 50, 50, blue);
             p.line(10, 20, 150, 140);
             return p;
         },
         0, 0, 0, 0, 5 * 28 + 7 * 8 * 160, form::rects},
        {"vertical_stripes_one_pixel_wide",
         [] {
             picture p(64, 300, table);
             for (int y = 0; y < p.h; ++y)
                 for (int x = 1; x < p.w; x += 2)
                     p.at(x, y) = white;
             return p;
         },
         0, 0, 0, 0, 2 * 28 + 8 * 64, form::rects},
        {"horizontal_stripes_one_pixel_high",
         [] {
             picture p(300, 64, table);
             for (int y = 1; y < p.h; y += 2)
                 for (int x = 0; x < p.w; ++x)
                     p.at(x, y) = white;
             return p;
         },
         0, 0, 0, 0, 2 * 28 + 8 * 64, form::rects},
        {"noise",
         [] {
             picture p(97, 61, 0);
             std::mt19937 g(7);
             for (std::uint32_t& v : p.px)
                 v = g();
             return p;
         },
         0, 0, 0, 0, flat_runs::image_bytes(97, 61), form::any},
        // A pixel's image costs less than its fill and its colour.
        {"one_by_one", [] { return picture(1, 1, red); }, 0, 0, 0, 0, flat_runs::image_bytes(1, 1), form::any},
        // A box at the window's right and bottom edges, read from a larger
        // picture: its rows lie a whole row of the picture apart.
        {"box_at_the_edge",
         [] {
             picture p(150, 100, table);
             p.disc(140, 95, 20, 20, red);
             return p;
         },
         110, 60, 40, 40, 2 * 28 + 3 * 8 * 40, form::rects},
        // Noise in a few rows of a flat picture: those rows as an image,
        // the rest as rectangles.
        {"noisy_rows_in_a_flat_picture",
         [] {
             picture p(100, 100, table);
             std::mt19937 g(3);
             for (int y = 40; y < 45; ++y)
                 for (int x = 0; x < p.w; ++x)
                     p.at(x, y) = g();
             return p;
         },
         0, 0, 0, 0, 2 * (28 + 8) + flat_runs::image_bytes(100, 5), form::any},
        // Cuts whose every row costs no more as rectangles than as pixels,
        // but whose colours and rectangles together cost more than one
        // image of the whole: stripes a pixel wide and two rows high, 568
        // bytes against 536, and the same turned on their side; columns of
        // a colour each; and noisy rows, images each, between flat ones.
        {"vertical_stripes_two_rows_high",
         [] {
             picture p(64, 2, table);
             for (int y = 0; y < p.h; ++y)
                 for (int x = 1; x < p.w; x += 2)
                     p.at(x, y) = white;
             return p;
         },
         0, 0, 0, 0, flat_runs::image_bytes(64, 2), form::whole_image},
        {"horizontal_stripes_two_pixels_wide",
         [] {
             picture p(2, 64, table);
             for (int y = 1; y < p.h; y += 2)
                 for (int x = 0; x < p.w; ++x)
                     p.at(x, y) = white;
             return p;
         },
         0, 0, 0, 0, flat_runs::image_bytes(2, 64), form::whole_image},
        // The same stripes, two rows of a larger picture read as a box.
        {"stripes_two_rows_high_in_a_larger_picture",
         [] {
             picture p(100, 50, table);
             for (int y = 0; y < p.h; ++y)
                 for (int x = 1; x < p.w; x += 2)
                     p.at(x, y) = red;
             return p;
         },
         10, 20, 64, 2, flat_runs::image_bytes(64, 2), form::whole_image},
        {"columns_of_many_colours",
         [] {
             picture p(40, 4, 0);
             for (int y = 0; y < p.h; ++y)
                 for (int x = 0; x < p.w; ++x)
                     p.at(x, y) = 0x010101u * static_cast<std::uint32_t>(5 * x + 1);
             return p;
         },
         0, 0, 0, 0, flat_runs::image_bytes(40, 4), form::whole_image},
        {"noisy_rows_between_flat_rows",
         [] {
             picture p(4, 20, table);
             std::mt19937 g(5);
             for (int y = 0; y < p.h; y += 2)
                 for (int x = 0; x < p.w; ++x)
                     p.at(x, y) = g();
             return p;
         },
         0, 0, 0, 0, flat_runs::image_bytes(4, 20), form::whole_image},
    };
    return all;
}

void PrintTo(const cut_case& c, std::ostream* os) { *os << c.name; }

class Cut : public testing::TestWithParam<cut_case> {};

TEST_P(Cut, PutsBackEveryPixelOnceForNoMoreThanItsBytes)
{
    const cut_case& c = GetParam();
    picture p = c.make();
    const int bw = c.bw ? c.bw : p.w, bh = c.bw ? c.bh : p.h;
    flat_runs runs;
    runs.cut(&p.at(c.bx, c.by), bw, bh, p.w, planes);

    std::vector<int> times(static_cast<std::size_t>(bw) * bh, 0);
    std::vector<std::uint32_t> got(times.size(), 0);
    std::set<std::uint32_t> colours_done;
    for (std::size_t i = 0; i < runs.rects().size(); ++i) {
        const flat_runs::rect& r = runs.rects()[i];
        // One fill a colour: each colour's rectangles lie together.
        if (i == 0 || r.pixel != runs.rects()[i - 1].pixel) {
            EXPECT_TRUE(colours_done.insert(r.pixel).second) << "colour " << std::hex << r.pixel << " comes twice";
        }
        ASSERT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= bw && r.y + r.h <= bh);
        EXPECT_EQ(r.pixel & ~planes, 0u);
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                ++times[static_cast<std::size_t>(y) * bw + x];
                got[static_cast<std::size_t>(y) * bw + x] = r.pixel;
            }
    }
    for (const flat_runs::rows& i : runs.images()) {
        ASSERT_TRUE(i.y0 >= 0 && i.y0 < i.y1 && i.y1 <= bh);
        for (int y = i.y0; y < i.y1; ++y)
            for (int x = 0; x < bw; ++x) {
                ++times[static_cast<std::size_t>(y) * bw + x];
                got[static_cast<std::size_t>(y) * bw + x] = p.at(c.bx + x, c.by + y) & planes;
            }
    }
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * bw + x;
            ASSERT_EQ(times[k], 1) << "pixel (" << x << ", " << y << ") sent " << times[k] << " times";
            ASSERT_EQ(got[k], p.at(c.bx + x, c.by + y) & planes) << "pixel (" << x << ", " << y << ")";
        }
    // What the requests cost, counted here: a fill a colour, a rectangle
    // each, an image each.
    long sent = flat_runs::colour_bytes * static_cast<long>(colours_done.size())
                + flat_runs::rect_bytes * static_cast<long>(runs.rects().size());
    for (const flat_runs::rows& i : runs.images())
        sent += flat_runs::image_bytes(bw, i.y1 - i.y0);
    EXPECT_EQ(runs.bytes(), sent);
    EXPECT_LE(runs.bytes(), flat_runs::image_bytes(bw, bh));
    if (c.most_bytes) {
        EXPECT_LE(runs.bytes(), c.most_bytes);
    }
    switch (c.must) {
    case form::rects:
        EXPECT_TRUE(runs.images().empty());
        break;
    case form::any:
        break;
    case form::whole_image:
        EXPECT_TRUE(runs.rects().empty()) << runs.rects().size() << " rectangles beside the whole image";
        ASSERT_EQ(runs.images().size(), 1u);
        EXPECT_TRUE(runs.images()[0].y0 == 0 && runs.images()[0].y1 == bh)
            << "rows " << runs.images()[0].y0 << " to " << runs.images()[0].y1 << " of " << bh;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, Cut, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<cut_case>& i) { return i.param.name; });

// A cutter reused for a smaller picture keeps nothing of the larger.
TEST(FlatRuns, ACutForgetsThePictureBefore)
{
    flat_runs runs;
    picture big(50, 50, table);
    big.disc(25, 25, 10, 10, red);
    runs.cut(big.px.data(), 50, 50, 50, planes);
    picture small(3, 2, blue);
    runs.cut(small.px.data(), 3, 2, 3, planes);
    ASSERT_EQ(runs.rects().size(), 1u);
    EXPECT_EQ(runs.rects()[0].pixel, blue & planes);
    EXPECT_EQ(runs.rects()[0].w * runs.rects()[0].h, 6);
    runs.cut(small.px.data(), 0, 2, 3, planes);
    EXPECT_TRUE(runs.rects().empty() && runs.images().empty());
}

} // namespace
