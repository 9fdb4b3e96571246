// The discs as the renderer lights them: a box scissored to a band of rows
// and drawn with a ball's disc as those rows need it holds the whole disc's
// pixels there, painting the table's colour over the old disc, cut into
// other bands, leaves none of it behind, and a disc moved a little turns
// over no pixel that the boxes between its places leave alone. Run once
// for each of Mesa's software renderers, named by GALLIUM_DRIVER, on a
// private Xvfb.

#include "damage.h"
#include "disc_raster.h"
#include "present.h"
#include "shapes.h"
#include "table.h"
#include "xharness.h"

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

struct window_size {
    int w, h, discs;
};

void PrintTo(const window_size& s, std::ostream* os) { *os << s.w << " by " << s.h << ", " << s.discs << " discs"; }

std::string name(const testing::TestParamInfo<window_size>& i)
{
    return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
}

class Shapes : public testing::TestWithParam<window_size> {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<xh::xserver>(3840, 2160);
        ASSERT_TRUE(server->ok());
        std::string display = server->name();
        char program[] = "shape_tests", option[] = "-display";
        char* argv[] = {program, option, display.data(), nullptr};
        int argc = 3;
        glutInitWindowSize(3840, 2160);
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
        glutCreateWindow("shapes");
        glShadeModel(GL_FLAT);
        glMatrixMode(GL_PROJECTION);
        gluOrtho2D(-table_half, table_half, -table_half, table_half);
        glMatrixMode(GL_MODELVIEW);
    }
    // The toolkit's connection closes before the server goes, which would
    // otherwise end the test as a program whose display went away.
    void SetUp() override
    {
        const char* const renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const char* const asked = std::getenv("GALLIUM_DRIVER");
        // CTest names the renderer; run by hand, the test takes Mesa's choice.
        ASSERT_TRUE(renderer && (!asked || std::strstr(renderer, asked))) << (renderer ? renderer : "no renderer");
        glViewport(0, 0, GetParam().w, GetParam().h);
        glClearColor(0.f, 0.f, 0.f, 1.f);
        cut = exact_edges(renderer) ? disc_cut::caps : disc_cut::levels;
    }

    static void TearDownTestSuite()
    {
        glutExit();
        server.reset();
    }

    static std::unique_ptr<xh::xserver> server;
    // As the program cuts discs on this renderer.
    disc_cut cut = disc_cut::levels;
};
std::unique_ptr<xh::xserver> Shapes::server;

// The box's pixels in the back buffer.
std::vector<GLuint> read(const pixel_box& box)
{
    std::vector<GLuint> pixels(static_cast<std::size_t>(box.area()));
    glReadPixels(box.x0, box.y0, box.width(), box.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The ball's disc on the box's rows, in random bands as frames cut them.
void in_bands(const Ball& b, const pixel_box& box, const table_view& view, disc_cut cut, std::mt19937& random)
{
    glEnable(GL_SCISSOR_TEST);
    for (int y0 = box.y0, y1; y0 < box.y1; y0 = y1) {
        y1 = std::min(box.y1, y0 + 1 + static_cast<int>(random() % 64));
        glScissor(box.x0, y0, box.width(), y1 - y0);
        glBegin(GL_TRIANGLES);
        disc_rows(b, y0, y1, view, cut);
        glEnd();
    }
    glDisable(GL_SCISSOR_TEST);
}

void clear(const pixel_box& box)
{
    glEnable(GL_SCISSOR_TEST);
    glScissor(box.x0, box.y0, box.width(), box.height());
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

// The ball's whole disc drawn over a cleared box, and the box read back.
std::vector<GLuint> whole_disc(const Ball& ball, const pixel_box& box, disc_cut cut)
{
    clear(box);
    glBegin(GL_TRIANGLES);
    disc(ball, cut);
    glEnd();
    return read(box);
}

TEST_P(Shapes, BandsLightWhatTheWholeDiscLightsAndLeaveNothingWhenPaintedOver)
{
    const window_size s = GetParam();
    const table_view view(s.w, s.h);
    const color table(0.f, 0.7f, 0.f);
    std::mt19937 random(1);
    // Balls that never move may lie anywhere, their discs cut by the window's edge.
    std::uniform_real_distribution<float> place(-table_half, table_half);
    int differ = 0, left = 0;
    for (int k = 0; k < s.discs; ++k) {
        const Ball ball(point2(place(random), place(random)), color(1.f, 1.f, 1.f));
        const pixel_box box = clip(disc_pixels(ball.pos(), ball.radius(), s.w, s.h), s.w, s.h);
        const std::vector<GLuint> whole = whole_disc(ball, box, cut);
        clear(box);
        in_bands(ball, box, view, cut, random);
        const std::vector<GLuint> bands = read(box);
        in_bands(Ball(ball.pos(), table), box, view, cut, random);
        const std::vector<GLuint> over = read(box);
        for (std::size_t i = 0; i < whole.size(); ++i) {
            const int x = box.x0 + static_cast<int>(i) % box.width(), y = box.y0 + static_cast<int>(i) / box.width();
            if (bands[i] != whole[i] && ++differ <= 3)
                ADD_FAILURE() << "the bands lit " << std::hex << bands[i] << " at " << std::dec << x << ", " << y
                              << " where the whole disc lit " << std::hex << whole[i] << std::dec << ", ball at "
                              << ball.pos().x() << ", " << ball.pos().y();
            if (over[i] == 0xffffffffu && ++left <= 3)
                ADD_FAILURE() << "the disc painted over left its pixel at " << x << ", " << y << ", ball at "
                              << ball.pos().x() << ", " << ball.pos().y();
        }
    }
    EXPECT_EQ(differ, 0) << "pixels the bands lit otherwise than the whole disc, in " << s.discs << " discs";
    EXPECT_EQ(left, 0) << "pixels left of discs painted over";
}

// A ball that rolls by a fraction of a pixel to a few pixels a frame
// changes only pixels that the boxes between its two places cover, cut as
// finely as they can be: nothing inside the disc, away from its edge,
// turns over as it moves, where no box would paint it again.
TEST_P(Shapes, MovingADiscChangesOnlyWhatItsBoxesCover)
{
    const window_size s = GetParam();
    std::mt19937 random(2);
    std::uniform_real_distribution<float> place(-80.f, 80.f), turn(0.f, 6.2831853f), scale(-3.f, 0.5f);
    int outside = 0, moves = 0;
    for (int k = 0; k < s.discs / 4; ++k) {
        point2 was(place(random), place(random));
        const float angle = turn(random);
        for (int step = 0; step < 4; ++step, ++moves) {
            // 10^-3 to 3 pixels along x.
            const float length = std::pow(10.f, scale(random)) * 2.f * table_half / static_cast<float>(s.w);
            const point2 now(was.x() + length * std::cos(angle), was.y() + length * std::sin(angle));
            const pixel_box both = clip(cover(disc_pixels(was, 10.f, s.w, s.h), disc_pixels(now, 10.f, s.w, s.h)), s.w, s.h);
            std::vector<GLuint> at[2];
            for (int i = 0; i < 2; ++i) {
                clear(both);
                glBegin(GL_TRIANGLES);
                disc(Ball(i ? now : was, color(1.f, 1.f, 1.f)), cut);
                glEnd();
                at[i] = read(both);
            }
            pixel_box boxes[128];
            const int n = moved_boxes(was, now, 10.f, s.w, s.h, 0, boxes, 128);
            for (std::size_t i = 0; i < at[0].size(); ++i) {
                const int x = both.x0 + static_cast<int>(i) % both.width(), y = both.y0 + static_cast<int>(i) / both.width();
                const bool covered = std::any_of(boxes, boxes + n, [&](const pixel_box& b) { return meets(b, {x, y, x + 1, y + 1}); });
                if (at[0][i] != at[1][i] && !covered && ++outside <= 3)
                    ADD_FAILURE() << "the pixel at " << x << ", " << y << " turned over outside the boxes, ball from "
                                  << was.x() << ", " << was.y() << " to " << now.x() << ", " << now.y();
            }
            was = now;
        }
    }
    EXPECT_EQ(outside, 0) << "pixels that turned over outside the boxes, in " << moves << " moves";
}

// The renderer's rule for pixels on an edge: llvmpipe puts vertices on a
// grid of 1/256 of a pixel, which moves an edge by up to 0.003 of a pixel
// (measured: 0.002 at most, in 500 discs at each size); softpipe, in
// floats, shifts the left half of a disc mirrored from its right by under
// 0.0003. A pixel whose centre lies closer than this to the outline may go
// either way; every other pixel is lit if and only if its centre lies
// inside. The smallest caps at the rim lie up to 0.18 of a pixel inside the
// outline at 4K, and a disc's top level spans whole rows.
const double edge_margin = 1.0 / 256;

// A disc drawn whole lights the pixels whose centres its outline encloses,
// as the reference rasterization takes them, at the edges within the
// renderer's margin: a cap, a level or a rim left out of the cut turns
// pixels inside it over, which bands compared with the whole disc never see.
TEST_P(Shapes, DiscsLightWhatTheirOutlineEncloses)
{
    const window_size s = GetParam();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(-table_half, table_half);
    long lit = 0, off = 0;
    for (int k = 0; k < s.discs / 2; ++k) {
        const Ball ball(point2(place(random), place(random)), color(1.f, 1.f, 1.f));
        const pixel_box box = clip(disc_pixels(ball.pos(), ball.radius(), s.w, s.h), s.w, s.h);
        const std::vector<GLuint> drawn = whole_disc(ball, box, cut);
        std::vector<double> xs, ys;
        outline_pixels(ball.pos(), s.w, s.h, xs, ys);
        const std::vector<pixel_span> rows = polygon_rows(xs, ys, s.w, s.h);
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x) {
                const bool inside = !rows[y].empty() && rows[y].lo <= x && x < rows[y].hi;
                const bool on = drawn[static_cast<std::size_t>((y - box.y0) * box.width() + x - box.x0)] == 0xffffffffu;
                lit += inside;
                if (on == inside || outline_distance(xs, ys, x + 0.5, y + 0.5) < edge_margin)
                    continue;
                if (++off <= 3)
                    ADD_FAILURE() << "the pixel at " << x << ", " << y << (on ? " lit" : " left dark") << ", "
                                  << outline_distance(xs, ys, x + 0.5, y + 0.5) << " of a pixel "
                                  << (inside ? "inside" : "outside") << " the outline of the ball at "
                                  << ball.pos().x() << ", " << ball.pos().y();
            }
    }
    EXPECT_EQ(off, 0) << "pixels off the outline's, of " << lit << " inside " << s.discs / 2 << " discs";
}

namespace {
// The bytes a clear of colour c gives on this renderer, a clear of the
// whole window as a whole frame's: llvmpipe clears a scissored box through
// another conversion, which truncates where the whole clear rounds.
xh::rgb cleared(const color& c)
{
    const float* const v = c.get();
    glClearColor(v[0], v[1], v[2], v[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    GLubyte p[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    glClearColor(0.f, 0.f, 0.f, 1.f);
    return {p[0], p[1], p[2]};
}

// The colours the program fills with: the table's, the cue ball's, the
// red ball's and the static balls', which it takes from the unseeded
// rand(), as here from its first seed.
std::vector<color> program_colours()
{
    std::vector<color> colours = {color(0.f, 0.7f, 0.f), color(1.f, 1.f, 1.f), color(1.f, 0.f, 0.f)};
    std::srand(1);
    balls.clear();
    make_static_balls();
    for (const Ball& b : balls)
        colours.push_back(b.fill());
    return colours;
}
} // namespace

// A disc filled with a colour holds, in every pixel inside it, the bytes
// a clear of that colour gives on the same renderer, as the table's clear
// does: the program's colours, and colours between bytes of every kind.
TEST_P(Shapes, DiscsHoldTheColourAClearGives)
{
    const window_size s = GetParam();
    std::vector<color> colours = program_colours();
    std::mt19937 random(4);
    std::uniform_real_distribution<float> channel(0.f, 1.f);
    for (int k = 0; k < 60; ++k)
        colours.emplace_back(channel(random), channel(random), channel(random));
    int wrong = 0;
    for (const color& c : colours) {
        const xh::rgb want = cleared(c);
        const Ball ball(point2(0.f, 0.f), c);
        const pixel_box box = clip(disc_pixels(ball.pos(), ball.radius(), s.w, s.h), s.w, s.h);
        const std::vector<GLuint> drawn = whole_disc(ball, box, cut);
        // Inside by a pixel, clear of the edges.
        const pixel_ellipse e = disc_ellipse(ball.pos(), ball.radius(), s.w, s.h);
        long differ = 0;
        for (int y = box.y0; y < box.y1; ++y) {
            const pixel_span span = row_span(e, -1.f, static_cast<float>(y) + 0.5f - e.cy);
            for (int x = span.lo; x < span.hi; ++x) {
                const GLuint p = drawn[static_cast<std::size_t>((y - box.y0) * box.width() + x - box.x0)];
                differ += xh::rgb{static_cast<int>(p & 0xff), static_cast<int>(p >> 8 & 0xff), static_cast<int>(p >> 16 & 0xff)} != want;
            }
        }
        const float* const v = c.get();
        if (differ > 0 && ++wrong <= 3)
            ADD_FAILURE() << differ << " pixels of the disc filled with " << v[0] << ", " << v[1] << ", " << v[2]
                          << " are not " << xh::str(want) << ", as its clear gives";
    }
    EXPECT_EQ(wrong, 0) << "colours whose discs are not their clears', of " << colours.size();
}

namespace {
// The picture a whole frame paints, by the reference rasterization: the
// table's clear, then the balls' discs in the order the frame draws them,
// each in what its colour's clear gives; and the pixels within the edge
// margin of an outline, which may go either way. Rows from the top.
struct reference_picture {
    int w = 0, h = 0;
    std::vector<xh::rgb> colour;
    std::vector<char> unsure;

    reference_picture(int width, int height, const std::vector<Ball>& in_order, const xh::rgb& table)
        : w(width), h(height), colour(static_cast<std::size_t>(w) * h, table), unsure(colour.size(), 0)
    {
        for (const Ball& b : in_order) {
            const xh::rgb c = cleared(b.fill());
            std::vector<double> xs, ys;
            outline_pixels(b.pos(), w, h, xs, ys);
            const std::vector<pixel_span> rows = polygon_rows(xs, ys, w, h);
            const pixel_box box = clip(disc_pixels(b.pos(), b.radius(), w, h), w, h);
            for (int y = box.y0; y < box.y1; ++y)
                for (int x = box.x0; x < box.x1; ++x) {
                    const std::size_t i = static_cast<std::size_t>(h - 1 - y) * w + x;
                    if (outline_distance(xs, ys, x + 0.5, y + 0.5) < edge_margin) {
                        unsure[i] = 1;
                    } else if (!rows[y].empty() && rows[y].lo <= x && x < rows[y].hi) {
                        colour[i] = c;
                        unsure[i] = 0;
                    }
                }
        }
    }

    // The pixels of the picture that are surely otherwise.
    long off(const xh::image& img) const
    {
        if (img.w != w || img.h != h)
            return static_cast<long>(colour.size());
        long n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w + x;
                n += !unsure[i] && img.at(x, y) != colour[i];
            }
        return n;
    }
};

// A toolkit pixel of a table point in a window w by h, y counted down.
struct toolkit_point {
    int x, y;
};
toolkit_point toolkit_px(float x, float y, int w, int h)
{
    return {static_cast<int>(std::lround((x + table_half) / (2 * table_half) * w)),
            static_cast<int>(std::lround((table_half - y) / (2 * table_half) * h))};
}
} // namespace

// The program itself, on this renderer, in a window of this size: its
// first picture, a whole frame, is the reference picture of its table and
// balls in their colours' clears; and so is the picture once the release's
// frame has painted out, as boxes, a line that crossed the red ball and a
// static ball (a click where nothing moves, after a right drag that drew
// the line from the last left press).
TEST_P(Shapes, TheProgramsBallsAreTheirOutlinesInTheirColours)
{
    const window_size s = GetParam();
    const std::vector<color> colours = program_colours();
    std::vector<Ball> in_order = balls;
    in_order.emplace_back(point2(-50.f, -50.f), colours[1]);
    in_order.emplace_back(point2(0.f, 0.f), colours[2]);
    const reference_picture want(s.w, s.h, in_order, cleared(colours[0]));
    xh::run_options o;
    o.args = {"-geometry", std::to_string(s.w) + "x" + std::to_string(s.h) + "+0+0"};
    xh::app program(*server, xh::program_path(), o);
    ASSERT_TRUE(program.wait_window());
    const auto keep = [&](const xh::image& img, const std::string& what) {
        const std::string path = xh::artifact_dir() + "/Shapes." + std::to_string(s.w) + "x" + std::to_string(s.h)
                                 + "." + (std::getenv("GALLIUM_DRIVER") ? std::getenv("GALLIUM_DRIVER") : "") + "."
                                 + what + ".png";
        xh::save_png(img, path);
        return " [screenshot " + path + "]";
    };
    xh::image last;
    EXPECT_TRUE(program.wait_picture([&](const xh::image& i) { return want.off(i) == 0; }, last))
        << want.off(last) << " pixels of the first picture off the reference" << keep(last, "first");
    // From red's side of the red ball to past static ball 0, which lies
    // up and to the right of it.
    const toolkit_point click = toolkit_px(-30.f, -21.75f, s.w, s.h), end = toolkit_px(95.f, 68.9f, s.w, s.h);
    program.move(click.x, click.y);
    program.press();
    program.release();
    program.move(click.x + 5, click.y);
    program.press(3);
    program.move(end.x, end.y);
    ASSERT_TRUE(program.wait_picture([&](const xh::image& i) { return want.off(i) > 100; }, last)) << "no line";
    program.release(3);
    program.move(click.x, click.y);
    program.press();
    program.release();
    EXPECT_TRUE(program.wait_picture([&](const xh::image& i) { return want.off(i) == 0; }, last))
        << want.off(last) << " pixels off the reference once the release's frame painted out the line"
        << keep(last, "line_painted_out");
}

// The program's own window, a desktop's, a window of no usual shape, and
// 4K, where a disc is largest and its rows most.
INSTANTIATE_TEST_SUITE_P(Windows, Shapes,
                         testing::Values(window_size{500, 500, 3000}, window_size{900, 700, 2000},
                                         window_size{1920, 1080, 2000}, window_size{3840, 2160, 1000}),
                         name);

} // namespace
