#include "ball.h"
#include "damage.h"
#include "disc_raster.h"
#include "present.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Bands of a fixed height across the box of a ball drawn at was and now
// at now, each holding the boxes of where the two discs differ on its rows,
// as the program's cuts hold them; none for a ball that did not move. At
// most max boxes: returns how many, or -1 where they would be more.
int band_pixels(const point2& was, const point2& now, float r, int w, int h, int band, pixel_box* out, int max)
{
    const pixel_box box = moved_pixels(was, now, r, w, h);
    if (box.empty())
        return 0;
    const pixel_ellipse a = disc_ellipse(was, r, w, h), b = disc_ellipse(now, r, w, h);
    pixel_box two[2];
    int n = 0;
    for (int y = box.y0; y < box.y1; y += band) {
        const int y1 = std::min(y + band, box.y1);
        const int k = spans_boxes(spans_of(a, b, y, y1), y, y1, w, two);
        if (n + k > max)
            return -1;
        for (int i = 0; i < k; ++i)
            out[n++] = two[i];
    }
    return n;
}

struct window_size {
    int w, h;
};

// Every pixel the rasterizer can light for a ball lies in its box: the box
// holds the outline's vertices, in pixels, with a pixel to spare, in windows
// of every shape, for balls anywhere on the table.
TEST(Damage, DiscBoxHoldsTheOutlineInEveryWindowShape)
{
    const window_size sizes[] = {{500, 500}, {900, 700}, {3840, 2160}, {1, 1}, {1000, 37}};
    const point2 centres[] = {{-50.f, -50.f}, {0.f, 0.f}, {89.9f, -89.9f}, {-89.99f, 89.99f}, {12.345f, 67.891f}};
    for (const window_size& s : sizes)
        for (const point2& c : centres) {
            const pixel_box b = disc_pixels(c, 10.f, s.w, s.h);
            const float sx = s.w / 200.f, sy = s.h / 200.f;
            Ball(c, color(1.f, 1.f, 1.f)).outline([&](float x, float y) {
                const float px = (x + 100.f) * sx, py = (y + 100.f) * sy;
                EXPECT_GE(px - 1.f, b.x0) << s.w << "x" << s.h;
                EXPECT_LE(px + 1.f, b.x1) << s.w << "x" << s.h;
                EXPECT_GE(py - 1.f, b.y0) << s.w << "x" << s.h;
                EXPECT_LE(py + 1.f, b.y1) << s.w << "x" << s.h;
            });
        }
}

TEST(Damage, MovedBallsBoxCoversBothPlacesWithinTheWindow)
{
    const point2 was(-50.f, -50.f), now(-20.f, -60.f);
    const pixel_box b = moved_pixels(was, now, 10.f, 900, 700);
    for (const point2& p : {was, now}) {
        const pixel_box d = disc_pixels(p, 10.f, 900, 700);
        EXPECT_LE(b.x0, d.x0);
        EXPECT_LE(b.y0, d.y0);
        EXPECT_GE(b.x1, d.x1);
        EXPECT_GE(b.y1, d.y1);
    }
    EXPECT_TRUE(moved_pixels(was, was, 10.f, 900, 700).empty()) << "a ball that did not move";
    // At the table's edge the margin would reach past the window.
    const pixel_box edge = moved_pixels(point2(-90.f, -90.f), point2(-89.f, -90.f), 10.f, 500, 500);
    EXPECT_EQ(edge.x0, 0);
    EXPECT_EQ(edge.y0, 0);
    EXPECT_EQ(clip(pixel_box{-5, -5, 3, 2}, 500, 500).area(), 6);
    EXPECT_EQ(clip(pixel_box{600, 0, 700, 10}, 500, 500).area(), 0);
}

// A ball against the right side or the top reaches the window's last column
// and top row: its box must hold them, or it leaves itself behind there.
TEST(Damage, BoxReachesTheWindowsLastColumnAndTopRow)
{
    for (const window_size& s : {window_size{500, 500}, window_size{901, 333}}) {
        const pixel_box right = moved_pixels(point2(89.f, 0.f), point2(90.f, 0.f), 10.f, s.w, s.h);
        EXPECT_EQ(right.x1, s.w) << s.w << "x" << s.h;
        const pixel_box top = moved_pixels(point2(0.f, 89.f), point2(0.f, 90.f), 10.f, s.w, s.h);
        EXPECT_EQ(top.y1, s.h) << s.w << "x" << s.h;
    }
}

// Where a ball moved, the bands hold every pixel its old and new discs
// light differently, at most two boxes a band, inside the window, and for a
// ball that moved a little far fewer pixels than its box. Each case is
// tried at many sub-pixel offsets, so the discs' edges fall everywhere
// between pixel centres, and with bands of every height.
TEST(Damage, BandsHoldEveryChangedPixel)
{
    struct band_case {
        const char* name;
        point2 was;
        vec2 moved;
        int w, h;
        double most; // of the box's area the finest bands may send; 0 for no bound
    } cases[] = {
        {"a ball standing still", {-50.f, -50.f}, {0.f, 0.f}, 500, 500, 0},
        {"less than a band, at 4K", {-50.f, -50.f}, {0.4f, 0.3f}, 3840, 2160, 0.25},
        {"less than a band, at 500 by 500", {12.f, -30.f}, {-0.7f, 0.5f}, 500, 500, 0.5},
        {"straight up, at 1080p", {0.f, 0.f}, {0.f, 1.5f}, 1920, 1080, 0.4},
        {"further than its own size", {-40.f, 20.f}, {23.f, -21.f}, 1920, 1080, 0},
        {"past the window's left and bottom edges", {-89.5f, -89.8f}, {-0.3f, 0.2f}, 900, 700, 0},
        {"to the window's right and top edges", {89.2f, 89.5f}, {0.6f, 0.4f}, 901, 333, 0},
        {"in a window far from square", {10.f, 0.f}, {1.2f, -0.9f}, 1000, 37, 0},
        {"in a window one pixel wide", {0.f, 0.f}, {0.f, 2.f}, 1, 400, 0},
    };
    for (const band_case& c : cases)
        for (int k = 0; k < 40; ++k) {
            // Offsets of about a tenth of a pixel, never twice alike.
            const vec2 jitter(k * 0.0173f * 200.f / c.w, k * 0.0291f * 200.f / c.h);
            const point2 was = c.was + jitter, now = c.was + jitter + c.moved;
            const auto before = disc_rows(was, c.w, c.h), after = disc_rows(now, c.w, c.h);
            const pixel_box box = clip(cover(disc_pixels(was, 10.f, c.w, c.h), disc_pixels(now, 10.f, c.w, c.h)), c.w, c.h);
            // No disc lights a pixel outside the boxes that hold both.
            EXPECT_EQ(lit(before) + lit(after), lit_in(before, box) + lit_in(after, box)) << c.name;
            // The boxes lie in the window and hold every pixel that changed; their area.
            const auto holds = [&](const pixel_box* out, int n, const std::string& what) {
                long area = 0;
                for (int i = 0; i < n; ++i) {
                    EXPECT_TRUE(!out[i].empty() && out[i].x0 >= 0 && out[i].y0 >= 0 && out[i].x1 <= c.w && out[i].y1 <= c.h)
                        << c.name;
                    area += out[i].area();
                }
                for (int y = box.y0; y < box.y1; ++y)
                    for (int x = box.x0; x < box.x1; ++x) {
                        const auto in = [&](const pixel_span& s) { return x >= s.lo && x < s.hi; };
                        if (in(before[y]) == in(after[y]))
                            continue;
                        bool held = false;
                        for (int i = 0; i < n && !held; ++i)
                            held = x >= out[i].x0 && x < out[i].x1 && y >= out[i].y0 && y < out[i].y1;
                        EXPECT_TRUE(held) << c.name << ": pixel " << x << "," << y << " changed outside " << what
                                          << ", offset " << k;
                        if (!held)
                            return -1L;
                    }
                return area;
            };
            pixel_box out[4096];
            for (const int band : {1, 3, 8, 16, 64, 4096}) {
                const int n = band_pixels(was, now, 10.f, c.w, c.h, band, out, 4096);
                ASSERT_GE(n, 0) << c.name;
                ASSERT_LE(n, 2 * ((box.height() + band - 1) / band)) << c.name << ", bands of " << band;
                const long area = holds(out, n, "bands of " + std::to_string(band));
                ASSERT_GE(area, 0);
                if (c.most > 0 && band == 8) {
                    EXPECT_LT(area, c.most * box.area()) << c.name;
                }
            }
            // Bands cut where they pay, at what a box costs each renderer and more.
            for (const long cost : {0L, 150L, 450L, 3000L, 100000L}) {
                const int n = moved_boxes(was, now, 10.f, c.w, c.h, cost, out, 128);
                ASSERT_GE(holds(out, n, "bands cut for a box of " + std::to_string(cost)), 0);
            }
            if (c.moved.x() == 0.f && c.moved.y() == 0.f) {
                pixel_box none[1];
                EXPECT_EQ(band_pixels(was, now, 10.f, c.w, c.h, 16, none, 1), 0) << "a still ball sends nothing";
            }
        }
}

// The choice between a ball's box and its bands follows what a box costs:
// free boxes give the fewest pixels, dear ones the box alone; a ball that
// did not move sends nothing; and never more boxes than there is room for.
TEST(Damage, BandsOnlyWherePixelsOutweighBoxes)
{
    const point2 was(-50.f, -50.f), now(-49.8f, -49.7f);
    const pixel_box whole = moved_pixels(was, now, 10.f, 3840, 2160);
    pixel_box out[128];
    const auto area = [&](int n) {
        long a = 0;
        for (int i = 0; i < n; ++i)
            a += out[i].area();
        return a;
    };
    const int cheap = moved_boxes(was, now, 10.f, 3840, 2160, 0, out, 128);
    EXPECT_GT(cheap, 8);
    EXPECT_LT(area(cheap), whole.area() / 4);
    const int dear = moved_boxes(was, now, 10.f, 3840, 2160, 1000000, out, 64);
    ASSERT_EQ(dear, 1);
    EXPECT_EQ(out[0].area(), whole.area());
    // In a small window a box of draws outweighs the pixels its bands save.
    ASSERT_EQ(moved_boxes(was, now, 10.f, 500, 500, 5000, out, 64), 1);
    EXPECT_EQ(moved_boxes(was, was, 10.f, 3840, 2160, 0, out, 64), 0);
    EXPECT_LE(moved_boxes(was, now, 10.f, 3840, 2160, 0, out, 5), 5);
}

// Softpipe pays dearly for a pixel painted and llvmpipe for a draw: a slow
// ball in a desktop-sized window is painted as its bands on softpipe and as
// its box on llvmpipe, which paints bands only at 4K. A renderer the program
// does not know is taken as dear a box as llvmpipe; a box put through the
// program's own read-back costs the same whatever the renderer, less than
// one Mesa copies, and less again where its pixels cross the connection.
TEST(Damage, BoxCostsFollowTheRenderer)
{
    const box_costs soft = box_costs_for("softpipe"), llvm = box_costs_for("llvmpipe (LLVM 15.0.7, 256 bits)");
    EXPECT_LT(soft.drawn, llvm.drawn);
    EXPECT_LT(soft.copied, llvm.copied);
    for (const char* other : {"a GPU", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(box_costs_for(other).drawn, llvm.drawn) << (other ? other : "no name");
        EXPECT_EQ(box_costs_for(other).copied, llvm.copied) << (other ? other : "no name");
    }
    EXPECT_EQ(soft.put_shared, llvm.put_shared);
    EXPECT_EQ(soft.put_over_connection, llvm.put_over_connection);
    EXPECT_LT(soft.put_shared, soft.copied);
    EXPECT_LT(soft.put_over_connection, soft.put_shared);
    // A ball of a 1920 by 1080 window, 192 by 108 pixels, moving a pixel or two.
    const point2 was(-50.f, -50.f), now(-49.7f, -49.61f);
    pixel_box out[128];
    EXPECT_GT(moved_boxes(was, now, 10.f, 1920, 1080, soft.drawn, out, 128), 1) << "softpipe paints bands";
    EXPECT_EQ(moved_boxes(was, now, 10.f, 1920, 1080, llvm.drawn, out, 128), 1) << "llvmpipe paints the box";
    EXPECT_GT(moved_boxes(was, now, 10.f, 3840, 2160, llvm.drawn, out, 128), 1) << "llvmpipe at 4K paints bands";
}

// Only llvmpipe is known to decide pixels by exact edges.
TEST(Damage, OnlyLlvmpipeHasExactEdges)
{
    EXPECT_TRUE(exact_edges("llvmpipe (LLVM 15.0.7, 256 bits)"));
    for (const char* other : {"softpipe", "a GPU", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(exact_edges(other)) << (other ? other : "no name");
}

// A ball sends its bands while it moves less than its radius a frame, and
// its box alone from there, however cheap a box.
TEST(Damage, SendsBandsOnlyWhileTheDiscsOverlapByMoreThanARadius)
{
    const point2 was(-50.f, -50.f);
    pixel_box out[128];
    const struct {
        point2 now;
        bool bands;
    } cases[] = {{{-49.8f, -49.7f}, true}, {{-50.f, -40.1f}, true}, {{-50.f, -40.f}, false},
                 {{-42.f, -44.f}, false}, {{-20.f, -50.f}, false}};
    for (const auto& c : cases) {
        const int n = sent_boxes(was, c.now, 10.f, 3840, 2160, 0, out, 128);
        EXPECT_EQ(n > 1, c.bands) << c.now.x() << ", " << c.now.y();
        if (!c.bands) {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(out[0].area(), moved_pixels(was, c.now, 10.f, 3840, 2160).area());
        }
    }
    EXPECT_EQ(sent_boxes(was, was, 10.f, 3840, 2160, 0, out, 128), 0);
}

// Every pixel a line two pixels wide can light lies in one of its boxes,
// and a long slanting line sends far less than the rectangle it spans.
TEST(Damage, LineBoxesHoldTheLineAndLittleElse)
{
    struct line_case {
        point2 a, b;
        int w, h;
    } cases[] = {
        {{-60.f, 60.f}, {60.f, -60.f}, 500, 500},  {{-60.f, 60.f}, {-60.f, 60.f}, 500, 500},
        {{-99.f, -99.f}, {99.f, 99.f}, 900, 700},  {{10.f, -80.f}, {12.f, 95.f}, 3840, 2160},
        {{-150.f, 0.f}, {40.f, 300.f}, 500, 500}, // an end past the window, from a pointer outside it
    };
    for (const line_case& c : cases) {
        pixel_box boxes[16];
        const int n = line_boxes(c.a, c.b, c.w, c.h, boxes, 16);
        ASSERT_LE(n, 16);
        const float sx = c.w / 200.f, sy = c.h / 200.f;
        long area = 0;
        for (int i = 0; i < n; ++i)
            area += boxes[i].area();
        for (int k = 0; k <= 400; ++k) {
            const float t = k / 400.f;
            const float x = ((c.a.x() + (c.b.x() - c.a.x()) * t) + 100.f) * sx;
            const float y = ((c.a.y() + (c.b.y() - c.a.y()) * t) + 100.f) * sy;
            // The pixels within a line's half width and a pixel of rounding.
            for (const float dx : {-2.f, 0.f, 2.f})
                for (const float dy : {-2.f, 0.f, 2.f}) {
                    const int px = static_cast<int>(std::floor(x + dx)), py = static_cast<int>(std::floor(y + dy));
                    if (px < 0 || py < 0 || px >= c.w || py >= c.h)
                        continue;
                    bool held = false;
                    for (int i = 0; i < n; ++i)
                        held = held || (px >= boxes[i].x0 && px < boxes[i].x1 && py >= boxes[i].y0 && py < boxes[i].y1);
                    EXPECT_TRUE(held) << "pixel " << px << "," << py << " of a line in " << c.w << "x" << c.h;
                }
        }
        const pixel_box span = clip(cover(disc_pixels(c.a, 0.f, c.w, c.h), disc_pixels(c.b, 0.f, c.w, c.h)), c.w, c.h);
        if (span.width() > 200 && span.height() > 200) {
            EXPECT_LT(area, span.area() / 4) << "a slanting line's boxes";
        }
    }
    pixel_box none[1];
    EXPECT_EQ(line_boxes(point2(0.f, 0.f), point2(NAN, 0.f), 500, 500, none, 1), 0) << "no direction, no box";
}

} // namespace
