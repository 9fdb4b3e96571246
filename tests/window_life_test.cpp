// The window's life on every way out: opened small, then grown at once or
// in a corner drag's many steps, shrunk, grown and shrunk again, maximised
// by a window manager, uncovered, partly covered by another client's
// window, iconified and mapped again; at rest, during a drag and while the
// balls roll. Through memory shared with the server, with the sharing
// refused, over TCP, through the tests' slow relay and a long fast one, and
// to a 16-bit screen over TCP, the picture is the one the same program
// shows locally through shared memory after the same events, on a clock
// the test holds, to the pixel. And held to what is true whatever both
// show: each disc lights what its outline encloses, and a drag shows one
// line, to the pointer. A window grown to 1900 by 1000 takes a shot whose
// line lies across the balls, through shared memory, with it refused, over
// TCP and through the slow relay, and one grown to 4K through shared
// memory and over TCP: it lives to rest, where a whole frame paints the
// same picture, and a frame sends the boxes its balls moved through, not
// more than a tenth of the window.

#include "disc_raster.h"
#include "held_clock.h"
#include "table.h"
#include "table_view.h"
#include "window_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;

enum class sequence { grown, grown_in_steps, shrunk, grown_then_shrunk, maximised, exposed, covered_in_part, iconified, grown_large, grown_4k };
enum class moment { at_rest, mid_drag, mid_roll, shot_across_balls };
enum class way { shared_memory, sharing_refused, tcp, slow_relay, long_relay, tcp_16_bit };

struct life_case {
    const char* name;
    sequence what;
    moment when;
    way out;
};

// Through shared memory the program is its own reference: there only the
// truth from outside (the discs, one line) is checked, where the window's
// size or the line can go wrong.
const life_case cases[] = {
    {"grown_at_rest_shared_memory", sequence::grown, moment::at_rest, way::shared_memory},
    {"grown_in_steps_at_rest_shared_memory", sequence::grown_in_steps, moment::at_rest, way::shared_memory},
    {"shrunk_at_rest_shared_memory", sequence::shrunk, moment::at_rest, way::shared_memory},
    {"grown_then_shrunk_at_rest_shared_memory", sequence::grown_then_shrunk, moment::at_rest, way::shared_memory},
    {"maximised_at_rest_shared_memory", sequence::maximised, moment::at_rest, way::shared_memory},
    {"grown_mid_drag_shared_memory", sequence::grown, moment::mid_drag, way::shared_memory},
    {"grown_in_steps_mid_drag_shared_memory", sequence::grown_in_steps, moment::mid_drag, way::shared_memory},
    {"shrunk_mid_drag_shared_memory", sequence::shrunk, moment::mid_drag, way::shared_memory},
    {"grown_then_shrunk_mid_drag_shared_memory", sequence::grown_then_shrunk, moment::mid_drag, way::shared_memory},
    {"maximised_mid_drag_shared_memory", sequence::maximised, moment::mid_drag, way::shared_memory},
    {"exposed_mid_drag_shared_memory", sequence::exposed, moment::mid_drag, way::shared_memory},
    {"covered_in_part_mid_drag_shared_memory", sequence::covered_in_part, moment::mid_drag, way::shared_memory},
    {"iconified_mid_drag_shared_memory", sequence::iconified, moment::mid_drag, way::shared_memory},

    {"grown_at_rest_sharing_refused", sequence::grown, moment::at_rest, way::sharing_refused},
    {"grown_mid_drag_sharing_refused", sequence::grown, moment::mid_drag, way::sharing_refused},
    {"grown_mid_roll_sharing_refused", sequence::grown, moment::mid_roll, way::sharing_refused},
    {"grown_in_steps_at_rest_sharing_refused", sequence::grown_in_steps, moment::at_rest, way::sharing_refused},
    {"grown_in_steps_mid_drag_sharing_refused", sequence::grown_in_steps, moment::mid_drag, way::sharing_refused},
    {"grown_in_steps_mid_roll_sharing_refused", sequence::grown_in_steps, moment::mid_roll, way::sharing_refused},
    {"shrunk_at_rest_sharing_refused", sequence::shrunk, moment::at_rest, way::sharing_refused},
    {"shrunk_mid_drag_sharing_refused", sequence::shrunk, moment::mid_drag, way::sharing_refused},
    {"shrunk_mid_roll_sharing_refused", sequence::shrunk, moment::mid_roll, way::sharing_refused},
    {"grown_then_shrunk_at_rest_sharing_refused", sequence::grown_then_shrunk, moment::at_rest, way::sharing_refused},
    {"grown_then_shrunk_mid_drag_sharing_refused", sequence::grown_then_shrunk, moment::mid_drag, way::sharing_refused},
    {"grown_then_shrunk_mid_roll_sharing_refused", sequence::grown_then_shrunk, moment::mid_roll, way::sharing_refused},
    {"maximised_at_rest_sharing_refused", sequence::maximised, moment::at_rest, way::sharing_refused},
    {"maximised_mid_drag_sharing_refused", sequence::maximised, moment::mid_drag, way::sharing_refused},
    {"maximised_mid_roll_sharing_refused", sequence::maximised, moment::mid_roll, way::sharing_refused},
    {"exposed_mid_drag_sharing_refused", sequence::exposed, moment::mid_drag, way::sharing_refused},
    {"exposed_mid_roll_sharing_refused", sequence::exposed, moment::mid_roll, way::sharing_refused},
    {"covered_in_part_mid_drag_sharing_refused", sequence::covered_in_part, moment::mid_drag, way::sharing_refused},
    {"iconified_mid_drag_sharing_refused", sequence::iconified, moment::mid_drag, way::sharing_refused},

    {"grown_at_rest_tcp", sequence::grown, moment::at_rest, way::tcp},
    {"grown_mid_drag_tcp", sequence::grown, moment::mid_drag, way::tcp},
    {"grown_mid_roll_tcp", sequence::grown, moment::mid_roll, way::tcp},
    {"grown_in_steps_at_rest_tcp", sequence::grown_in_steps, moment::at_rest, way::tcp},
    {"grown_in_steps_mid_drag_tcp", sequence::grown_in_steps, moment::mid_drag, way::tcp},
    {"grown_in_steps_mid_roll_tcp", sequence::grown_in_steps, moment::mid_roll, way::tcp},
    {"shrunk_at_rest_tcp", sequence::shrunk, moment::at_rest, way::tcp},
    {"shrunk_mid_drag_tcp", sequence::shrunk, moment::mid_drag, way::tcp},
    {"shrunk_mid_roll_tcp", sequence::shrunk, moment::mid_roll, way::tcp},
    {"grown_then_shrunk_at_rest_tcp", sequence::grown_then_shrunk, moment::at_rest, way::tcp},
    {"grown_then_shrunk_mid_drag_tcp", sequence::grown_then_shrunk, moment::mid_drag, way::tcp},
    {"grown_then_shrunk_mid_roll_tcp", sequence::grown_then_shrunk, moment::mid_roll, way::tcp},
    {"maximised_at_rest_tcp", sequence::maximised, moment::at_rest, way::tcp},
    {"maximised_mid_drag_tcp", sequence::maximised, moment::mid_drag, way::tcp},
    {"maximised_mid_roll_tcp", sequence::maximised, moment::mid_roll, way::tcp},
    {"exposed_mid_drag_tcp", sequence::exposed, moment::mid_drag, way::tcp},
    {"exposed_mid_roll_tcp", sequence::exposed, moment::mid_roll, way::tcp},
    {"covered_in_part_mid_drag_tcp", sequence::covered_in_part, moment::mid_drag, way::tcp},
    {"iconified_mid_drag_tcp", sequence::iconified, moment::mid_drag, way::tcp},

    {"grown_at_rest_slow_relay", sequence::grown, moment::at_rest, way::slow_relay},
    {"grown_mid_drag_slow_relay", sequence::grown, moment::mid_drag, way::slow_relay},
    {"grown_mid_roll_slow_relay", sequence::grown, moment::mid_roll, way::slow_relay},
    {"grown_in_steps_at_rest_slow_relay", sequence::grown_in_steps, moment::at_rest, way::slow_relay},
    {"grown_in_steps_mid_drag_slow_relay", sequence::grown_in_steps, moment::mid_drag, way::slow_relay},
    {"grown_in_steps_mid_roll_slow_relay", sequence::grown_in_steps, moment::mid_roll, way::slow_relay},
    {"shrunk_at_rest_slow_relay", sequence::shrunk, moment::at_rest, way::slow_relay},
    {"shrunk_mid_drag_slow_relay", sequence::shrunk, moment::mid_drag, way::slow_relay},
    {"shrunk_mid_roll_slow_relay", sequence::shrunk, moment::mid_roll, way::slow_relay},
    {"grown_then_shrunk_at_rest_slow_relay", sequence::grown_then_shrunk, moment::at_rest, way::slow_relay},
    {"grown_then_shrunk_mid_drag_slow_relay", sequence::grown_then_shrunk, moment::mid_drag, way::slow_relay},
    {"grown_then_shrunk_mid_roll_slow_relay", sequence::grown_then_shrunk, moment::mid_roll, way::slow_relay},
    {"maximised_at_rest_slow_relay", sequence::maximised, moment::at_rest, way::slow_relay},
    {"maximised_mid_drag_slow_relay", sequence::maximised, moment::mid_drag, way::slow_relay},
    {"maximised_mid_roll_slow_relay", sequence::maximised, moment::mid_roll, way::slow_relay},
    {"exposed_mid_drag_slow_relay", sequence::exposed, moment::mid_drag, way::slow_relay},
    {"exposed_mid_roll_slow_relay", sequence::exposed, moment::mid_roll, way::slow_relay},
    {"covered_in_part_mid_drag_slow_relay", sequence::covered_in_part, moment::mid_drag, way::slow_relay},
    {"iconified_mid_drag_slow_relay", sequence::iconified, moment::mid_drag, way::slow_relay},

    {"grown_at_rest_long_relay", sequence::grown, moment::at_rest, way::long_relay},
    {"grown_mid_drag_long_relay", sequence::grown, moment::mid_drag, way::long_relay},
    {"grown_mid_roll_long_relay", sequence::grown, moment::mid_roll, way::long_relay},
    {"grown_in_steps_at_rest_long_relay", sequence::grown_in_steps, moment::at_rest, way::long_relay},
    {"grown_in_steps_mid_drag_long_relay", sequence::grown_in_steps, moment::mid_drag, way::long_relay},
    {"grown_in_steps_mid_roll_long_relay", sequence::grown_in_steps, moment::mid_roll, way::long_relay},
    {"shrunk_at_rest_long_relay", sequence::shrunk, moment::at_rest, way::long_relay},
    {"shrunk_mid_drag_long_relay", sequence::shrunk, moment::mid_drag, way::long_relay},
    {"shrunk_mid_roll_long_relay", sequence::shrunk, moment::mid_roll, way::long_relay},
    {"grown_then_shrunk_at_rest_long_relay", sequence::grown_then_shrunk, moment::at_rest, way::long_relay},
    {"grown_then_shrunk_mid_drag_long_relay", sequence::grown_then_shrunk, moment::mid_drag, way::long_relay},
    {"grown_then_shrunk_mid_roll_long_relay", sequence::grown_then_shrunk, moment::mid_roll, way::long_relay},
    {"maximised_at_rest_long_relay", sequence::maximised, moment::at_rest, way::long_relay},
    {"maximised_mid_drag_long_relay", sequence::maximised, moment::mid_drag, way::long_relay},
    {"maximised_mid_roll_long_relay", sequence::maximised, moment::mid_roll, way::long_relay},
    {"exposed_mid_drag_long_relay", sequence::exposed, moment::mid_drag, way::long_relay},
    {"exposed_mid_roll_long_relay", sequence::exposed, moment::mid_roll, way::long_relay},
    {"covered_in_part_mid_drag_long_relay", sequence::covered_in_part, moment::mid_drag, way::long_relay},
    {"iconified_mid_drag_long_relay", sequence::iconified, moment::mid_drag, way::long_relay},

    {"grown_at_rest_tcp_16_bit", sequence::grown, moment::at_rest, way::tcp_16_bit},
    {"grown_mid_drag_tcp_16_bit", sequence::grown, moment::mid_drag, way::tcp_16_bit},
    {"grown_mid_roll_tcp_16_bit", sequence::grown, moment::mid_roll, way::tcp_16_bit},
    {"grown_in_steps_at_rest_tcp_16_bit", sequence::grown_in_steps, moment::at_rest, way::tcp_16_bit},
    {"grown_in_steps_mid_drag_tcp_16_bit", sequence::grown_in_steps, moment::mid_drag, way::tcp_16_bit},
    {"grown_in_steps_mid_roll_tcp_16_bit", sequence::grown_in_steps, moment::mid_roll, way::tcp_16_bit},
    {"shrunk_at_rest_tcp_16_bit", sequence::shrunk, moment::at_rest, way::tcp_16_bit},
    {"shrunk_mid_drag_tcp_16_bit", sequence::shrunk, moment::mid_drag, way::tcp_16_bit},
    {"shrunk_mid_roll_tcp_16_bit", sequence::shrunk, moment::mid_roll, way::tcp_16_bit},
    {"grown_then_shrunk_at_rest_tcp_16_bit", sequence::grown_then_shrunk, moment::at_rest, way::tcp_16_bit},
    {"grown_then_shrunk_mid_drag_tcp_16_bit", sequence::grown_then_shrunk, moment::mid_drag, way::tcp_16_bit},
    {"grown_then_shrunk_mid_roll_tcp_16_bit", sequence::grown_then_shrunk, moment::mid_roll, way::tcp_16_bit},
    {"maximised_at_rest_tcp_16_bit", sequence::maximised, moment::at_rest, way::tcp_16_bit},
    {"maximised_mid_drag_tcp_16_bit", sequence::maximised, moment::mid_drag, way::tcp_16_bit},
    {"maximised_mid_roll_tcp_16_bit", sequence::maximised, moment::mid_roll, way::tcp_16_bit},
    {"exposed_mid_drag_tcp_16_bit", sequence::exposed, moment::mid_drag, way::tcp_16_bit},
    {"exposed_mid_roll_tcp_16_bit", sequence::exposed, moment::mid_roll, way::tcp_16_bit},
    {"covered_in_part_mid_drag_tcp_16_bit", sequence::covered_in_part, moment::mid_drag, way::tcp_16_bit},
    {"iconified_mid_drag_tcp_16_bit", sequence::iconified, moment::mid_drag, way::tcp_16_bit},

    {"grown_large_shot_across_balls_shared_memory", sequence::grown_large, moment::shot_across_balls, way::shared_memory},
    {"grown_large_shot_across_balls_sharing_refused", sequence::grown_large, moment::shot_across_balls, way::sharing_refused},
    {"grown_large_shot_across_balls_tcp", sequence::grown_large, moment::shot_across_balls, way::tcp},
    {"grown_large_shot_across_balls_slow_relay", sequence::grown_large, moment::shot_across_balls, way::slow_relay},
    {"grown_4k_shot_across_balls_shared_memory", sequence::grown_4k, moment::shot_across_balls, way::shared_memory},
    {"grown_4k_shot_across_balls_tcp", sequence::grown_4k, moment::shot_across_balls, way::tcp},
};

std::vector<const char*> case_names()
{
    std::vector<const char*> names;
    for (const life_case& c : cases)
        names.push_back(c.name);
    return names;
}

// The screen of every server: room for the window grown to 1000 by 800,
// or for the large window, 1900 by 1000.
const int screen_w = 1024, screen_h = 800;
const int large_w = 1900, large_h = 1000, large_screen_w = 1920, large_screen_h = 1080;

// As ssh -X over a modest network: 10 ms each way, 1 MB a second, and
// 512 KB held before the far side stops reading.
const link_shape slow_link{10, 1000000, 512 * 1024};
// A long fast link, as a VPN across a continent: 50 ms each way, 12.5 MB a
// second (100 Mbit/s), 4 MB held.
const link_shape long_link{50, 12500000, 4L << 20};

// The pixels of a picture of the table at rest before any shot, the balls
// where they start, that are otherwise than the truth: each disc lights
// the pixels whose centres its outline encloses, in the order the frame
// draws them, and the table every other pixel. The colours are the
// picture's own, read where a disc is sure; a disc in the table's colour
// lights nothing. Pixels within llvmpipe's grid of an outline (1/256 of a
// pixel: shapes_test) may go either way.
// Where the balls start, in table units, in the order a frame draws them:
// the static balls, the cue ball, the red ball.
std::vector<point2> balls_at_start()
{
    balls.clear();
    std::srand(1); // the program's static balls come from the unseeded rand()
    make_static_balls();
    std::vector<point2> in_order;
    for (const Ball& b : balls)
        in_order.push_back(b.pos());
    balls.clear();
    in_order.push_back(point2(-50.f, -50.f)); // the cue ball
    in_order.push_back(point2(0.f, 0.f));     // the red ball
    return in_order;
}

long off_the_discs(const image& img)
{
    const std::vector<point2> in_order = balls_at_start();
    const int w = img.w, h = img.h;
    const double margin = 1.0 / 256;
    // Which disc lights each pixel (-1: the table), and -2 where unsure.
    std::vector<int> lit_by(static_cast<std::size_t>(w) * h, -1);
    for (std::size_t k = 0; k < in_order.size(); ++k) {
        std::vector<double> xs, ys;
        outline_pixels(in_order[k], w, h, xs, ys);
        const std::vector<pixel_span> rows = polygon_rows(xs, ys, w, h);
        const pixel_box box = clip(disc_pixels(in_order[k], Ball(in_order[k], color(1.f, 1.f, 1.f)).radius(), w, h), w, h);
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x) {
                const std::size_t i = static_cast<std::size_t>(h - 1 - y) * w + x;
                if (outline_distance(xs, ys, x + 0.5, y + 0.5) < margin)
                    lit_by[i] = -2;
                else if (!rows[y].empty() && rows[y].lo <= x && x < rows[y].hi)
                    lit_by[i] = static_cast<int>(k);
            }
    }
    std::vector<rgb> colour(in_order.size() + 1);
    std::vector<bool> seen(colour.size(), false);
    long off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int by = lit_by[static_cast<std::size_t>(y) * w + x];
            if (by == -2)
                continue;
            const std::size_t c = static_cast<std::size_t>(by + 1);
            if (!seen[c]) {
                seen[c] = true;
                colour[c] = img.at(x, y);
            }
            off += img.at(x, y) != colour[c];
        }
    for (std::size_t c = 1; c < colour.size(); ++c)
        if (seen[c] && colour[c] == colour[0])
            off += 1; // a disc not drawn
    return off;
}

// The program on a way out, and where it is not shared memory, the same
// program beside it on a local server of the same size and depth, through
// shared memory: both started alike, 500 by 500, driven alike, on one
// clock the test holds.
class Life : public xh::Window {
protected:
    // The instantiation is named after the renderer, the parameter after the case.
    static std::string renderer()
    {
        const std::string suite = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        return suite.substr(0, suite.find('/'));
    }
    static const life_case& the_case(const char* name)
    {
        for (const life_case& c : cases)
            if (std::strcmp(c.name, name) == 0)
                return c;
        return cases[0];
    }

    void TearDown() override
    {
        twin_.reset();
        xh::Window::TearDown();
    }

    void start_on(way out, bool managed, sequence what)
    {
        const int sw = what == sequence::grown_4k ? 3840 : what == sequence::grown_large ? large_screen_w : screen_w;
        const int sh = what == sequence::grown_4k ? 2160 : what == sequence::grown_large ? large_screen_h : screen_h;
        const std::vector<std::string> depth =
            out == way::tcp_16_bit ? std::vector<std::string>{"-screen", "0", std::to_string(sw) + "x" + std::to_string(sh) + "x16"}
                                   : std::vector<std::string>{};
        std::vector<std::string> tcp = {"-listen", "tcp"};
        tcp.insert(tcp.end(), depth.begin(), depth.end());
        if (out == way::slow_relay || out == way::long_relay) {
            serve_through_relay(sw, sh, out == way::slow_relay ? slow_link : long_link);
        } else {
            x_ = std::make_unique<xserver>(
                server_setup{sw, sh, false, out == way::tcp || out == way::tcp_16_bit ? tcp : depth});
            ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
        }
        counts_ = std::make_unique<counts_file>();
        ASSERT_TRUE(counts_->ok());
        std::vector<const counts_file*> clocked = {counts_.get()};
        if (out != way::shared_memory) {
            local_ = std::make_unique<xserver>(server_setup{sw, sh, false, depth});
            ASSERT_TRUE(local_->ok()) << "Xvfb did not start";
            twin_counts_ = std::make_unique<counts_file>();
            ASSERT_TRUE(twin_counts_->ok());
            clocked.push_back(twin_counts_.get());
        }
        clock_ = std::make_unique<held_clock>(clocked);
        if (managed) {
            wm_ = std::make_unique<desktop>(*x_, desktop::i3);
            ASSERT_TRUE(wm_->ready()) << "i3 did not start";
            if (local_) {
                twin_wm_ = std::make_unique<desktop>(*local_, desktop::i3);
                ASSERT_TRUE(twin_wm_->ready()) << "i3 did not start beside";
            }
        }
        const std::vector<std::string> args = {"-geometry", "500x500+0+0"};
        std::vector<std::string> env = counted(*counts_, {"ROLLANZA_CLOCK=test"});
        if (out == way::sharing_refused)
            env.push_back("ROLLANZA_REFUSE=shm");
        else if (out == way::tcp || out == way::tcp_16_bit)
            env.push_back(over_tcp());
        else if (out == way::slow_relay || out == way::long_relay)
            env.push_back(through_relay());
        run_options o;
        o.args = args;
        o.env = env;
        o.gallium = renderer();
        program_test::start(o);
        if (!local_)
            return;
        o.env = counted(*twin_counts_, {"ROLLANZA_CLOCK=test"});
        twin_ = std::make_unique<app>(*local_, program_path(), o);
        ASSERT_TRUE(twin_->wait_window()) << "no painted window titled Rollanza on the local server";
        const image twin_first = twin_->wait_still();
        EXPECT_EQ(first_.diff(twin_first), 0) << "the first frame" << keep(first_, "first") << keep(twin_first, "first_local");
    }

    // Each program with its server and its counts.
    struct driven {
        app& program;
        xserver& server;
        const counts_file& counts;
    };
    std::vector<driven> all() const
    {
        std::vector<driven> d = {{*app_, *x_, *counts_}};
        if (twin_)
            d.push_back({*twin_, *local_, *twin_counts_});
        return d;
    }

    // Waits until every program has taken n more clicks than it had, and
    // then has no timer left for a line.
    testing::AssertionResult taken(const std::vector<long>& before, long n) const
    {
        const std::vector<driven> d = all();
        const bool clicked = poll([&] {
            for (std::size_t i = 0; i < d.size(); ++i)
                if (d[i].counts->clicks_done < before[i] + n)
                    return false;
            return true;
        });
        if (!clicked)
            return testing::AssertionFailure() << "clicks not taken";
        return testing::AssertionSuccess();
    }
    std::vector<long> clicks() const
    {
        std::vector<long> c;
        for (const driven& d : all())
            c.push_back(d.counts->clicks_done);
        return c;
    }

    // The pointer to p in every program, a tick of the clock before each
    // motion, left pressed where press says so; then a middle click, which
    // changes nothing and is taken after every motion before it, and no
    // timer left for the line: the line stands where the pointer is.
    testing::AssertionResult move_all(px p, bool press = false)
    {
        const std::vector<long> before = clicks();
        clock_->advance(100);
        for (const driven& d : all()) {
            d.program.move(p.x, p.y);
            if (press)
                d.program.press();
        }
        for (const driven& d : all()) {
            d.program.press(2);
            d.program.release(2);
        }
        if (!taken(before, press ? 3 : 2))
            return testing::AssertionFailure() << "the motion and the middle click not taken";
        if (!poll([&] { return clock_->all_idle(); }))
            return testing::AssertionFailure() << "the line's timer never stopped";
        return testing::AssertionSuccess();
    }
    testing::AssertionResult release_all()
    {
        const std::vector<long> before = clicks();
        clock_->advance(100);
        for (const driven& d : all())
            d.program.release();
        return taken(before, 1);
    }

    // Every program's window to w by h, from another client.
    void resize_all(int w, int h)
    {
        for (const driven& d : all())
            d.program.resize(w, h);
    }
    void still_all()
    {
        for (const driven& d : all())
            d.program.wait_still();
    }

    // Asks the window manager for the window full screen: i3 has no
    // maximised state, and this is its change of size at once.
    static void maximise(xserver& x, const app& a)
    {
        Display* const dpy = x.dpy();
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = a.window();
        e.xclient.message_type = XInternAtom(dpy, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1; // add
        e.xclient.data.l[1] = static_cast<long>(XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False));
        e.xclient.data.l[3] = 1; // from an application
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(dpy, False);
    }

    // Unmapped, as a window manager iconifies a window, and mapped again.
    static void iconify_and_map(xserver& x, const app& a)
    {
        Display* const dpy = x.dpy();
        XUnmapWindow(dpy, a.window());
        XSync(dpy, False);
        std::this_thread::sleep_for(milliseconds(100));
        XMapWindow(dpy, a.window());
        XSync(dpy, False);
    }

    void change(sequence what)
    {
        switch (what) {
        case sequence::grown:
            resize_all(1000, 800);
            break;
        case sequence::grown_large:
            resize_all(large_w, large_h);
            break;
        case sequence::grown_4k:
            resize_all(3840, 2160);
            break;
        case sequence::grown_in_steps:
            // A corner dragged at a hand's pace: a size every 15 ms.
            for (int i = 1; i <= 10; ++i) {
                resize_all(500 + 50 * i, 500 + 30 * i);
                std::this_thread::sleep_for(milliseconds(15));
            }
            break;
        case sequence::shrunk:
            resize_all(360, 300);
            break;
        case sequence::grown_then_shrunk:
            resize_all(1000, 800);
            still_all();
            resize_all(400, 420);
            break;
        case sequence::maximised:
            for (const driven& d : all())
                maximise(d.server, d.program);
            for (const driven& d : all())
                poll([&] {
                    int x, y, w, h;
                    d.program.geometry(x, y, w, h);
                    return w == screen_w && h == screen_h;
                });
            break;
        case sequence::exposed:
            for (const driven& d : all())
                d.program.expose();
            break;
        case sequence::covered_in_part:
            // Another client's window over the top-left of the table, the
            // line's stretch among it, and then gone.
            for (const driven& d : all())
                d.program.cover(40, 30, 240, 160);
            break;
        case sequence::iconified:
            for (const driven& d : all())
                iconify_and_map(d.server, d.program);
            break;
        }
    }

    // The program's picture is the local one, once that is still, or at
    // rest where rest says so.
    testing::AssertionResult as_locally(const std::string& what, bool rest)
    {
        if (!twin_)
            return testing::AssertionSuccess();
        const image want = rest ? xh::at_rest(*local_, *twin_) : twin_->wait_still();
        if (shows([&](const image& i) { return i.diff(want) == 0; }, "the local picture " + what, milliseconds(20000)))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << last_.diff(want) << " pixels differ from the local picture " << what
                                           << keep(want, "local");
    }

    // The toolkit's pixel of a place on the table, in the window's size now.
    px on_table(const point2& p) const
    {
        int wx, wy, w, h;
        app_->geometry(wx, wy, w, h);
        const table_view v(w, h);
        return {static_cast<int>(v.window_x(p.x())), h - 1 - static_cast<int>(v.window_y(p.y()))};
    }

    // The window pixel x across and up above the bottom edge, in the window's size now.
    px above_bottom(int x, int up) const
    {
        int wx, wy, w, h;
        app_->geometry(wx, wy, w, h);
        return {x, h - 1 - up};
    }

    // One line, from the press to the pointer, on the picture before the press.
    testing::AssertionResult one_line(const image& before, px from, px to, const std::string& what)
    {
        return shows([&](const image& i) { return has_line(i, from, to, xor_green) && diff_off_line(i, before, from, to) == 0; },
                     what);
    }

    std::unique_ptr<desktop> wm_;
    std::unique_ptr<xserver> local_;
    std::unique_ptr<desktop> twin_wm_;
    std::unique_ptr<app> twin_;
    std::unique_ptr<counts_file> counts_, twin_counts_;
    std::unique_ptr<held_clock> clock_;
};

bool resizes(sequence s)
{
    return s != sequence::exposed && s != sequence::covered_in_part && s != sequence::iconified;
}

// The sequence at its moment, on its way out, the picture held to the
// local one and to the truth at rest and mid-drag.
TEST_P(Life, ShowsTheLocalPictureAndTheTruth)
{
    const life_case& k = the_case(GetParam());
    ASSERT_NO_FATAL_FAILURE(start_on(k.out, k.what == sequence::maximised, k.what));
    // On plain table in every size the sequences leave.
    // The program keeps the line's ends in window pixels from the bottom
    // left, where the sequences leave plain table in every size.
    const auto from = [&] { return above_bottom(40, 20); };
    const auto to = [&] { return above_bottom(110, 50); };
    const auto on = [&] { return above_bottom(150, 30); };
    switch (k.when) {
    case moment::at_rest: {
        change(k.what);
        EXPECT_TRUE(as_locally("after the change", true));
        const image rest = at_rest();
        EXPECT_EQ(off_the_discs(rest), 0) << "pixels off the discs' outlines and the table" << keep(rest, "rest");
        ASSERT_TRUE(move_all(from(), true));
        ASSERT_TRUE(move_all(to()));
        EXPECT_TRUE(as_locally("mid-drag", false));
        EXPECT_TRUE(one_line(rest, from(), to(), "one line to the pointer"));
        ASSERT_TRUE(move_all(from()));
        ASSERT_TRUE(release_all()); // where it pressed: no shot
        break;
    }
    case moment::mid_drag: {
        const image rest = at_rest();
        ASSERT_TRUE(move_all(from(), true));
        ASSERT_TRUE(move_all(to()));
        change(k.what);
        still_all();
        EXPECT_TRUE(as_locally("mid-drag, after the change", false));
        if (resizes(k.what)) {
            EXPECT_TRUE(shows([&](const image& i) { return has_line(i, from(), to(), xor_green); }, "the line after the change"));
        } else {
            EXPECT_TRUE(one_line(rest, from(), to(), "one line to the pointer after the change"));
        }
        const px was = to();
        ASSERT_TRUE(move_all(on()));
        EXPECT_TRUE(as_locally("mid-drag, the pointer moved on", false));
        if (resizes(k.what)) {
            EXPECT_TRUE(shows([&](const image& i) { return has_line(i, from(), on(), xor_green) && no_line(i, from(), was, xor_green); },
                              "one line to the pointer moved on"));
        } else {
            EXPECT_TRUE(one_line(rest, from(), on(), "one line to the pointer moved on"));
        }
        ASSERT_TRUE(release_all());
        ASSERT_TRUE(clock_->run_to_rest()) << "the balls still roll";
        EXPECT_TRUE(as_locally("at rest after the shot", true));
        break;
    }
    case moment::shot_across_balls: {
        change(k.what);
        EXPECT_TRUE(as_locally("after the change", true));
        // From beyond the red ball, across it and static ball 1, to beyond
        // that: a long line whose boxes the release's frame paints as a
        // whole frame paints them, the balls in them. The cue ball leaves
        // up the table, away from the line, and knocks the red ball on;
        // the clock steps a refresh at a time, as the screen's, so that
        // the balls slow to rest in frames a few pixels apart, where the
        // boxes that paint them are bands of a few rows.
        const std::vector<point2> at_start = balls_at_start();
        const point2 red = at_start.back(), across = at_start[1];
        const vec2 beyond = (across - red) * (14.f / (across - red).length());
        const px press = on_table(red + -1.f * beyond), release = on_table(across + beyond);
        ASSERT_TRUE(move_all(press, true));
        ASSERT_TRUE(move_all({(press.x + release.x) / 2, (press.y + release.y) / 2}));
        ASSERT_TRUE(move_all(release));
        EXPECT_TRUE(as_locally("the line across the balls", false));
        EXPECT_TRUE(shows([&](const image& i) { return line_share(i, press, release, xor_green) > 0.5; }, "the line"));
        const long sent = (*counts_)->sent_pixels, frames = (*counts_)->box_frames;
        ASSERT_TRUE(release_all());
        ASSERT_TRUE(clock_->run_to_rest(17)) << "the balls still roll";
        EXPECT_TRUE(as_locally("at rest after the shot", true));
        const image rest = at_rest();
        EXPECT_GT(rest.diff(first_), 0) << "nothing moved";
        // Each frame sends the boxes the balls moved through, two balls'
        // some 3% of the window: no frame's pieces read past their boxes.
        const long box_frames = (*counts_)->box_frames - frames;
        EXPECT_LE((*counts_)->sent_pixels - sent, box_frames * static_cast<long>(rest.w) * rest.h / 10)
            << "pixels sent in " << box_frames << " frames from the release to rest";
        EXPECT_TRUE(app_->running()) << app_->output();
        expect_whole_frame_is(rest, *counts_);
        break;
    }
    case moment::mid_roll: {
        ASSERT_TRUE(move_all({100, 100}, true));
        ASSERT_TRUE(move_all({40, 200}));
        ASSERT_TRUE(release_all());
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(clock_->step(100)) << "a tick not taken";
        change(k.what);
        ASSERT_TRUE(clock_->run_to_rest()) << "the balls still roll";
        EXPECT_TRUE(as_locally("at rest after the shot", true));
        break;
    }
    }
    if (k.out != way::shared_memory) {
        EXPECT_EQ((*counts_)->shm_puts, 0) << "puts through memory the server does not share";
        // Where pixels cross the connection, whole frames go out as their
        // rectangles, on a 16-bit screen too: a swap would send every pixel.
        EXPECT_EQ((*counts_)->swaps, 0) << "whole frames swapped where every pixel crosses the connection";
        EXPECT_GT((*counts_)->fills, 0) << "nothing filled";
    } else {
        // Every way out there waits for the server, Mesa's copy of the
        // large boxes too: the sending's own round trip answers for it.
        EXPECT_EQ((*counts_)->questions, 0) << "questions asked where every sending waited for the server";
    }
}

INSTANTIATE_TEST_SUITE_P(softpipe, Life, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });
INSTANTIATE_TEST_SUITE_P(llvmpipe, Life, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

} // namespace
