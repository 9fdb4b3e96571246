/*
 * Checks the table's plane geometry and its colours against values worked out by hand: vector and
 * point arithmetic, distance to a line, reflection about it, and which side of a box is nearest or
 * crossed. The larger tests walk an array of cases and pass results to small helpers that compare
 * them. The box tests share one constant box and name its sides by an enum that indexes them in
 * order.
 */
#include "color.h"
#include "geom2.h"

#include <gtest/gtest.h>

namespace {

// One rounding of single precision on values of order 100.
constexpr float eps = 1e-4f;

void expect_vec(const vec2& v, float x, float y)
{
    // Coordinates may round, but the third component is compared exactly: it is 0 for a vector and
    // 1 for a point, and sums of such small whole numbers have no rounding.
    EXPECT_NEAR(v.x(), x, eps);
    EXPECT_NEAR(v.y(), y, eps);
    EXPECT_EQ(v.get()[2], 0.f) << "a vector's w";
}

void expect_point(const point2& p, float x, float y)
{
    EXPECT_NEAR(p.x(), x, eps);
    EXPECT_NEAR(p.y(), y, eps);
    EXPECT_EQ(p.get()[2], 1.f) << "a point's w";
}

TEST(Geometry, VectorsAndPointsCombineOnlyMeaningfully)
{
    EXPECT_FLOAT_EQ(vec2(3, 4).length(), 5.f);
    expect_vec(vec2(3, 4).normalized(), 0.6f, 0.8f);
    expect_vec(point2(1, 2) - point2(4, 6), -3, -4);
    expect_point(point2(1, 2) + vec2(-3, -4), -2, -2);
    expect_vec(vec2(1, 2) - vec2(3, 5), -2, -3);
    expect_vec(vec2(2, 4) / 2.f, 1, 2);
    expect_vec(2.f * vec2(1, 1), 2, 2);
    expect_vec(vec2(1, 1) * 2.f, 2, 2);
    EXPECT_FLOAT_EQ(vec2(1, 2).dot(vec2(3, -1)), 1.f);
    expect_vec(vec2(), 0, 0);
    expect_point(point2(), 0, 0);
}

TEST(Geometry, PointPlusDifferenceRoundTrips)
{
    const point2 p(-37.5f, 12.25f);
    const point2 q(99.f, -100.f);
    expect_point(p + (q - p), q.x(), q.y());
}

TEST(Geometry, ColourHasOpaqueAlpha)
{
    const color paint(0.2f, 0.4f, 0.6f);
    const float* c = paint.get();
    EXPECT_FLOAT_EQ(c[0], 0.2f);
    EXPECT_FLOAT_EQ(c[1], 0.4f);
    EXPECT_FLOAT_EQ(c[2], 0.6f);
    EXPECT_FLOAT_EQ(c[3], 1.f);
}

struct distance_case {
    point2 a, b, c;
    float expected;
};

TEST(Geometry, DistanceIsToTheProlongedLineInEitherOrder)
{
    // In the second case the foot of the perpendicular is (10, 0), past the end at x = 1. Measured
    // to the segment, the distance would be about 9.49 instead of 3.
    const distance_case cases[] = {
        {{0, 5}, {-1, 0}, {1, 0}, 5},
        {{10, 3}, {-1, 0}, {1, 0}, 3}, // beyond the segment's end
        {{-95, 95}, {-100, 100}, {-100, -100}, 5},
        {{3, 3}, {0, 0}, {1, 1}, 0},
    };
    for (const distance_case& k : cases) {
        EXPECT_NEAR(distance(k.a, k.b, k.c), k.expected, eps);
        // Swapping the line's points reverses its direction, so a signed distance would fail here.
        EXPECT_NEAR(distance(k.a, k.c, k.b), k.expected, eps);
    }
}

TEST(Geometry, ReflectionKeepsTheAlongPartAndReversesTheAcrossPart)
{
    struct reflection_case {
        vec2 v;
        point2 a, b;
        vec2 expected;
    };
    const reflection_case cases[] = {
        {{1, -1}, {-1, 0}, {1, 0}, {1, 1}},
        {{1, -1}, {1, 0}, {-1, 0}, {1, 1}},
        {{2, 0}, {0, -1}, {0, 1}, {-2, 0}},
        {{0.3f, 0.4f}, {0, 0}, {1, 1}, {0.4f, 0.3f}},
    };
    for (const reflection_case& k : cases) {
        const vec2 r = reflection(k.v, k.a, k.b);
        expect_vec(r, k.expected.x(), k.expected.y());
        // The lines are 2 or about 1.41 long, so a reflection that depended on the line's length
        // would change the vector's.
        EXPECT_NEAR(r.length(), k.v.length(), eps);
    }
}

// The last two arguments are width and height, so the box spans -100 to 100 on both axes.
const bb2 table(-100, -100, 200, 200);

TEST(TableBox, InsideMeansStrictlyWithinTheMargin)
{
    EXPECT_TRUE(table.in({0, 0}, 10));
    EXPECT_FALSE(table.in({-90, 0}, 10));
    EXPECT_TRUE(table.in({-89.5f, 0}, 10));
    EXPECT_FALSE(table.in({0, 95}, 10));
    EXPECT_FALSE(table.in({90, 0}, 10));
    EXPECT_FALSE(table.in({0, -90}, 10));
}

enum side { bottom, right, top, left };

line2 side_of(side s)
{
    // Must stay in the enum's order. Each side starts at the corner where the previous one ends.
    const line2 sides[] = {{table.ll, table.lr}, {table.lr, table.ur}, {table.ur, table.ul}, {table.ul, table.ll}};
    return sides[s];
}

void expect_side(const line2& got, side s)
{
    // Ends are compared in order, so the right side running the wrong way fails.
    const line2 want = side_of(s);
    EXPECT_EQ(got.first.x(), want.first.x());
    EXPECT_EQ(got.first.y(), want.first.y());
    EXPECT_EQ(got.second.x(), want.second.x());
    EXPECT_EQ(got.second.y(), want.second.y());
}

TEST(TableBox, ClosestSideWinsTiesInCounterClockwiseOrder)
{
    const std::pair<point2, side> cases[] = {
        {{0, 0}, bottom},     // all four are 100 away
        {{-95, 95}, top},     // top and left tie
        {{50, -95}, bottom},
        {{95, 0}, right},
        {{-95, 10}, left},
    };
    for (const auto& [p, s] : cases) {
        SCOPED_TRACE(testing::Message() << "(" << p.x() << ", " << p.y() << ")");
        expect_side(table.closest_line(p), s);
    }
}

TEST(TableBox, CrossedSideIsOneTheBallReachedEvenWhenAnotherIsNearer)
{
    struct crossed_case {
        point2 p, near;
        side expected;
    };
    // First case, margin 10: p is 9 from the bottom and 12 from the left, so only the bottom is
    // crossed, although near is 11 from the left and 20 from the bottom.
    const crossed_case cases[] = {
        {{-88, -91}, {-89, -80}, bottom}, // the last good position is nearer the left side
        {{-91, -88}, {-80, -89}, left},
        {{91, 0}, {85, 0}, right},
        {{-91, -91}, {-89, -85}, left},   // both crossed: the nearer of the two
        {{-91, -91}, {-85, -89}, bottom},
        // Exactly on a margin counts as crossing it.
        {{90, 85}, {85, 88}, right},
        {{-90, -85}, {-85, -88}, left},
        {{85, -90}, {88, -85}, bottom},
        {{-85, 90}, {-88, 85}, top},
    };
    for (const crossed_case& k : cases) {
        SCOPED_TRACE(testing::Message() << "(" << k.p.x() << ", " << k.p.y() << ")");
        expect_side(table.crossed_line(k.p, 10, k.near), k.expected);
    }
}

} // namespace
