#include "pace.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(Refresh, RateComesFromTheModeTimings)
{
    struct mode_case {
        const char* name;
        unsigned long dot_clock;
        unsigned h_total, v_total;
        bool interlace, doublescan;
        double hz;
    };
    const mode_case cases[] = {
        {"1920x1080 at 60", 148500000, 2200, 1125, false, false, 60.0},
        {"1080i, two fields a frame", 74250000, 2200, 1125, true, false, 60.0},
        {"320x240 doublescan", 12587500, 400, 262, false, true, 60.06},
        {"2560x1440 at 144", 586586000, 2720, 1497, false, false, 144.06},
        {"a virtual server's mode", 0, 0, 0, false, false, 0.0},
    };
    for (const mode_case& k : cases)
        EXPECT_NEAR(mode_refresh_hz(k.dot_clock, k.h_total, k.v_total, k.interlace, k.doublescan), k.hz, 0.01) << k.name;
}

// Two monitors side by side, a 60 Hz one at the left and a 144 Hz one at
// the right, and a third CRTC that is off but says it covers both.
TEST(Refresh, RateIsThatOfTheCrtcUnderTheWindowsCentre)
{
    const std::vector<mode_line> modes = {
        {0x41, 148500000, 2200, 1125, false, false}, // 1920x1080 at 60
        {0x42, 586586000, 2720, 1497, false, false}, // 2560x1440 at 144
        {0x43, 74250000, 2200, 1125, true, false},   // 1080i at 60
    };
    const std::vector<screen_crtc> crtcs = {
        {0, 0, 5000, 2000, 0}, // off
        {0, 0, 1920, 1080, 0x41},
        {1920, 0, 2560, 1440, 0x42},
        {0, 1440, 1920, 1080, 0x43},
    };
    struct window_case {
        const char* name;
        int x, y, w, h;
        double hz;
    };
    const window_case cases[] = {
        {"on the left monitor", 100, 100, 500, 500, 60.0},
        {"on the right monitor", 2500, 100, 500, 500, 144.06},
        {"across both, its centre on the right", 1600, 0, 800, 500, 144.06},
        {"across both, its centre on the left", 1500, 0, 800, 500, 60.0},
        {"below the left monitor, on the interlaced one", 100, 1500, 500, 500, 60.0},
        {"in the gap under the left monitor", 100, 1100, 100, 100, 0.0},
        {"its centre on the border: the right monitor's first column", 1670, 0, 500, 500, 144.06},
        {"its centre on the last column of the left monitor", 1669, 0, 501, 500, 60.0},
        {"tall, its centre's height from its own", 100, 1300, 200, 600, 60.0},
        {"off every screen", -900, -900, 500, 500, 0.0},
        {"pushed past the right monitor's edge, its centre off the screen", 4300, 100, 500, 500, 144.06},
        {"its centre in the gap, more of it on the left monitor than below", 100, 900, 100, 560, 60.0},
    };
    for (const window_case& k : cases)
        EXPECT_NEAR(refresh_under(crtcs, modes, k.x, k.y, k.w, k.h), k.hz, 0.01) << k.name;
    EXPECT_EQ(refresh_under(crtcs, {}, 100, 100, 500, 500), 0.0) << "a mode the server does not list";
}

TEST(Refresh, PeriodFallsBackTo60HzWithoutAPlausibleRate)
{
    EXPECT_NEAR(frame_period_ms(144.0), 6.944f, 1e-3f);
    EXPECT_NEAR(frame_period_ms(540.0), 1.852f, 1e-3f) << "the fastest monitors sold";
    EXPECT_NEAR(frame_period_ms(1000.0), 1.f, 1e-3f);
    for (const double hz : {0.0, -60.0, 5.0, 1e6})
        EXPECT_NEAR(frame_period_ms(hz), 16.667f, 1e-3f) << hz;
}

const float period = 1000.f / 60.f;

// A toolkit whose timers fire exactly when asked, late by the given ms
// for some frames; returns when each frame was drawn, from the start.
std::vector<int> frames(int start, int count, int late_frame = -1, int late_ms = 0)
{
    frame_pacer p;
    p.start(start, period);
    std::vector<int> drawn;
    unsigned now = static_cast<unsigned>(start);
    for (int k = 1; k <= count; ++k) {
        now += p.next_delay(static_cast<int>(now));
        if (k == late_frame)
            now += static_cast<unsigned>(late_ms);
        drawn.push_back(static_cast<int>(now - static_cast<unsigned>(start)));
    }
    return drawn;
}

TEST(Pacer, FramesComeOnTheGridWithoutDrift)
{
    const std::vector<int> t = frames(1000, 600);
    for (size_t i = 0; i < t.size(); ++i) {
        const float due = (i + 1) * period;
        ASSERT_LE(t[i], due) << "frame " << i + 1;
        ASSERT_GT(t[i], due - 1.f) << "frame " << i + 1;
    }
    EXPECT_LE(t[59], 1000) << "60 frames in the first second";
    EXPECT_GT(t[60], 1000);
}

// A swap that waits for the screen's blank returns after the next frame is
// due: that frame is drawn at once, so no refresh is skipped, and the one
// after it is on the grid again.
TEST(Pacer, LateFrameIsFollowedAtOnceAndTheGridHolds)
{
    const std::vector<int> t = frames(0, 10, 3, 20); // frame 3 drawn 20 ms late, after frame 4 was due
    EXPECT_EQ(t[3], t[2]) << "frame 4 was already due";
    EXPECT_LE(t[4], 5 * period);
    EXPECT_GT(t[4], 5 * period - 1.f);
}

// A frame drawn late by more than half a period drops the frames it
// missed: the grid point nearest the present is drawn at once, then a
// period's wait, never a burst.
TEST(Pacer, LateFrameDropsWhatItMissed)
{
    struct late_case {
        float periods_late;
        int frames_at_once; // drawn straight after the late one
    };
    const late_case cases[] = {{0.4f, 0}, {1.2f, 1}, {2.f, 1}, {2.6f, 0}, {6.f, 1}};
    for (const late_case& k : cases) {
        const std::vector<int> t = frames(0, 8, 2, static_cast<int>(k.periods_late * period));
        int at_once = 0;
        while (t[2 + at_once] == t[1 + at_once])
            ++at_once;
        EXPECT_EQ(at_once, k.frames_at_once) << k.periods_late << " periods late";
        // The nearest grid point may be 0.4 of a period ahead, never less.
        EXPECT_GT(t[2 + at_once] - t[1 + at_once], 0.4f * period - 1.f) << k.periods_late << " periods late";
    }
}

// A roll that starts long after the last one counts its frames from its own
// start, not from where the last roll left off.
TEST(Pacer, NewStartCountsFramesAfresh)
{
    frame_pacer p;
    p.start(0, period);
    unsigned now = 0;
    for (int k = 0; k < 360; ++k) // a 6 s roll
        now += p.next_delay(static_cast<int>(now));
    p.start(9000, period);
    EXPECT_EQ(p.next_delay(9000), 16u);
}

TEST(Pacer, KeepsTheGridAcrossTheClockWrap)
{
    const std::vector<int> t = frames(INT_MAX - 20, 3);
    EXPECT_EQ(t[0], 16);
    EXPECT_EQ(t[1], 33);
    EXPECT_EQ(t[2], 50);
}

// The screen's period changes at a grid point, as a tick begins or while
// a timer waits for it: the frames after it come at the new period from
// that point, to the millisecond rounded down, with no frame sooner or
// later for the change; over many changes the grid does not drift.
TEST(Pacer, NewPeriodGoesOnFromTheLastGridPoint)
{
    const float periods[] = {1000.f / 60.f, 1000.f / 144.f, 1000.f / 60.f, 10.f, 1000.f / 144.f};
    for (const bool while_waiting : {false, true}) {
        SCOPED_TRACE(while_waiting ? "while the timer waits" : "as the tick begins");
        frame_pacer p;
        p.start(1000, periods[0]);
        unsigned now = 1000;
        double grid = 1000.0; // the last grid point, exactly
        for (int change = 0; change < 200; ++change) {
            const float period_ms = periods[change % 5];
            for (int k = 1; k <= 7; ++k) {
                const unsigned delay = p.next_delay(static_cast<int>(now));
                if (while_waiting && k == 7)
                    p.retime(periods[(change + 1) % 5]);
                now += delay;
                const double due = grid + k * static_cast<double>(period_ms);
                ASSERT_LE(now, due + 1e-3) << "change " << change << ", frame " << k;
                ASSERT_GT(now, due - 1.0) << "change " << change << ", frame " << k;
            }
            grid += 7 * static_cast<double>(period_ms);
            if (!while_waiting)
                p.retime(periods[(change + 1) % 5]);
        }
    }
}

// The program's timer chain as the toolkit drives it: events at the times
// given, the one timer fired when due, the balls rolling until rest_ms.
// Each frame or line drawn is answered by the server round_trip_ms later;
// until then the gate holds the next: the gate at its narrowest, one frame
// in flight, as it starts and over a link that never carried more.
class toolkit {
public:
    explicit toolkit(int round_trip = 0) : round_trip_ms(round_trip) {}
    frame_clock clock{period};
    std::vector<int> lines, frames;
    int timers = 0;
    int rest_ms = -1;
    const int round_trip_ms;
    // Whether something was drawn while the last was not yet answered.
    bool drawn_in_flight = false;

    void motion(int t)
    {
        until(t);
        run(clock.motion(t, open()));
    }
    void shot(int t, int rolls_ms)
    {
        until(t);
        rest_ms = t + rolls_ms;
        run(clock.shot(t, rolls_ms > 0, open()));
    }
    // The window system asks for a frame.
    void expose(int t)
    {
        until(t);
        if (open())
            run(draw_plan{true, false, false, 0});
        else
            run(clock.held(t));
    }
    // Fires the timer while it is due by t.
    void until(int t)
    {
        while (timer_ >= 0 && timer_ <= t) {
            now_ = timer_;
            timer_ = -1;
            const bool rolled = last_step_ < rest_ms;
            last_step_ = now_;
            run(clock.tick(now_, rolled, now_ < rest_ms, open()));
        }
        now_ = t;
    }
    bool timer_set() const { return timer_ >= 0; }

private:
    bool open()
    {
        if (gate_.waiting() && now_ >= answer_at_)
            gate_.answered();
        return gate_.open();
    }
    void run(const draw_plan& p)
    {
        if ((p.frame || p.line) && !open())
            drawn_in_flight = true;
        if (p.frame)
            frames.push_back(now_);
        if (p.line)
            lines.push_back(now_);
        if (p.frame || p.line) {
            gate_.asked(++question_);
            answer_at_ = now_ + round_trip_ms;
            if (round_trip_ms == 0)
                gate_.answered();
        }
        if (p.arm) {
            EXPECT_LT(timer_, 0) << "a second timer chain at " << now_;
            timer_ = now_ + static_cast<int>(p.delay);
            ++timers;
        }
    }
    struct one_in_flight {
        bool waiting_ = false;
        void asked(unsigned long) { waiting_ = true; }
        void answered() { waiting_ = false; }
        bool waiting() const { return waiting_; }
        bool open() const { return !waiting_; }
    };
    int now_ = 0, timer_ = -1, last_step_ = 0;
    one_in_flight gate_;
    unsigned long question_ = 0;
    int answer_at_ = 0;
};

// A mouse that reports 1000 times a second: a second of it is drawn at most
// once a refresh, the first motion at once, and the last position drawn.
TEST(FrameClock, FastDragDrawsOnceARefreshAndEndsOnTheLast)
{
    toolkit tk;
    for (int t = 1000; t < 2000; ++t)
        tk.motion(t);
    tk.until(3000);
    ASSERT_FALSE(tk.lines.empty());
    EXPECT_EQ(tk.lines.front(), 1000) << "the first motion waited";
    EXPECT_LE(tk.lines.size(), 62u) << "the grid points from 1000 to 2016 ms";
    for (size_t i = 1; i < tk.lines.size(); ++i)
        ASSERT_GE(tk.lines[i] - tk.lines[i - 1], 16) << "two lines within a refresh";
    EXPECT_GE(tk.lines.back(), 1999) << "the last motion was never drawn";
    EXPECT_TRUE(tk.frames.empty());
    EXPECT_FALSE(tk.timer_set()) << "the timer runs on at rest";
}

// A slow drag, a motion every 50 ms, is drawn at each motion, at once.
TEST(FrameClock, SlowDragIsDrawnAtOnce)
{
    toolkit tk;
    const std::vector<int> at = {1000, 1050, 1100, 1150};
    for (const int t : at)
        tk.motion(t);
    EXPECT_EQ(tk.lines, at);
}

TEST(FrameClock, ShotDrawsAtOnceAndStartsOneChainThatStopsAtRest)
{
    toolkit tk;
    tk.shot(1000, 500);
    ASSERT_EQ(tk.frames.size(), 1u);
    EXPECT_EQ(tk.frames[0], 1000) << "the shot's first frame waited";
    tk.shot(1200, 300); // while rolling: a frame at once, no second chain
    EXPECT_EQ(tk.frames.back(), 1200);
    tk.until(3000);
    EXPECT_EQ(tk.timers, 1 + static_cast<int>(tk.frames.size()) - 3) << "one timer a frame, from one chain";
    EXPECT_GE(tk.frames.back(), 1500) << "no frame at rest";
    EXPECT_LT(tk.frames.back(), 1520);
    EXPECT_FALSE(tk.timer_set());

    // A second shot from rest gets its own chain, on a grid of its own.
    const size_t before = tk.frames.size();
    tk.shot(5000, 100);
    tk.until(5017);
    ASSERT_EQ(tk.frames.size(), before + 2) << "the second shot rolled unseen";
    EXPECT_EQ(tk.frames.back(), 5016);
}

// While the balls roll, a refresh draws the frame and then the line; the
// shot drops a line still waiting, so none is drawn over its frame.
TEST(FrameClock, DragWhileRollingSharesTheFramesAndTheShotDropsItsLine)
{
    toolkit tk;
    tk.shot(1000, 1000);
    for (int t = 1001; t < 1100; ++t)
        tk.motion(t);
    tk.until(1100);
    EXPECT_EQ(tk.lines.size(), tk.frames.size() - 1) << "a line with every frame after the shot's";
    for (size_t i = 1; i < tk.frames.size(); ++i)
        EXPECT_EQ(tk.frames[i], tk.lines[i - 1]);
    tk.motion(1101);
    const size_t lines = tk.lines.size();
    tk.shot(1102, 0); // a click where pressed: the ball stops
    tk.until(1200);
    EXPECT_EQ(tk.lines.size(), lines) << "a line outlived the release";
    EXPECT_FALSE(tk.timer_set());
}

// Over links whose answer takes longer than a refresh, nothing is drawn
// while the last frame is in flight, yet the picture at rest, the line
// where the pointer stopped and a frame the window system asked for all
// reach the screen, each within a round trip and a refresh, and then the
// timer stops.
TEST(FrameClock, OneFrameInFlightAndTheLastAlwaysDrawn)
{
    for (const int round_trip : {0, 5, 20, 40, 200}) {
        SCOPED_TRACE("round trip " + std::to_string(round_trip) + " ms");
        const int bound = round_trip + 2 * 17;
        toolkit tk(round_trip);
        tk.shot(1000, 700);
        for (int t = 1001; t < 1400; t += 3)
            tk.motion(t);
        tk.until(1400);
        const size_t lines = tk.lines.size();
        EXPECT_FALSE(tk.lines.empty());
        tk.until(3000);
        EXPECT_FALSE(tk.drawn_in_flight) << "a frame went out before the last was answered";
        ASSERT_FALSE(tk.frames.empty());
        EXPECT_GE(tk.frames.back(), 1700) << "the picture at rest was never drawn";
        EXPECT_LE(tk.frames.back(), 1700 + bound);
        ASSERT_FALSE(tk.lines.empty());
        EXPECT_GE(tk.lines.back(), 1399) << "the line where the pointer stopped was never drawn";
        EXPECT_LE(tk.lines.back(), 1399 + bound);
        EXPECT_LE(tk.lines.size(), lines + 1);
        EXPECT_FALSE(tk.timer_set()) << "the timer runs on at rest";
        // At rest, an expose while a line is still in flight.
        tk.motion(4000);
        const size_t frames = tk.frames.size();
        tk.expose(4001);
        tk.until(5000);
        ASSERT_EQ(tk.frames.size(), frames + 1) << "the exposed frame was lost";
        EXPECT_LE(tk.frames.back(), 4001 + bound);
        EXPECT_FALSE(tk.drawn_in_flight);
        EXPECT_FALSE(tk.timer_set());
    }
}

// The window moved to a 144 Hz monitor mid-roll, then back to 60 Hz, as
// events at those times give: the frames come at each rate from the grid
// point after the change, none two at once, none late for it.
TEST(FrameClock, RollTakesANewPeriodMidRoll)
{
    toolkit tk;
    tk.shot(1000, 3000);
    tk.until(1500);
    tk.clock.period(1000.f / 144.f);
    tk.until(2500);
    tk.clock.period(period);
    tk.until(5000);
    ASSERT_GT(tk.frames.size(), 200u);
    int fast = 0;
    for (size_t i = 1; i < tk.frames.size(); ++i) {
        const int gap = tk.frames[i] - tk.frames[i - 1], at = tk.frames[i - 1];
        const bool at_144 = at >= 1500 && at < 2500;
        fast += at_144;
        EXPECT_GE(gap, at_144 ? 6 : 16) << "frames at " << at << " and " << tk.frames[i];
        EXPECT_LE(gap, at_144 && at < 2490 ? 7 : 17) << "frames at " << at << " and " << tk.frames[i];
    }
    EXPECT_NEAR(fast, 144, 2) << "frames in the second at 144 Hz";
    EXPECT_FALSE(tk.timer_set());
}

// A frame held for the answer goes out with the next motion once the
// answer has come, without waiting for a timer.
TEST(FrameClock, AHeldFrameGoesOutWithTheNextMotion)
{
    toolkit tk(5);
    tk.motion(1000);
    tk.expose(1001); // held: the line is in flight
    tk.motion(1008); // answered at 1005, before the timer's 1016
    ASSERT_EQ(tk.frames.size(), 1u);
    EXPECT_EQ(tk.frames[0], 1008);
    EXPECT_EQ(tk.lines.back(), 1008) << "the line waited behind its frame";
}

} // namespace
