// The one transform between table units and window pixels: its round trip
// both ways, the table's corners at the window's, and the three ways y is
// counted (the table's and GL's up, the toolkit's down), in windows of
// every shape.

#include "table_view.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace {

struct window_size {
    int w, h;
};

// Square, the smallest, wide, thin and tall, odd sizes whose scale is no
// exact float, and 4K.
const window_size sizes[] = {{500, 500}, {1, 1}, {1920, 1080}, {1000, 37}, {3, 7}, {37, 1000}, {3840, 2160}};

// A round trip rounds six times, each within half a unit in the last
// place of a value of at most 200 units, or of the window's size.
const float table_bound = 3.f * 200.f * FLT_EPSILON;
float window_bound(int size) { return 3.f * FLT_EPSILON * static_cast<float>(size); }

TEST(TableView, TableCornersAreTheWindowCorners)
{
    for (const window_size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const table_view v(s.w, s.h);
        const point2 bottom_left = v.to_window(point2(-table_half, -table_half));
        EXPECT_EQ(bottom_left.x(), 0.f);
        EXPECT_EQ(bottom_left.y(), 0.f);
        const point2 top_right = v.to_window(point2(table_half, table_half));
        EXPECT_NEAR(top_right.x(), s.w, window_bound(s.w));
        EXPECT_NEAR(top_right.y(), s.h, window_bound(s.h));
        const point2 middle = v.to_window(point2(0.f, 0.f));
        EXPECT_NEAR(middle.x(), s.w / 2.f, window_bound(s.w));
        EXPECT_NEAR(middle.y(), s.h / 2.f, window_bound(s.h));
        // Back, a pixel's count divided by the window's own size is exact
        // at the corners.
        EXPECT_EQ(v.to_table(point2(0.f, 0.f)).x(), -table_half);
        EXPECT_EQ(v.to_table(point2(0.f, 0.f)).y(), -table_half);
        EXPECT_EQ(v.to_table(point2(static_cast<float>(s.w), static_cast<float>(s.h))).x(), table_half);
        EXPECT_EQ(v.to_table(point2(static_cast<float>(s.w), static_cast<float>(s.h))).y(), table_half);
    }
}

TEST(TableView, RoundTripsBothWays)
{
    for (const window_size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const table_view v(s.w, s.h);
        for (float x = -table_half; x <= table_half; x += 3.7f)
            for (float y = -table_half; y <= table_half; y += 5.3f) {
                const point2 back = v.to_table(v.to_window(point2(x, y)));
                EXPECT_NEAR(back.x(), x, table_bound);
                EXPECT_NEAR(back.y(), y, table_bound);
            }
        for (int i = 0; i <= 20; ++i) {
            // Pixels across the window, and past its edges, as a drag that
            // leaves the window reports them.
            const point2 p(static_cast<float>(s.w) * (i - 5) / 10.f, static_cast<float>(s.h) * (15 - i) / 10.f);
            const point2 back = v.to_window(v.to_table(p));
            EXPECT_NEAR(back.x(), p.x(), 3.f * window_bound(s.w));
            EXPECT_NEAR(back.y(), p.y(), 3.f * window_bound(s.h));
        }
    }
}

// A length is a difference of places, and a window that is not square
// stretches a disc into an ellipse whose axes keep the window's shape.
TEST(TableView, LengthsStretchWithTheWindow)
{
    for (const window_size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const table_view v(s.w, s.h);
        EXPECT_NEAR(v.window_dx(10.f), v.window_x(-40.f) - v.window_x(-50.f), window_bound(s.w));
        EXPECT_NEAR(v.window_dy(10.f), v.window_y(-40.f) - v.window_y(-50.f), window_bound(s.h));
        EXPECT_NEAR(v.window_dx(2.f * table_half), s.w, window_bound(s.w));
        EXPECT_NEAR(v.window_dy(2.f * table_half), s.h, window_bound(s.h));
    }
}

// The toolkit counts y down from the window's top, GL and the table up from
// its bottom: the toolkit's top row is the table's top, and a toolkit
// pixel's point is its top-left corner, so the GL row just below it is the
// same pixel.
TEST(TableView, ToolkitRowsCountDownAndTheTableUp)
{
    for (const window_size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const table_view v(s.w, s.h);
        const point2 top_left = v.from_toolkit(0, 0);
        EXPECT_EQ(top_left.x(), 0.f);
        EXPECT_EQ(top_left.y(), static_cast<float>(s.h));
        EXPECT_EQ(v.to_table(top_left).x(), -table_half);
        EXPECT_EQ(v.to_table(top_left).y(), table_half) << "the toolkit's top is the table's";
        EXPECT_EQ(v.to_table(v.from_toolkit(s.w, s.h)).y(), -table_half) << "its bottom edge, the table's";
        for (int row = 0; row < s.h; row += 1 + s.h / 5) {
            const point2 p = v.from_toolkit(s.w - 1, row);
            EXPECT_EQ(p.x(), static_cast<float>(s.w - 1)) << "x is counted alike";
            EXPECT_EQ(static_cast<int>(p.y() - 0.5f), s.h - 1 - row) << "toolkit row " << row;
            EXPECT_GT(v.to_table(p).y(), v.to_table(v.from_toolkit(s.w - 1, row + 1)).y())
                << "down the toolkit's rows is down the table";
        }
        EXPECT_LT(v.window_y(-50.f), v.window_y(50.f)) << "up the table is up GL's rows";
    }
}

} // namespace
