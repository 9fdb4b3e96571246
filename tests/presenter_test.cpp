// Boxes of the back buffer sent by the presenter to a server reached over
// TCP, as across a network: there it cuts them into rectangles of one
// colour, and rows whose rectangles cost more than their pixels go as
// images, or the whole box as one where that costs less. The program's
// own pictures have no such rows, so here pictures that need them (noise,
// a noisy band across a flat picture, stripes a pixel wide) are drawn by
// GL into a window of the test's own, in its own process, sent whole and
// in parts, straight over TCP and through the tests' slow relay, and read
// back from the server: the window holds what was drawn, pixel for pixel.
// Run once for each of Mesa's software renderers, named by GALLIUM_DRIVER,
// on a private Xvfb.

#include "pixel_box.h"
#include "present.h"
#include "xharness.h"

// GoogleTest before Xlib, whose None is a macro.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The window: a whole box of it is read back in two pieces, 436 rows and
// 64, so the cut meets a piece's end.
const int W = 600, H = 500;

// GL's pixels, rows in the order glDrawPixels takes them, red in the lowest byte.
using pixels = std::vector<std::uint32_t>;
std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return 0xff000000u | b << 16 | g << 8 | r; }

// A picture, and another of its kind (other colours, other noise, stripes
// shifted), which differs from it almost everywhere.
struct picture_case {
    std::string name;
    std::function<pixels(int second)> make;
};

void PrintTo(const picture_case& c, std::ostream* os) { *os << c.name; }

pixels noise(std::mt19937& g, pixels p, int y0, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < W; ++x)
            p[static_cast<std::size_t>(y) * W + x] = 0xff000000u | (g() & 0xffffffu);
    return p;
}

const std::vector<picture_case>& pictures()
{
    static const std::vector<picture_case> all = {
        {"noise",
         [](int second) {
             std::mt19937 g(1 + second);
             return noise(g, pixels(static_cast<std::size_t>(W) * H), 0, H);
         }},
        // Rows 400 to 470 as drawn, across where two pieces of a whole box meet.
        {"noisy_band_across_a_flat_picture",
         [](int second) {
             std::mt19937 g(3 + second);
             return noise(g, pixels(static_cast<std::size_t>(W) * H, second ? rgb(40, 60, 200) : rgb(0, 178, 0)), 400,
                          470);
         }},
        {"vertical_stripes_one_pixel_wide",
         [](int second) {
             pixels p(static_cast<std::size_t>(W) * H);
             const std::uint32_t c[2][2] = {{rgb(0, 178, 0), rgb(255, 255, 255)}, {rgb(255, 0, 0), rgb(40, 60, 200)}};
             for (int y = 0; y < H; ++y)
                 for (int x = 0; x < W; ++x)
                     p[static_cast<std::size_t>(y) * W + x] = c[second][(x + second) % 2];
             return p;
         }},
        {"horizontal_stripes_one_pixel_high",
         [](int second) {
             pixels p(static_cast<std::size_t>(W) * H);
             const std::uint32_t c[2][2] = {{rgb(0, 178, 0), rgb(255, 255, 255)}, {rgb(255, 0, 0), rgb(40, 60, 200)}};
             for (int y = 0; y < H; ++y)
                 for (int x = 0; x < W; ++x)
                     p[static_cast<std::size_t>(y) * W + x] = c[second][(y + second) % 2];
             return p;
         }},
        // Stripes that shift by a pixel a row: every row's rectangles cost
        // twice its pixels.
        {"checks",
         [](int second) {
             pixels p(static_cast<std::size_t>(W) * H);
             const std::uint32_t c[2][2] = {{rgb(0, 178, 0), rgb(255, 255, 255)}, {rgb(255, 0, 0), rgb(40, 60, 200)}};
             for (int y = 0; y < H; ++y)
                 for (int x = 0; x < W; ++x)
                     p[static_cast<std::size_t>(y) * W + x] = c[second][(x + y + second) % 2];
             return p;
         }},
    };
    return all;
}

// Parts of the window, in GL's coordinates, apart from each other: one
// read back in two pieces, a corner, two rows along the bottom (the
// stripes' whole image), two columns at the right, one row near the top,
// the top-left pixel.
const pixel_box parts[] = {{7, 13, 590, 480}, {590, 480, 600, 500}, {0, 0, 600, 2},
                           {592, 100, 594, 400}, {100, 490, 500, 491}, {0, 499, 1, 500}};

// How the window's display is reached: straight over TCP, or through the
// relay as a slow link, as ssh -X over a modest network.
enum class way { tcp, slow_link };
const xh::link_shape slow_link{10, 1000000, 512 * 1024};

void PrintTo(way w, std::ostream* os) { *os << (w == way::tcp ? "over TCP" : "through a slow link"); }

// A window of the test's own, W by H, with a GL context current on it,
// on a display of its own connection.
class gl_window {
public:
    explicit gl_window(const std::string& display)
    {
        if (!(dpy_ = XOpenDisplay(display.c_str())))
            return;
        int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
        XVisualInfo* const v = glXChooseVisual(dpy_, DefaultScreen(dpy_), attributes);
        if (!v)
            return;
        const Window root = RootWindow(dpy_, v->screen);
        XSetWindowAttributes a{};
        a.colormap = XCreateColormap(dpy_, root, v->visual, AllocNone);
        win_ = XCreateWindow(dpy_, root, 0, 0, W, H, 0, v->depth, InputOutput, v->visual, CWColormap | CWBorderPixel,
                             &a);
        context_ = glXCreateContext(dpy_, v, nullptr, True);
        XFree(v);
        if (!context_ || !glXMakeCurrent(dpy_, win_, context_))
            return;
        XMapWindow(dpy_, win_);
        XFlush(dpy_);
        ok_ = true;
    }
    ~gl_window()
    {
        if (context_) {
            glXMakeCurrent(dpy_, None, nullptr);
            glXDestroyContext(dpy_, context_);
        }
        if (dpy_)
            XCloseDisplay(dpy_);
    }
    gl_window(const gl_window&) = delete;
    gl_window& operator=(const gl_window&) = delete;

    bool ok() const { return ok_; }
    Window window() const { return win_; }

private:
    Display* dpy_ = nullptr;
    Window win_ = 0;
    GLXContext context_ = nullptr;
    bool ok_ = false;
};

// The picture drawn into what the presenter sends from, and what that then
// holds, rows from the top as the window's: the presenter that fills keeps
// its buffer's rows top first.
xh::image draw(const presenter& out, const pixels& p)
{
    glDisable(GL_DITHER);
    glRasterPos2f(-1.f, -1.f);
    glDrawPixels(W, H, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    pixels back(p.size());
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    xh::image img;
    img.w = W;
    img.h = H;
    img.px.resize(static_cast<std::size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int row = out.rows_top_first() ? y : H - 1 - y;
            const std::uint32_t c = back[static_cast<std::size_t>(row) * W + x];
            std::uint8_t* const to = &img.px[(static_cast<std::size_t>(y) * W + x) * 3];
            to[0] = static_cast<std::uint8_t>(c);
            to[1] = static_cast<std::uint8_t>(c >> 8);
            to[2] = static_cast<std::uint8_t>(c >> 16);
        }
    return img;
}

// What the window holds once boxes of after are sent over before.
xh::image sent_over(xh::image before, const xh::image& after, const pixel_box* boxes, int n)
{
    for (const pixel_box* b = boxes; b < boxes + n; ++b)
        for (int y = b->y0; y < b->y1; ++y)
            for (int x = b->x0; x < b->x1; ++x) {
                const std::size_t i = (static_cast<std::size_t>(H - 1 - y) * W + x) * 3;
                std::copy(&after.px[i], &after.px[i] + 3, &before.px[i]);
            }
    return before;
}

class Presenter : public testing::TestWithParam<std::tuple<picture_case, way>> {
protected:
    static void SetUpTestSuite()
    {
        server = std::make_unique<xh::xserver>(xh::server_setup{1024, 768, false, {"-listen", "tcp"}});
        ASSERT_TRUE(server->ok()) << "Xvfb did not start";
        relay = std::make_unique<xh::relay>(xh::display_number(server->name()), slow_link);
        ASSERT_TRUE(relay->ok()) << "no port for the relay";
    }
    static void TearDownTestSuite()
    {
        relay.reset();
        server.reset();
    }

    std::string display() const
    {
        return std::get<1>(GetParam()) == way::tcp ? "127.0.0.1" + server->name() : relay->display();
    }

    // Sends the boxes, asks, and waits for the answer: then the server has
    // drawn them. Gives what the window then shows.
    xh::image send(presenter& p, const gl_window& w, const pixel_box* boxes, int n)
    {
        p.send(boxes, n);
        p.ask();
        EXPECT_TRUE(xh::poll(
            [&] {
                p.may_send();
                return !p.awaits_answer();
            },
            std::chrono::seconds(60)))
            << "no answer from the server";
        EXPECT_FALSE(p.take_refusal()) << "the server refused what was sent";
        return xh::grab_window(server->dpy(), w.window());
    }

    // Whether the window shows want; else says where not and keeps both.
    testing::AssertionResult shows(const xh::image& got, const xh::image& want, const std::string& what)
    {
        if (got.w != want.w || got.h != want.h)
            return testing::AssertionFailure() << what << ": the window read back is " << got.w << " by " << got.h;
        const long differ = got.diff(want);
        if (differ == 0)
            return testing::AssertionSuccess();
        testing::AssertionResult r = testing::AssertionFailure();
        r << what << ": " << differ << " pixels differ from what was drawn";
        int told = 0;
        for (int y = 0; y < want.h && told < 3; ++y)
            for (int x = 0; x < want.w && told < 3; ++x)
                if (got.at(x, y) != want.at(x, y)) {
                    r << "; at " << x << ", " << y << " from the top " << xh::str(got.at(x, y)) << ", drawn "
                      << xh::str(want.at(x, y));
                    ++told;
                }
        const std::string path = xh::artifact_dir() + "/Presenter." + std::get<0>(GetParam()).name + "."
                                 + (std::get<1>(GetParam()) == way::tcp ? "tcp" : "slow_link") + "."
                                 + (std::getenv("GALLIUM_DRIVER") ? std::getenv("GALLIUM_DRIVER") : "") + "." + what;
        xh::save_png(got, path + ".window.png");
        xh::save_png(want, path + ".drawn.png");
        return r << " [screenshots " << path << ".window.png, .drawn.png]";
    }

    static std::unique_ptr<xh::xserver> server;
    static std::unique_ptr<xh::relay> relay;
};
std::unique_ptr<xh::xserver> Presenter::server;
std::unique_ptr<xh::relay> Presenter::relay;

TEST_P(Presenter, TheWindowShowsWhatWasDrawnSentWholeAndInParts)
{
    const picture_case& c = std::get<0>(GetParam());
    const gl_window w(display());
    ASSERT_TRUE(w.ok()) << "no window with a GL context on " << display();
    const char* const renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* const asked = std::getenv("GALLIUM_DRIVER");
    // CTest names the renderer; run by hand, the test takes Mesa's choice.
    ASSERT_TRUE(renderer && (!asked || std::strstr(renderer, asked))) << (renderer ? renderer : "no renderer");
    ASSERT_TRUE(xh::poll([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(server->dpy(), w.window(), &a) && a.map_state == IsViewable;
    }, std::chrono::seconds(30))) << "the window was not mapped";
    presenter p = presenter::for_current_context(W, H);
    ASSERT_TRUE(p.fills()) << "the presenter does not fill over TCP, on " << renderer;

    const xh::image first = draw(p, c.make(0));
    const pixel_box whole{0, 0, W, H};
    const xh::image once = send(p, w, &whole, 1);
    EXPECT_TRUE(shows(once, first, "whole"));

    const xh::image second = draw(p, c.make(1));
    const int n = static_cast<int>(sizeof parts / sizeof parts[0]);
    EXPECT_TRUE(shows(send(p, w, parts, n), sent_over(first, second, parts, n), "parts"));
}

INSTANTIATE_TEST_SUITE_P(Pictures, Presenter, testing::Combine(testing::ValuesIn(pictures()), testing::Values(way::tcp, way::slow_link)),
                         [](const testing::TestParamInfo<std::tuple<picture_case, way>>& i) {
                             return std::get<0>(i.param).name + (std::get<1>(i.param) == way::tcp ? "_tcp" : "_slow_link");
                         });

} // namespace
