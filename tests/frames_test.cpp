// Frames and their pace: what reaches the X server, how often, and in
// which pieces; sleeping at rest; resizes under frames and drags; the
// picture at rest equal to a whole frame's.

#include "window_fixture.h"

#include "damage.h"
#include "table_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;

// At rest no timer is left running: the program neither draws nor wakes.
TEST_P(Window, SleepsAtRest)
{
    start();
    press_at({200, 375});
    drag_to({230, 360});
    app_->release();
    app_->wait_still(milliseconds(30000));
    damage_counter pictures(x_->name(), app_->window());
    ASSERT_TRUE(pictures.ok());
    const double cpu = app_->cpu_seconds();
    const long wakeups = app_->wakeups();
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(pictures.count(), 0) << "pictures sent in 1.5 s at rest";
    // A timer at the screen's rate would wake it 90 times.
    EXPECT_LE(app_->wakeups() - wakeups, 10) << "wake-ups in 1.5 s at rest";
    EXPECT_LT(app_->cpu_seconds() - cpu, 0.1) << "CPU seconds used in 1.5 s at rest";
}

// Pictures reach the X server at most once a screen refresh (60 Hz under
// Xvfb), while a ball rolls or a fast mouse drags. An upper bound only: a
// slow machine sends fewer. Updates less than 8 ms apart count as one, so a
// line sent at every motion, every millisecond or two, would pass for one
// picture; what a refresh sends, in pixels, says how many it holds.
TEST_P(Window, PicturesAtMostOnceARefresh)
{
    struct pacing_case {
        const char* name;
        const char* mode;
        bool rolling;
        bool dragging;
        int per_refresh; // pictures a refresh may send
        double share;    // of the window's pixels, what they may hold
    };
    // A ball of 90 by 70 pixels and its way; a line 60 pixels long and the
    // one it replaces, each sent as the boxes along it, some 1,200 pixels.
    const double ball = 0.05, line = 0.02;
    const pacing_case cases[] = {
        {"a rolling ball", nullptr, true, false, 1, ball},
        {"a drag at 1000 events a second", nullptr, false, true, 1, line},
        {"a drag at 1000 events a second in mode 1", "1", false, true, 1, 1},
        {"a drag while a ball rolls: a frame, then the line", nullptr, true, true, 2, ball + line},
        {"mode 1, a drag while a ball rolls: the line in its frame", "1", true, true, 1, 1},
        {"mode 6, a drag at 1000 events a second", "6", false, true, 1, line},
    };
    for (const pacing_case& k : cases) {
        SCOPED_TRACE(k.name);
        start(k.mode ? std::vector<std::string>{k.mode} : std::vector<std::string>{});
        if (k.rolling)
            start_long_roll();
        const px centre{120, 120};
        press_at(centre);
        damage_counter pictures(x_->name(), app_->window());
        ASSERT_TRUE(pictures.ok());
        const auto t0 = std::chrono::steady_clock::now();
        int events = 0;
        do {
            if (k.dragging) {
                const double a = events * 0.05;
                drag_to({centre.x + static_cast<int>(60 * std::cos(a)), centre.y + static_cast<int>(60 * std::sin(a))});
                ++events;
            }
            std::this_thread::sleep_for(milliseconds(1));
        } while (std::chrono::steady_clock::now() - t0 < milliseconds(1000));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_TRUE(pictures.sync()); // the last picture's report
        EXPECT_LE(pictures.count(), k.per_refresh * (60 * s + 1) + 6) << events << " motion events in " << s << " s";
        const damage_counter::refresh_figures f = pictures.per_refresh();
        EXPECT_LE(f.pixels, k.share * pictures.window_pixels())
            << "pixels in the middle refresh of " << f.refreshes << ", in " << f.rectangles << " rectangles";
        app_->release();
        app_.reset();
    }
}

// With the program's clock standing still no timer can fire, so what shows
// was drawn straight from the events: the first motion's line, and the
// shot's frame, which drops it, on the release. An event that comes before
// the server has answered the last frame leaves its picture to the next
// event (a loaded server answers late), so the pointer moves on, and
// clicks where it pressed, until each shows.
TEST_P(Window, FirstLineAndShotFrameComeBeforeAnyTimer)
{
    const char* faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (access(faketime, R_OK) != 0)
        GTEST_SKIP() << "needs libfaketime (apt-get install libfaketime)";
    start({}, {std::string("LD_PRELOAD=") + faketime, "FAKETIME=2026-01-01 00:00:00", "FAKETIME_DONT_RESET=1"});
    press_at(P);
    ASSERT_TRUE(drag_shows(A, [](const image& i) { return has_line(i, P, A, xor_green); }, "the first motion's line"));
    app_->release();
    const auto without_line = [&](const image& i) { return i.diff(first_) == 0; };
    for (int i = 0; i < 20 && !app_->wait_picture(without_line, last_, std::chrono::milliseconds(500)); ++i) {
        press_at(P);
        app_->release();
    }
    EXPECT_TRUE(shows(without_line, "the shot's frame, with no line"));
}

// Shots whose balls come to rest, by every way a box reaches the window:
// at rest the picture must still be, to the pixel, the whole frame that a
// window taken off the table asks for. A box or a band one pixel short of a
// disc's edge leaves a sliver of ball or table behind; a box put at the
// wrong rows leaves the ball where it was; a box of the line left out of the
// release's frame leaves a piece of the line. The counts show each way was
// taken.
TEST_P(Window, PictureAtRestIsTheWholeFrame)
{
    using taken_by = bool (*)(const interposed_counts&);
    struct way {
        const char* name;
        int w, h;
        bool tcp;           // served over TCP, where the server cannot attach the program's memory
        const char* refuse; // ROLLANZA_REFUSE, or none
        bool slant;
        taken_by taken;
    };
    // In a window of a desktop's size, a ball moving a few pixels a frame
    // is sent as the bands where its old and new discs differ; at 4K its
    // boxes are large enough for Mesa's copy, and there the shots slant, as
    // boxes copied at rows mirrored top to bottom would be mended by a ball
    // that comes back along its column.
    const way ways[] = {
        {"through shared memory", 1920, 1080, false, nullptr, false,
         [](const interposed_counts& c) { return c.shm_puts > 0 && c.puts == 0; }},
        {"over the connection, the server made to refuse shared memory", 1920, 1080, false, "shm", false,
         [](const interposed_counts& c) { return c.fills > 0 && c.shm_puts == 0 && c.swaps == 0; }},
        {"over TCP, where the server cannot attach the program's memory", 1920, 1080, true, nullptr, false,
         [](const interposed_counts& c) { return c.fills > 0 && c.shm_puts == 0 && c.swaps == 0; }},
        {"through Mesa's copy, at 4K", 3840, 2160, false, nullptr, true,
         [](const interposed_counts& c) { return c.mesa_copies > c.small_mesa_copies; }},
    };
    struct rest_case {
        std::string name;
        int w, h;
        bool tcp;
        const char* refuse;
        px press;
        std::vector<px> drags;     // the last one is where the button is let go
        bool red_leaves;           // the shot knocks the red ball on
        bool release_sends_little; // the release's frame is the line's boxes and the balls' bands, not the window
        taken_by taken;            // or nullptr
    };
    // In a window larger than 500 by 500, the cue ball, shot from its place
    // through the red ball's, knocks it on, and each goes round the table.
    std::vector<rest_case> cases = {
        {"boxes, both balls round the table", 900, 700, false, nullptr, {450, 350}, {{225, 525}}, true, false, nullptr}};
    // Then shots up from the cue ball, soft and strong, pressed off the
    // ball's way, so that no frame of its roll paints over the line, which
    // the release's frame alone must paint out.
    for (const way& k : ways)
        for (const int drag : {150, 400}) {
            const px cue{k.w / 4, k.h * 3 / 4}, press{cue.x - 300 * k.w / 1920, cue.y};
            const int pull = drag * k.h / 1080, aside = k.slant ? -pull / 3 : 0;
            cases.push_back({std::string(k.name) + ", " + std::to_string(drag) + " pixels of drag in 1080 rows", k.w,
                             k.h, k.tcp, k.refuse, press,
                             {{press.x + aside / 2, press.y + pull / 2}, {press.x + aside, press.y + pull}}, false, true,
                             k.taken});
        }
    for (const rest_case& k : cases) {
        SCOPED_TRACE(k.name);
        serve(k.w, k.h, k.tcp);
        counts_file counts;
        ASSERT_TRUE(counts.ok());
        start({"-geometry", std::to_string(k.w) + "x" + std::to_string(k.h) + "+0+0"},
              counted_way(counts, k.tcp, k.refuse ? k.refuse : ""));
        const px cue{k.w / 4, k.h * 3 / 4}, red{k.w / 2, k.h / 2};
        ASSERT_EQ(first_.at(cue.x, cue.y), white) << keep(first_, "first");
        ASSERT_EQ(first_.at(red.x, red.y), xh::red) << keep(first_, "first");
        press_at(k.press);
        for (const px& to : k.drags)
            drag_to(to);
        ASSERT_TRUE(shows([&](const image& i) { return i.diff(first_) > 0; }, "the line"));
        app_->wait_still();
        damage_counter sent(x_->name(), app_->window());
        ASSERT_TRUE(sent.ok());
        app_->release();
        const auto left = [&](const image& i) {
            return i.at(cue.x, cue.y) != white && (!k.red_leaves || i.at(red.x, red.y) != xh::red);
        };
        ASSERT_TRUE(shows(left, k.red_leaves ? "both balls leave their places" : "the cue ball leave"));
        // The line's boxes, and perhaps the next frame's bands that come
        // hard on them: a few thousand pixels, where a whole frame is two
        // million or more.
        if (k.release_sends_little) {
            EXPECT_LT(sent.first_update(), sent.window_pixels() / 10) << "pixels of the release's frame";
        }
        const image rest = at_rest();
        expect_whole_frame_is(rest, counts);
        if (k.taken) {
            EXPECT_TRUE(k.taken(*counts))
                << "puts through shared memory " << counts->shm_puts << ", over the connection " << counts->puts
                << ", fills " << counts->fills << ", swaps " << counts->swaps << ", Mesa's copies " << counts->mesa_copies << " (small " << counts->small_mesa_copies << ")";
        }
        app_.reset();
    }
}

// The release's frame paints out the line the shot leaves on the screen
// as the boxes along it, each painted as a whole frame paints it: the
// table, then every ball that meets it. Here the line lies across a static
// ball and the red ball on purpose, where boxes painted with the table
// alone would leave a stripe of green until an expose. A click where
// nothing moves, after a right drag has drawn a long slanting line from
// the last left press, sends that frame alone: no more than the line's own
// boxes, where the one rectangle the line spans is five times as many
// pixels. Then a shot whose line crosses another static ball and the red
// ball, and whose ball leaves up the table's left side, clear of them:
// at rest the picture is the whole frame an expose paints. Through shared
// memory and over the connection.
TEST_P(Window, ReleasesFramePaintsOutALineAcrossBallsAsAWholeFrameDoes)
{
    struct way {
        const char* name;
        bool tcp;
        const char* refuse; // ROLLANZA_REFUSE, or none
    };
    const way ways[] = {{"through shared memory", false, nullptr},
                        {"over the connection, the server made to refuse shared memory", false, "shm"},
                        {"over TCP", true, nullptr}};
    const int w = 500, h = 500;
    const table_view view(w, h);
    const auto table_point = [&](px p) { return view.to_table(view.from_toolkit(p.x, p.y)); };
    // From beside the red ball to past static ball 0, up and to the right.
    const px click{175, 304}, end{488, 78};
    pixel_box boxes[16];
    const int n = line_boxes(table_point(click), table_point(end), w, h, boxes, 16);
    long line_pixels = 0;
    for (int i = 0; i < n; ++i)
        line_pixels += boxes[i].area();
    // From inside the red ball to inside static ball 1, below it: the cue
    // ball goes up and back down the left of the table, some 280 units.
    const px press{254, 265}, release{273, 347};
    for (const way& k : ways) {
        SCOPED_TRACE(k.name);
        serve(1024, 768, k.tcp);
        counts_file counts;
        ASSERT_TRUE(counts.ok());
        start({}, counted_way(counts, k.tcp, k.refuse ? k.refuse : ""));
        press_at(click);
        app_->release();
        app_->press(3);
        drag_to(end);
        // Over the balls, the line is in their complements.
        ASSERT_TRUE(shows([&](const image& i) { return line_share(i, click, end, xor_green) > 0.6; }, "the line"));
        app_->release(3);
        app_->wait_still();
        // Counted in the program: over the connection the server reports a
        // fill of many rectangles as the one box around them.
        const long sent = counts->sent_pixels;
        press_at(click);
        app_->release();
        EXPECT_TRUE(shows([&](const image& i) { return i.diff(first_) == 0; }, "the first picture again"));
        EXPECT_LE(counts->sent_pixels - sent, line_pixels) << "pixels the click's frame sent";
        press_at(press);
        drag_to({(press.x + release.x) / 2, (press.y + release.y) / 2});
        drag_to(release);
        ASSERT_TRUE(shows([&](const image& i) { return line_share(i, press, release, xor_green) > 0.3; }, "the shot's line"));
        app_->release();
        ASSERT_TRUE(shows([&](const image& i) { return i.at(125, 375) != white; }, "the cue ball leave"));
        const image rest = at_rest();
        expect_whole_frame_is(rest, counts);
        app_.reset();
    }
}

// A slow ball's frames at 4K send about the crescents its disc gains and
// leaves, well under the disc's own box, which one box a ball never falls
// below.
TEST_P(Window, SlowBallSendsLessThanItsBox)
{
    const int w = 3840, h = 2160;
    const px cue{w / 4, h * 3 / 4};
    x_ = std::make_unique<xserver>(w, h);
    start({"-geometry", std::to_string(w) + "x" + std::to_string(h) + "+0+0"});
    press_at(cue);
    drag_to({cue.x, cue.y + 40});
    std::this_thread::sleep_for(milliseconds(50));
    damage_counter sent(x_->name(), app_->window());
    ASSERT_TRUE(sent.ok());
    app_->release();
    app_->wait_still(milliseconds(30000));
    const long updates = sent.count() - sent.whole();
    ASSERT_GT(updates, 10) << "the ball was not drawn rolling";
    const double per_update = static_cast<double>(sent.median_part_update());
    const double disc_box = (w / 10 + 4) * (h / 10 + 4); // its ellipse's box and two pixels round it
    EXPECT_LT(per_update, 0.5 * disc_box) << "the middle update's pixels, of " << updates << " updates";
}

// Resizes while the balls roll, shrinking and growing the window under the
// frames drawn as boxes: a box past the new edge is refused by the X
// server. It runs on, what rests is what a whole frame paints, and the
// refusals leave nothing behind: it sleeps at rest and a drag sends its line.
TEST_P(Window, ResizesWhileBallsRoll)
{
    start();
    start_long_roll();
    const struct {
        int w, h;
    } sizes[] = {{300, 200}, {800, 700}, {1, 1}, {40, 600}, {1000, 30}, {640, 480}, {500, 500}};
    for (int i = 0; i < 70; ++i) {
        app_->resize(sizes[i % 7].w, sizes[i % 7].h);
        std::this_thread::sleep_for(milliseconds(2 + i % 5 * 4));
        ASSERT_TRUE(app_->running()) << "ended at resize " << i << ", status " << app_->wait_exit() << ":\n" << app_->output();
    }
    const image rest = at_rest();
    EXPECT_TRUE(app_->running()) << app_->output();
    EXPECT_TRUE(repainted_whole());
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the whole frame equal to the picture at rest"))
        << keep(rest, "rest");
    rests_and_drags_as_ever();
}

// A window manager resizes the window again and again while the user drags,
// in the default mode and every mode that draws into the front buffer.
// Mesa's software renderers read the window there at a size they ask the
// server for; a size changed under them must neither overrun their buffer
// nor bring a refusal that ends the program. It runs on and shows the table.
TEST_P(Window, DragWhileAnotherClientResizesTheWindow)
{
    struct size {
        int w, h;
    };
    const size shrink_and_grow[] = {{300, 200}, {800, 700}, {40, 600}, {1000, 30}, {640, 480}, {500, 500}, {120, 90}};
    for (const char* mode : {"", "3", "4", "5", "6"})
        for (const bool only_grow : {false, true}) {
            SCOPED_TRACE(std::string("mode ") + (*mode ? mode : "none") + (only_grow ? ", growing" : ", shrinking and growing"));
            start(*mode ? std::vector<std::string>{mode} : std::vector<std::string>{});
            press_at(P);
            for (int i = 0; i < 60; ++i) {
                const size s = only_grow ? size{200 + 12 * i, 150 + 10 * i} : shrink_and_grow[i % 7];
                app_->resize(s.w, s.h);
                for (int m = 0; m < 3; ++m) { // the window lies at the screen's corner
                    x_->move(20 + (i * 7 + m * 13) % 160, 20 + (i * 11 + m * 29) % 160);
                    std::this_thread::sleep_for(milliseconds(1 + (i + m) % 4));
                }
                ASSERT_TRUE(app_->running()) << "ended at resize " << i << ", status " << app_->wait_exit() << ":\n"
                                             << app_->output();
            }
            app_->resize(500, 500);
            drag_to(P);
            app_->release(); // where it pressed, at the size it pressed in: no shot to wait for
            const image rest = app_->wait_still();
            EXPECT_TRUE(app_->running()) << app_->output();
            EXPECT_GT(count(rest, green), rest.w * rest.h / 2) << keep(rest, "after the resizes");
            EXPECT_EQ(app_->output(), "");
            app_.reset();
        }
}

// The modes that draw into the front buffer at every motion leave the X
// server to its other clients. During a fast drag while a ball rolls, in a
// window maximised on a 4K screen, another client making a round trip every
// 2 ms (a window manager, a panel, a terminal) gets its answers. A server
// held while the program draws answers nobody else until that drawing is
// done, tens of milliseconds a motion at this size, and lets a trip through
// only between one drawing and the next: a few hundred of the 1500 at most,
// where a loaded machine's server, merely busy, still answers some 900.
TEST_P(Window, OtherClientsRunDuringAFrontBufferDrag)
{
    const int w = 3840, h = 2160;
    x_ = std::make_unique<xserver>(w, h);
    ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
    const milliseconds span(3000);
    const long scheduled = span / milliseconds(2);
    for (const char* mode : {"3", "4"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        start({"-geometry", std::to_string(w) + "x" + std::to_string(h) + "+0+0", mode});
        const px cue{w * 125 / 500, h * 375 / 500};
        press_at({w * 400 / 500, cue.y}); // the long roll's shot, at this size
        drag_to({w * 100 / 500, cue.y});
        app_->release();
        ASSERT_TRUE(shows([&](const image& i) { return i.at(cue.x, cue.y) != white; }, "the cue ball roll"));
        const px centre{120, 120};
        press_at(centre);
        round_trips other(x_->name(), span);
        ASSERT_TRUE(other.ok());
        int events = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (auto next = t0; next - t0 < span; next += milliseconds(1)) {
            std::this_thread::sleep_until(next);
            const double a = events++ * 0.05;
            drag_to({centre.x + static_cast<int>(60 * std::cos(a)), centre.y + static_cast<int>(60 * std::sin(a))});
        }
        const round_trips::figures f = other.wait();
        EXPECT_GE(f.count, scheduled / 3) << "round trips of " << scheduled << " in " << span.count() << " ms; p99 "
                                          << f.p99_ms << " ms, worst " << f.worst_ms << " ms";
        app_->release();
        app_.reset();
    }
}

// A grab would stop every other client, the window manager and the
// compositor among them, for as long as the program holds it: none is
// taken while the balls roll, a line is dragged over them and the window
// changes size, in the modes that draw a line, where frames go out as
// boxes and where they pass for a GPU's.
TEST_P(Window, NeverGrabsTheServer)
{
    for (const bool as_gpu : {false, true})
        for (const char* mode : {"", "3", "4", "5", "6"}) {
            SCOPED_TRACE(std::string("mode ") + (*mode ? mode : "none") + (as_gpu ? ", as a GPU" : ""));
            request_log log(x_->name());
            ASSERT_TRUE(log.ok());
            start(*mode ? std::vector<std::string>{mode} : std::vector<std::string>{},
                  as_gpu ? as_a_gpu() : std::vector<std::string>{});
            start_long_roll();
            press_at(P);
            for (int i = 0; i < 40; ++i) {
                drag_to(i % 2 ? A : B);
                if (i % 10 == 5)
                    app_->resize(400 + 10 * i, 500);
                std::this_thread::sleep_for(milliseconds(10));
            }
            app_->release();
            std::this_thread::sleep_for(milliseconds(200)); // the log's last requests
            const std::vector<request_log::request> requests = log.requests();
            EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const request_log::request& r) { return r.grab; }), 0)
                << "server grabs";
            app_.reset();
        }
}

// What no picture tells, counted in the program: in the default mode on a
// display on the same machine, the boxes of a soft shot and of the line are
// put through memory shared with the server, a segment removed from the
// name space only once the server has it; none goes over the connection,
// none small through Mesa's copy, which waits for the server at each; and
// nothing is presented with the line's logic operation still enabled,
// which makes the software renderers read every pixel they draw.
TEST_P(Window, BoxesGoThroughSharedMemoryAndLeaveNoLogicOperation)
{
    counts_file counts;
    ASSERT_TRUE(counts.ok());
    start({}, counted(counts));
    press_at(P);
    drag_to(A);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
    app_->move(P.x, P.y);
    app_->release(); // where it pressed: no shot
    press_at({200, 375});
    drag_to({230, 360});
    app_->release();
    ASSERT_TRUE(shows([&](const image& i) { return i.at(125, 375) != white; }, "the cue ball leave its place"));
    at_rest();
    press_at(P);
    drag_to(B);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, B, xor_green); }, "the line to B after the shot"));
    EXPECT_TRUE(repainted_whole()); // a whole frame after a stroke
    drag_to(A);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A after the frame"));
    app_->move(P.x, P.y);
    app_->release();
    settled();
    EXPECT_GT(counts->shm_puts, 20) << "boxes put through shared memory";
    EXPECT_EQ(counts->puts, 0) << "boxes sent over the connection";
    EXPECT_GE(counts->shm_attaches, 1);
    EXPECT_EQ(counts->attached_removed, 0) << "segments removed before the server attached them";
    EXPECT_EQ(counts->small_mesa_copies, 0) << "boxes under " << interposed_counts::small_copy_pixels
                                            << " pixels copied by Mesa";
    EXPECT_EQ(counts->logic_op_presented, 0) << "swaps, copies and puts with the logic operation enabled";
}

// While only the balls move, the default mode sends the boxes they moved
// through, not the window; the numbered modes keep whole frames, since what
// they show is what whole frames do to a line in the front buffer.
TEST_P(Window, RollingFramesSendWhatMoved)
{
    struct sent_case {
        const char* mode;
        bool boxes;
    };
    for (const sent_case& k : {sent_case{nullptr, true}, sent_case{"6", false}, sent_case{"3", false}}) {
        SCOPED_TRACE(k.mode ? std::string("mode ") + k.mode : std::string("default mode"));
        start_rolling_along_the_row(k.mode);
        damage_counter sent(x_->name(), app_->window());
        ASSERT_TRUE(sent.ok());
        std::this_thread::sleep_for(milliseconds(1000));
        const long updates = sent.count(), whole = sent.whole();
        ASSERT_GT(updates, 10) << "the ball was not drawn rolling";
        if (k.boxes) {
            EXPECT_EQ(whole, 0) << "whole frames among " << updates;
            // A ball of 90 by 70 pixels and its way in a sixtieth of a second.
            EXPECT_LE(static_cast<double>(sent.pixels()) / updates, 0.05 * sent.window_pixels());
        } else {
            // The counter may start inside a frame's rectangles, and see
            // its rest as an update of its own.
            EXPECT_GE(whole, updates - 1) << "whole frames among " << updates;
        }
        app_.reset();
    }
}

// Over TCP the server cannot attach the program's memory and refuses it, as
// across a network: the program's boxes go over the connection instead, a
// rolling ball still sends bands, not whole frames, it rests and sleeps, and
// a drag shows its line.
TEST_P(Window, OverTcpBoxesGoOverTheConnection)
{
    serve_over_tcp(1024, 768);
    counts_file counts;
    ASSERT_TRUE(counts.ok());
    start_rolling_along_the_row("", counted(counts, {over_tcp()}));
    damage_counter sent(x_->name(), app_->window());
    ASSERT_TRUE(sent.ok());
    const long swaps = counts->swaps;
    std::this_thread::sleep_for(milliseconds(1000));
    const long updates = sent.count();
    ASSERT_GT(updates, 10) << "the ball was not drawn rolling";
    EXPECT_EQ(counts->swaps - swaps, 0) << "whole frames while the ball rolled";
    EXPECT_LE(static_cast<double>(sent.pixels()) / updates, 0.05 * sent.window_pixels());
    rests_and_drags_as_ever();
    EXPECT_EQ(counts->shm_attaches, 1) << "memory offered to the server";
    EXPECT_EQ(counts->shm_puts, 0) << "puts through memory the server refused";
    EXPECT_GT(counts->fills, 20) << "fills over the connection";
    EXPECT_EQ(app_->output(), "");
}

// A timer draws the rolling ball once a screen refresh: it shows moving
// from grab to grab, and then comes to rest as before.
TEST_P(Window, RollingBallIsDrawnFrameAfterFrame)
{
    start();
    start_long_roll();
    image prev = app_->grab();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(milliseconds(30));
        ASSERT_TRUE(shows([&](const image& g) { return g.diff(prev) > 0; }, "the ball move on", milliseconds(1000)))
            << "after grab " << i;
        prev = last_;
    }
    const image rest = app_->wait_still(milliseconds(30000));
    EXPECT_NEAR(count(rest, white), count(first_, white), disc_tolerance) << "the ball rests whole" << keep(rest, "rest");
}

// llvmpipe draws on the program's own thread unless the user's
// LP_NUM_THREADS says otherwise; the picture is the same to the byte.
TEST_P(Window, RendererThreadsLeaveThePictureAlone)
{
    struct run {
        image first, drag;
        long threads;
    };
    const auto picture = [&](std::vector<std::string> env) {
        start({}, std::move(env));
        press_at(P);
        drag_to(A);
        EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
        const run r{first_, settled(), app_->threads()};
        app_.reset();
        return r;
    };
    const run own = picture({});
    const run threads = picture({"LP_NUM_THREADS=8"});
    if (std::string(GetParam()) == "llvmpipe") {
        EXPECT_GE(threads.threads, own.threads + 8) << "the user's LP_NUM_THREADS was not honoured";
    }
    EXPECT_EQ(own.first.diff(threads.first), 0) << keep(own.first, "own") << keep(threads.first, "threads");
    EXPECT_EQ(own.drag.diff(threads.drag), 0) << keep(own.drag, "own_drag") << keep(threads.drag, "threads_drag");
}

} // namespace
