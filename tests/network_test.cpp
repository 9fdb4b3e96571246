// Frames over a network: a display reached over TCP, where the server
// cannot attach the program's memory and every pixel crosses the
// connection, and the tests' relay, which counts the bytes, slows the link
// or stops reading it.

#include "window_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;

// The clock of programs started with ROLLANZA_CLOCK=test, held by the test.
// A ball's way depends on the slices its steps are cut into, and those on
// when the timer's ticks read the clock; programs that read the same times
// at their ticks roll their balls alike to the last bit, however late a
// loaded machine wakes them. Each step is taken once every program has
// read the time before it at a tick, or has no timer left.
class held_clock {
public:
    explicit held_clock(std::vector<const counts_file*> programs) : programs_(std::move(programs)) {}

    // Moves the clock on, without waiting: for the pointer's events, which
    // move no ball.
    void advance(long ms)
    {
        now_ += ms;
        for (const counts_file* c : programs_)
            (*c)->clock_ms = now_;
    }

    // Moves the clock on and waits until every program has read it, or
    // has no timer left: a program at rest reads no more.
    bool step(long ms)
    {
        advance(ms);
        return poll([&] {
            for (const counts_file* c : programs_)
                if ((*c)->clock_read != now_ && !idle(**c))
                    return false;
            return true;
        });
    }

    // Steps until no program has a timer left: the balls rest in all.
    bool run_to_rest(long step_ms = 100, long limit_ms = 60000)
    {
        for (long t = 0; t < limit_ms; t += step_ms) {
            if (all_idle())
                return true;
            if (!step(step_ms))
                return false;
        }
        return all_idle();
    }

    bool all_idle() const
    {
        for (const counts_file* c : programs_)
            if (!idle(**c))
                return false;
        return true;
    }

private:
    static bool idle(const interposed_counts& c) { return c.timers_done == c.timers_set; }

    std::vector<const counts_file*> programs_;
    long now_ = 0;
};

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

    // Presses at press, drags in two motions to release and lets go, in
    // both, and waits until both have taken the release: each motion
    // earlier, its line drawn or not, then too.
    testing::AssertionResult shoot_both(px press, px release)
    {
        app* const both[] = {app_.get(), local_app_.get()};
        const interposed_counts &tcp = **tcp_counts_, &local = **local_counts_;
        const long clicks[] = {tcp.clicks_done, local.clicks_done};
        const px half{(press.x + release.x) / 2, (press.y + release.y) / 2};
        for (app* a : both) {
            a->move(press.x, press.y);
            a->press();
        }
        for (const px& p : {half, release}) {
            clock_->advance(100);
            for (app* a : both)
                a->move(p.x, p.y);
        }
        clock_->advance(100);
        for (app* a : both)
            a->release();
        if (poll([&] { return tcp.clicks_done >= clicks[0] + 2 && local.clicks_done >= clicks[1] + 2; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the press and the release not taken: " << tcp.clicks_done - clicks[0]
                                           << " over TCP, " << local.clicks_done - clicks[1] << " locally";
    }

    std::unique_ptr<xserver> local_;
    std::unique_ptr<app> local_app_;
    image local_first_;
    std::unique_ptr<counts_file> tcp_counts_, local_counts_;
    std::unique_ptr<held_clock> clock_;
};

INSTANTIATE_TEST_SUITE_P(Renderers, Network, testing::Values("softpipe", "llvmpipe"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// Over TCP every picture is the program's own: at the start, on the way,
// at rest after a soft and after a strong shot, in every mode, it is to the
// pixel the picture the same program shows through shared memory, and at
// rest the whole frame a window taken off it paints. A run's end one pixel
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
    // The cue ball up from its place; then, from wherever it rests, a
    // shot four times as long, its way crossing the table, past the red
    // ball, to the far side.
    const shot shots[] = {
        {"a soft shot", {w / 4 - 150, h * 3 / 4}, {w / 4 - 150, h * 3 / 4 + 150}},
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
            ASSERT_TRUE(shoot_both(s.press, s.release));
            for (int i = 0; i < 5; ++i)
                ASSERT_TRUE(clock_->step(100)) << "a tick not taken";
            const image way = app_->wait_still(), local_way = local_app_->wait_still();
            EXPECT_EQ(way.diff(local_way), 0) << "half a second on" << keep(way, "way_tcp") << keep(local_way, "way_local");
            ASSERT_TRUE(clock_->run_to_rest()) << "the balls still roll";
            const image rest = at_rest(), local_rest = xh::at_rest(*local_, *local_app_);
            EXPECT_GT(rest.diff(first_), 0) << "nothing moved" << keep(rest, "rest_tcp");
            EXPECT_EQ(rest.diff(local_rest), 0) << "at rest" << keep(rest, "rest_tcp") << keep(local_rest, "rest_local");
            damage_counter sent(x_->name(), app_->window());
            ASSERT_TRUE(sent.ok());
            app_->expose();
            EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; },
                              "the whole frame equal to the picture at rest"))
                << keep(rest, "rest");
            EXPECT_TRUE(sent.sync());
            EXPECT_GE(sent.pixels(), sent.window_pixels()) << "pixels sent after the window was uncovered";
        }
        EXPECT_EQ((*tcp_counts_)->shm_puts, 0) << "puts through memory the server cannot attach";
        app_.reset();
        local_app_.reset();
    }
}

} // namespace
