// The discs as the renderer lights them: a box scissored to a band of rows
// and drawn with a ball's disc as those rows need it holds the whole disc's
// pixels there, painting the table's colour over the old disc, cut into
// other bands, leaves none of it behind, and a disc moved a little turns
// over no pixel that the boxes between its places leave alone. Run once
// for each of Mesa's software renderers, named by GALLIUM_DRIVER, on a
// private Xvfb.

#include "damage.h"
#include "present.h"
#include "shapes.h"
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
        clear(box);
        glBegin(GL_TRIANGLES);
        disc(ball, cut);
        glEnd();
        const std::vector<GLuint> whole = read(box);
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

// The program's own window, a desktop's, a window of no usual shape, and
// 4K, where a disc is largest and its rows most.
INSTANTIATE_TEST_SUITE_P(Windows, Shapes,
                         testing::Values(window_size{500, 500, 3000}, window_size{900, 700, 2000},
                                         window_size{1920, 1080, 2000}, window_size{3840, 2160, 1000}),
                         name);

} // namespace
