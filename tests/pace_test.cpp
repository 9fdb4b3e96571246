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

TEST(Refresh, PeriodFallsBackTo60HzWithoutAPlausibleRate)
{
    EXPECT_NEAR(frame_period_ms(144.0), 6.944f, 1e-3f);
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

// After a stall the missed frames are dropped, not drawn in a burst.
TEST(Pacer, StallDropsTheMissedFrames)
{
    const std::vector<int> t = frames(0, 6, 2, 100); // frame 2 drawn 100 ms late, at 133 ms, near frame 8's time
    EXPECT_EQ(t[2], t[1]) << "one frame at once after the stall";
    EXPECT_GT(t[3] - t[2], period - 1.f) << "then a period's wait, not a burst";
    EXPECT_LE(t[3], 9 * period);
}

TEST(Pacer, KeepsTheGridAcrossTheClockWrap)
{
    const std::vector<int> t = frames(INT_MAX - 20, 3);
    EXPECT_EQ(t[0], 16);
    EXPECT_EQ(t[1], 33);
    EXPECT_EQ(t[2], 50);
}

} // namespace
