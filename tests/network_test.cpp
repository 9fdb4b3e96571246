// Frames over a network: a display reached over TCP, where the server
// cannot attach the program's memory and every pixel crosses the
// connection, and the tests' relay, which counts the bytes, slows the link
// or stops reading it.

#include "flat_runs.h"
#include "held_clock.h"
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;

// The same program twice, on two servers of one size, driven alike: over
// TCP through the fixture, and on the local socket, through memory shared
// with its server, as the picture the first must match.
class Network : public Window {
protected:
    // Starts both, in mode (none where empty), w by h, on one held clock.
    void start_both(const char* mode, int w, int h)
    {
        serve_over_tcp(w, h);
        local_ = std::make_unique<xserver>(w, h);
        ASSERT_TRUE(local_->ok()) << "Xvfb did not start";
        std::vector<std::string> args = {"-geometry", std::to_string(w) + "x" + std::to_string(h) + "+0+0"};
        if (*mode)
            args.push_back(mode);
        // Fresh counts and a fresh clock for each pair.
        tcp_counts_ = std::make_unique<counts_file>();
        local_counts_ = std::make_unique<counts_file>();
        ASSERT_TRUE(tcp_counts_->ok() && local_counts_->ok());
        clock_ = std::make_unique<held_clock>(std::vector<const counts_file*>{tcp_counts_.get(), local_counts_.get()});
        start(args, counted(*tcp_counts_, {over_tcp(), "ROLLANZA_CLOCK=test"}));
        run_options o;
        o.args = args;
        o.gallium = GetParam();
        o.env = counted(*local_counts_, {"ROLLANZA_CLOCK=test"});
        local_app_ = std::make_unique<app>(*local_, program_path(), o);
        ASSERT_TRUE(local_app_->wait_window()) << "no painted window titled Rollanza on the local socket";
        local_first_ = local_app_->wait_still();
    }

    // Presses at press and drags in two motions to release, in both, and
    // waits until both have drawn the line where the pointer stopped: a
    // click of the middle button, which changes nothing, is taken after
    // every motion before it, and then no timer is left for a line.
    testing::AssertionResult drag_both(px press, px release)
    {
        const long clicks[] = {(*tcp_counts_)->clicks_done, (*local_counts_)->clicks_done};
        const px half{(press.x + release.x) / 2, (press.y + release.y) / 2};
        for (app* a : both()) {
            a->move(press.x, press.y);
            a->press();
        }
        for (const px& p : {half, release}) {
            clock_->advance(100);
            for (app* a : both())
                a->move(p.x, p.y);
        }
        for (app* a : both()) {
            a->press(2);
            a->release(2);
        }
        if (!taken(clicks, 3))
            return testing::AssertionFailure() << "the press and the middle click not taken";
        if (!poll([&] { return clock_->all_idle(); }))
            return testing::AssertionFailure() << "the line's timer never stopped";
        return testing::AssertionSuccess();
    }

    // Lets go in both, and waits until both have taken the release.
    testing::AssertionResult release_both()
    {
        const long clicks[] = {(*tcp_counts_)->clicks_done, (*local_counts_)->clicks_done};
        clock_->advance(100);
        for (app* a : both())
            a->release();
        if (taken(clicks, 1))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the release not taken";
    }

    std::vector<app*> both() const { return {app_.get(), local_app_.get()}; }
    // Whether both have taken n more clicks than they had.
    bool taken(const long (&before)[2], long n) const
    {
        return poll([&] {
            return (*tcp_counts_)->clicks_done >= before[0] + n && (*local_counts_)->clicks_done >= before[1] + n;
        });
    }

    std::unique_ptr<xserver> local_;
    std::unique_ptr<app> local_app_;
    image local_first_;
    std::unique_ptr<counts_file> tcp_counts_, local_counts_;
    std::unique_ptr<held_clock> clock_;
};

INSTANTIATE_TEST_SUITE_P(Renderers, Network, testing::Values("softpipe", "llvmpipe"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// Over TCP every picture is the program's own: at the start, with the
// line, on the way and at rest after a soft and after a strong shot, in
// every mode, it is to the pixel the picture the same program shows
// through shared memory, and at rest the whole frame a window taken off
// it paints. A run's end one pixel
// off, a colour taken from a neighbour, a rectangle carried down past a
// change of colour, or a last frame left unsent, each leaves pixels the
// renderer did not draw.
TEST_P(Network, OverTcpPicturesAreThoseOfSharedMemoryAndOfWholeFrames)
{
    const int w = 900, h = 700;
    struct shot {
        const char* name;
        px press, release;
    };
    // The cue ball to the right along its row, its line level, whose boxes
    // hold rows of one colour from side to side, the line's under the
    // table's; then, from wherever it rests, a shot more than twice as
    // long, its way crossing the table, past the red ball, to the far side.
    const shot shots[] = {
        {"a soft shot", {w / 2, h * 6 / 7}, {w / 2 - 150, h * 6 / 7}},
        {"a strong shot", {w / 2 + 150, h / 4}, {w / 2 + 150 - 240, h / 4 + 320}},
    };
    for (const char* mode : {"", "1", "2", "3", "4", "5", "6"}) {
        SCOPED_TRACE(std::string("mode ") + (*mode ? mode : "none"));
        start_both(mode, w, h);
        EXPECT_EQ(first_.diff(local_first_), 0) << "the first frame" << keep(first_, "first_tcp")
                                                << keep(local_first_, "first_local");
        for (const shot& s : shots) {
            SCOPED_TRACE(s.name);
            ASSERT_TRUE(clock_->all_idle() || clock_->run_to_rest()) << "the drag's timer never stopped";
            ASSERT_TRUE(drag_both(s.press, s.release));
            const image line = app_->wait_still(), local_line = local_app_->wait_still();
            EXPECT_EQ(line.diff(local_line), 0) << "the line" << keep(line, "line_tcp") << keep(local_line, "line_local");
            ASSERT_TRUE(release_both());
            for (int i = 0; i < 5; ++i)
                ASSERT_TRUE(clock_->step(100)) << "a tick not taken";
            const image way = app_->wait_still(), local_way = local_app_->wait_still();
            EXPECT_EQ(way.diff(local_way), 0) << "half a second on" << keep(way, "way_tcp") << keep(local_way, "way_local");
            ASSERT_TRUE(clock_->run_to_rest()) << "the balls still roll";
            const image rest = at_rest(), local_rest = xh::at_rest(*local_, *local_app_);
            EXPECT_GT(rest.diff(first_), 0) << "nothing moved" << keep(rest, "rest_tcp");
            EXPECT_EQ(rest.diff(local_rest), 0) << "at rest" << keep(rest, "rest_tcp") << keep(local_rest, "rest_local");
            // At rest nothing else is filled or put.
            const interposed_counts& tcp = **tcp_counts_;
            const long presented = tcp.fills + tcp.puts;
            app_->expose();
            EXPECT_TRUE(poll([&] { return tcp.fills + tcp.puts > presented; })) << "no whole frame after the window was uncovered";
            EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; },
                              "the whole frame equal to the picture at rest"))
                << keep(rest, "rest");
        }
        EXPECT_EQ((*tcp_counts_)->shm_puts, 0) << "puts through memory the server cannot attach";
        app_.reset();
        local_app_.reset();
    }
}

// As ssh -X over a modest network: 10 ms each way, 1 MB a second, and
// 512 KB held before the far side stops reading.
const link_shape slow_link{10, 1000000, 512 * 1024};

// The whole frame a window of a desktop's size asks for when another
// window is taken off it costs its edges over TCP, as the relay counts
// them: the table's rectangles and the runs of five discs, where its
// pixels would be 8 MB; and no more than the picture's own cut.
TEST_P(Window, WholeFrameOverTcpAt1080pCostsItsCut)
{
    serve_through_relay(1920, 1080);
    start({"-geometry", "1920x1080+0+0"}, {through_relay()});
    const image rest = at_rest();
    const long long before = written_when_quiet(*relay_);
    app_->expose();
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the whole frame equal to the picture at rest"))
        << keep(rest, "rest");
    at_rest();
    const long long bytes = written_when_quiet(*relay_) - before;
    // A disc's rows differ in width, a rectangle each at least: five discs
    // of a hundred rows or more are thousands of bytes.
    EXPECT_GT(bytes, 2000) << "bytes sent after the window was uncovered: no whole frame";
    EXPECT_LE(bytes, 32 * 1024) << "bytes of a whole frame";
    // And no more than its cut: the picture's rows, from the top, in
    // pieces of 2^18 pixels, the pieces the presenter reads back and cuts,
    // each colour filled once in the frame. Besides the frame go the
    // question after it and what the timer chain it starts asks for the
    // screen's refresh rate: 56 bytes, against the 176 that pieces of a
    // put's 2^16 pixels add.
    const int piece_rows = (1 << 18) / rest.w;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(rest.w) * rest.h);
    for (int y = 0; y < rest.h; ++y)
        for (int x = 0; x < rest.w; ++x) {
            const rgb c = rest.at(x, y);
            pixels[static_cast<std::size_t>(y) * rest.w + x] = static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b);
        }
    flat_runs runs;
    std::set<std::uint32_t> colours;
    long cut = 0;
    for (int y0 = 0; y0 < rest.h; y0 += piece_rows) {
        const int y1 = std::min(rest.h, y0 + piece_rows);
        runs.cut(&pixels[static_cast<std::size_t>(y0) * rest.w], rest.w, y1 - y0, rest.w, 0xffffffu);
        for (const flat_runs::rect& r : runs.rects())
            colours.insert(r.pixel);
        cut += flat_runs::rect_bytes * static_cast<long>(runs.rects().size());
        for (const flat_runs::rows& i : runs.images())
            cut += flat_runs::image_bytes(rest.w, i.y1 - i.y0);
    }
    cut += flat_runs::colour_bytes * static_cast<long>(colours.size());
    EXPECT_LE(bytes, cut + 64) << "bytes of a whole frame whose cut costs " << cut;
}

// Over a slow link the line follows the pointer, in the default mode,
// whose line goes out as its boxes, and in mode 1, whose every motion is a
// whole frame: after a two-second burst of motions, a thousand a second,
// the line stands where the pointer stopped, from the press, and nothing
// else differs from the table at the start. Frames did not queue on the
// way: the link never held more than the window of frames in flight may,
// what it carries in a round trip and a frame more, each at most a whole
// frame, and once the pointer stopped no more than those went out.
TEST_P(Window, OverASlowLinkTheLineFollowsThePointer)
{
    struct line_case {
        const char* mode;
        rgb colour;
    };
    for (const line_case& k : {line_case{"", xor_green}, line_case{"1", white}}) {
        SCOPED_TRACE(std::string("mode ") + (*k.mode ? k.mode : "none"));
        serve_through_relay(1000, 800, slow_link);
        std::vector<std::string> args = {"-geometry", "1000x800+0+0"};
        if (*k.mode)
            args.push_back(k.mode);
        start(args, {through_relay()});
        const long long before = written_when_quiet(*relay_);
        // Uncovered, the window is black until the whole frame paints it.
        app_->expose();
        ASSERT_TRUE(shows([&](const image& i) { return i.diff(first_) == 0; }, "the whole frame"));
        const long long frame = written_when_quiet(*relay_) - before;
        const px from{250, 200};
        press_at(from);
        px to = from;
        int events = 0;
        long long most_held = 0; // on the link, read from the program and not yet at the server
        const auto t0 = std::chrono::steady_clock::now();
        do {
            const double a = events++ * 0.01;
            to = {from.x + static_cast<int>(std::lround(120 * std::cos(a))),
                  from.y + static_cast<int>(std::lround(120 * std::sin(a)))};
            drag_to(to);
            most_held = std::max(most_held, relay_->held());
            std::this_thread::sleep_for(milliseconds(1));
        } while (std::chrono::steady_clock::now() - t0 < milliseconds(2000));
        const long long stopped = relay_->to_server();
        EXPECT_TRUE(shows(
            [&](const image& i) { return has_line(i, from, to, k.colour) && diff_off_line(i, first_, from, to) == 0; },
            "the line where the pointer stopped"));
        at_rest();
        const long long after = written_when_quiet(*relay_) - stopped;
        const long long round_trip = slow_link.bytes_per_second * 2 * slow_link.one_way_delay_ms / 1000;
        const long long window = round_trip + 2 * frame + 4096;
        EXPECT_LE(most_held, window) << "bytes on the link at once during " << events << " motions; a whole frame "
                                     << frame << ", a round trip's " << round_trip;
        EXPECT_LE(after, window) << "bytes written once the pointer stopped; a whole frame " << frame
                                 << ", a round trip's " << round_trip;
        app_.reset();
    }
}

// A shot comes to rest on the screen over a slow link about when it does
// over a fast one: the frames that would have queued behind the link are
// never sent, the one the balls rest in is, and what rests is what a whole
// frame paints. Soft and strong, along the cue ball's row, clear of the red
// ball, so that friction alone sets when it rests: from the release's frame
// to the last, by the server's clock, within a second of the fast link's.
TEST_P(Window, OverASlowLinkAShotRestsAboutWhenItDoesOverAFastOne)
{
    const int w = 1000, h = 800;
    for (const int drag : {150, 400}) {
        SCOPED_TRACE(std::to_string(drag) + " pixels of drag");
        long spans[2] = {0, 0};
        for (const bool slow : {false, true}) {
            SCOPED_TRACE(slow ? "the slow link" : "the fast link");
            serve_through_relay(w, h, slow ? slow_link : link_shape{});
            start({"-geometry", std::to_string(w) + "x" + std::to_string(h) + "+0+0"}, {through_relay()});
            const px press{600, 600};
            aim_right(press, drag);
            damage_counter sent(x_->name(), app_->window());
            ASSERT_TRUE(sent.ok());
            app_->release();
            ASSERT_TRUE(shows([&](const image& i) { return i.at(w / 4, h * 3 / 4) != white; }, "the cue ball leave"));
            const image rest = at_rest();
            EXPECT_TRUE(sent.sync());
            spans[slow] = sent.span_ms();
            app_->expose();
            EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; },
                              "the whole frame equal to the picture at rest"))
                << keep(rest, "rest");
            app_.reset();
        }
        // Friction stops the ball 20 ms after the release for every pixel of drag.
        EXPECT_GT(spans[0], drag * 20 - 500) << "ms from the release's frame to the last, over the fast link";
        EXPECT_NEAR(spans[1], spans[0], 1000) << "ms from the release's frame to the last over the slow link, against the fast";
    }
}

// Over a slow link the balls rest on the screen where they stopped: the
// frame that had to wait for the last one's answer is sent once it comes,
// though nothing moves by then. The clock is the test's, stepped a third of
// a second at a time, each step straight after the last, over a link of
// 100 ms each way, as across an ocean: most ticks come while the frame
// before is still on the link, the one of the step that stops the ball
// among them. A drag of 164 pixels stops it 3280 ms after the release, 280
// into its last step, which moves it some 25 pixels: the last slice of a
// roll moves nothing, as its velocity would turn back.
TEST_P(Window, OverASlowLinkTheBallsRestWhereTheyStopped)
{
    for (const char* mode : {"", "1"}) {
        SCOPED_TRACE(std::string("mode ") + (*mode ? mode : "none"));
        serve_through_relay(1000, 800, {100, 1000000, 512 * 1024});
        counts_file counts;
        ASSERT_TRUE(counts.ok());
        held_clock clock({&counts});
        std::vector<std::string> args = {"-geometry", "1000x800+0+0"};
        if (*mode)
            args.push_back(mode);
        start(args, counted(counts, {through_relay(), "ROLLANZA_CLOCK=test"}));
        const long clicks = counts->clicks_done;
        press_at({600, 600});
        drag_to({600 - 164, 600});
        clock.advance(100);
        app_->release();
        ASSERT_TRUE(poll([&] { return counts->clicks_done >= clicks + 2; })) << "the shot not taken";
        ASSERT_TRUE(clock.run_to_rest(300)) << "the balls still roll";
        const image rest = at_rest();
        EXPECT_GT(rest.diff(first_), 0) << "nothing moved";
        app_->expose();
        EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the whole frame equal to the picture at rest"))
            << keep(rest, "rest");
        app_.reset();
    }
}

// A long fast link, 50 ms each way at 12.5 MB a second, 4 MB held: the
// window of frames in flight grows until the rolling ball's frames reach
// the screen about as often as over a fast link; and so where each way's
// delay varies by up to 8 ms either way, as over a busy network, so that
// the round trips spread over two frame periods. The same strong shot over
// each, the frames counted on the server's side, as it reports them.
TEST_P(Window, OverALongFastLinkTheBallRollsAtAboutTheFastLinksFrames)
{
    const int w = 1000, h = 800;
    struct link_case {
        const char* name;
        link_shape shape;
    };
    const link_case links[] = {{"the fast link", {}},
                               {"100 ms round trip", {50, 12500000, 4L << 20}},
                               {"100 ms round trip, 8 ms of jitter each way", {50, 12500000, 4L << 20, 8}}};
    double fast = 0;
    for (const link_case& k : links) {
        SCOPED_TRACE(k.name);
        serve_through_relay(w, h, k.shape);
        start({"-geometry", std::to_string(w) + "x" + std::to_string(h) + "+0+0"}, {through_relay()});
        const px press{600, 600};
        aim_right(press, 400);
        damage_counter shown(x_->name(), app_->window());
        ASSERT_TRUE(shown.ok());
        app_->release();
        ASSERT_TRUE(shows([&](const image& i) { return i.at(w / 4, h * 3 / 4) != white; }, "the cue ball leave"));
        const image rest = at_rest();
        written_when_quiet(*relay_);
        EXPECT_TRUE(shown.sync());
        const double rate = shown.frames_a_second(0);
        if (&k == links) {
            fast = rate;
            EXPECT_GT(rate, 10) << "frames a second over the fast link";
        } else {
            EXPECT_GE(rate, 0.8 * fast) << "frames a second, against " << fast << " over the fast link";
        }
        app_->expose();
        EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the whole frame equal to the picture at rest"))
            << keep(rest, "rest");
        app_.reset();
    }
}

// A link that slows under a rolling ball, once the window of frames in
// flight has grown past two frames on the link: the frames in flight fall
// back to what it carries, and from then to rest the link holds at most
// what the window may then hold, a round trip's bytes at the slowed rate
// and a frame more, so the picture is never further behind the balls than
// those bytes take to cross: not the window the fast link carried, nor the
// queue that frames sent at the screen's rate would build. A long fast link, 50 ms each way
// at 12.5 MB a second, slowed to 16 KB a second, less than a frame a
// round trip, under the default mode's boxes; and a link slowed tenfold,
// from 60 KB a second to 6, under mode 1's whole frames of 1900 by 1000,
// which no round trip carries even before. Frames that far apart may be
// whole: each is at most a whole frame, an expose's. What rests is what a
// whole frame paints.
TEST_P(Window, ALinkThatSlowsUnderARollingBallHoldsAFrameOrTwo)
{
    struct slowing_case {
        const char* name;
        const char* mode;
        int w, h;
        long from, to; // bytes a second
    };
    const int one_way_ms = 50;
    const slowing_case cases[] = {
        {"12.5 MB a second slowed to 16 KB, boxes", "", 1000, 800, 12500000, 16000},
        {"60 KB a second slowed to 6 KB, whole frames of 1900 by 1000", "1", 1900, 1000, 60000, 6000},
    };
    for (const slowing_case& k : cases) {
        SCOPED_TRACE(k.name);
        serve_through_relay(k.w, k.h, {one_way_ms, k.from, 4L << 20});
        counts_file counts;
        ASSERT_TRUE(counts.ok());
        std::vector<std::string> args = {"-geometry", std::to_string(k.w) + "x" + std::to_string(k.h) + "+0+0"};
        if (*k.mode)
            args.push_back(k.mode);
        start(args, counted(counts, {through_relay()}));
        long long before = written_when_quiet(*relay_);
        app_->expose();
        ASSERT_TRUE(shows([&](const image& i) { return i.diff(first_) == 0; }, "the whole frame"));
        const long long whole = written_when_quiet(*relay_) - before;
        aim_right({k.w * 3 / 5, k.h * 3 / 4}, 400);
        before = written_when_quiet(*relay_);
        const long asked = counts->questions;
        app_->release();
        // The window grown: more than two frames on the link at once, a
        // frame's bytes those the program wrote a question.
        long long frame = 0;
        ASSERT_TRUE(poll(
            [&] {
                const long frames = counts->questions - asked;
                frame = frames > 10 ? (relay_->to_server() - before) / frames : 0;
                return frame > 0 && relay_->held() > 2 * frame;
            },
            milliseconds(5000)))
            << "the frames in flight never grew past two; a frame " << frame << " B";
        relay_->set_rate(k.to);
        // Fallen back once the answer to a frame written after the slowing
        // has come, which told the gate, and what it had sent before then
        // has crossed.
        const long slowed = counts->questions;
        const long long bound = k.to * 2 * one_way_ms / 1000 + whole + 4096;
        ASSERT_TRUE(poll([&] { return counts->answers + counts->discards > slowed && relay_->held() <= bound; },
                         milliseconds(10000)))
            << "the link still holds " << relay_->held() << " B; a whole frame " << whole << " B";
        // From the fall back to rest, what the link holds, looked at every
        // millisecond.
        std::atomic<long long> most_held{0};
        std::atomic<bool> resting{false};
        std::thread watch([&] {
            while (!resting) {
                most_held = std::max<long long>(most_held, relay_->held());
                std::this_thread::sleep_for(milliseconds(1));
            }
        });
        const image rest = at_rest();
        resting = true;
        watch.join();
        EXPECT_LE(most_held, bound) << "bytes on the slowed link at once, " << 1000 * most_held / k.to
                                    << " ms of it; a whole frame " << whole << " B";
        app_->expose();
        EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the whole frame equal to the picture at rest"))
            << keep(rest, "rest");
        app_.reset();
    }
}

// With the link stalled, the relay reading nothing the program writes and
// still passing on what the server sends, a rolling ball makes the program
// write no more than one frame more, however long its timer ticks on: the
// next waits for the server's answer to the last. The clock is the test's,
// so each of its steps is a tick that moves the ball. A frame is measured
// first: in the default mode the bands of a step, in mode 6, where every
// tick, even one at a time already drawn, is a whole frame, the whole frame
// the window asks for when it is uncovered. And q ends the program at once
// with status 0, with no close of the display that would wait for the
// server for ever. What it wrote comes through once the relay reads again,
// the program gone by then.
TEST_P(Window, OnAStalledLinkTheProgramSendsOneFrameMoreAndQuits)
{
    struct stall_case {
        const char* mode;
        bool whole; // every frame of a rolling ball is whole
    };
    for (const stall_case& k : {stall_case{"", false}, stall_case{"6", true}}) {
        SCOPED_TRACE(std::string("mode ") + (*k.mode ? k.mode : "none"));
        serve_through_relay(500, 500);
        counts_file counts;
        ASSERT_TRUE(counts.ok());
        held_clock clock({&counts});
        start(*k.mode ? std::vector<std::string>{k.mode} : std::vector<std::string>{},
              counted(counts, {through_relay(), "ROLLANZA_CLOCK=test"}));
        long long frame = 0, last = written_when_quiet(*relay_);
        if (k.whole) {
            app_->expose();
            ASSERT_TRUE(shows([&](const image& i) { return i.diff(first_) == 0; }, "the whole frame"));
            frame = written_when_quiet(*relay_) - last;
        }
        const long clicks = counts->clicks_done;
        start_long_roll();
        ASSERT_TRUE(poll([&] { return counts->clicks_done >= clicks + 2; })) << "the shot not taken";
        const auto tick = [&] { return clock.tick(counts, 50); };
        // The first key from the tests' keyboard makes the server switch the
        // keyboard's map, and the toolkit then reads the map again, waiting
        // for the server: as a user's second keyboard does. That is done on
        // the open link, in the ticks below; a key does nothing but q.
        app_->key("a");
        last = written_when_quiet(*relay_);
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(tick()) << "a tick not taken";
            const long long now = written_when_quiet(*relay_);
            ASSERT_GT(now, last) << "no frame sent for the rolling ball";
            if (!k.whole)
                frame = std::max(frame, now - last);
            last = now;
        }
        relay_->stall(true);
        const long long stalled = relay_->to_server();
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(tick()) << "tick " << i << " on the stalled link not taken";
        const long long written = quit_on_the_stalled_link(stalled);
        EXPECT_LE(written, frame * 3 / 2 + 256) << "bytes written in 30 ticks on a stalled link; a frame " << frame;
        app_.reset();
    }
}

// On a link that stalled while nothing moved, q ends the program at once
// with status 0, whatever starts after the stall: a drag or a shot, each of
// which starts the timer chain then, or a resize another client makes,
// whose whole frame goes out then and whose answer a chain then waits for;
// and so does the window manager's close, without q.
// Nothing the program does after its start waits for the server. The
// keyboard map's switch at the first key is taken on the open link, as in
// the stalled-link test above; the shot's press and drag too, and the
// program rests before the stall.
TEST_P(Window, OnALinkStalledAtRestQQuitsWhateverStartsAfter)
{
    enum class after { drag, shot, resize, close };
    struct stall_case {
        const char* name;
        after what;
    };
    for (const stall_case& k : {stall_case{"a drag", after::drag}, stall_case{"a shot", after::shot},
                                stall_case{"a resize", after::resize}, stall_case{"the window manager's close", after::close}}) {
        SCOPED_TRACE(k.name);
        serve_through_relay(500, 500);
        counts_file counts;
        ASSERT_TRUE(counts.ok());
        start({}, counted(counts, {through_relay()}));
        app_->key("a");
        if (k.what == after::shot) {
            press_at({400, 375});
            drag_to({300, 375});
        }
        at_rest();
        relay_->stall(true);
        const long clicks = counts->clicks_done;
        switch (k.what) {
        case after::drag:
            press_at(P);
            drag_to(A);
            drag_to(B);
            break;
        case after::shot:
            app_->release();
            break;
        case after::resize:
            app_->resize(600, 450);
            break;
        case after::close:
            app_->close();
            break;
        }
        // The key comes after all of it, on the same connection; closed,
        // the window ends the program without it.
        if (k.what != after::close)
            app_->key("q");
        EXPECT_EQ(app_->wait_exit(milliseconds(5000)), 0) << "on a link stalled at rest, " << k.name;
        if (k.what == after::drag || k.what == after::shot) {
            EXPECT_EQ(counts->clicks_done, clicks + 1) << "the press or the release not taken before q";
        }
        app_.reset();
    }
}

// The picture at rest waits out the link: the events of a press and a drag
// are still on their way to the program while the window has long been
// still, and then the line they draw is on its way back, and its answer.
// Over links that turned 100 ms and two seconds long each way once the
// program had started, at rest the line stands and the link holds nothing.
TEST_P(Window, AtRestWaitsOutTheLink)
{
    for (const int ms : {100, 2000}) {
        SCOPED_TRACE(std::to_string(ms) + " ms each way");
        serve_through_relay(500, 500);
        start({}, {through_relay()});
        relay_->delay(ms);
        press_at(P);
        drag_to(A);
        const image rest = at_rest();
        EXPECT_TRUE(has_line(rest, P, A, xor_green)) << keep(rest, "rest");
        EXPECT_EQ(relay_->held(), 0) << "bytes on the link at rest";
        app_->move(P.x, P.y);
        app_->release(); // where it pressed: no shot
        app_.reset();
    }
}

} // namespace
