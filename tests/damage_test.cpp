#include "ball.h"
#include "damage.h"

#include <gtest/gtest.h>

namespace {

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

} // namespace
