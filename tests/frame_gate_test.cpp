#include "frame_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

// A link as the relay shapes one: a delay each way, and a rate at which
// the program's bytes leave it, in order, after those before; the answers
// are small and take the delay alone. The rate may change once, at
// change_ms, and from stall_ms on it takes nothing more in: what it took
// is still answered.
struct link_case {
    const char* name;
    int one_way_ms;
    double bytes_per_ms, then_bytes_per_ms; // before and from change_ms
    int change_ms;
    long frame_bytes;
    int stall_ms; // -1: never
};

// What the program did over the link: a frame wanted every refresh of a
// 60 Hz screen, sent where the gate let it, else owed to the next; the
// answers looked for at each refresh, as the timer does.
struct run {
    std::vector<int> sent;       // when each frame went out
    std::vector<double> queued;  // how long each waited in the link behind the frames before it
    int most_in_flight = 0;

    int frames_between(int from, int to) const
    {
        return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](int t) { return t >= from && t < to; }));
    }
    double most_queued_from(int from) const
    {
        double most = 0;
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i] >= from)
                most = std::max(most, queued[i]);
        return most;
    }
};

run roll(const link_case& k, int until_ms, frame_gate& gate)
{
    run r;
    struct flight {
        double answer_at; // never, for a frame the stalled link did not take
    };
    std::deque<flight> flights;
    double link_free = 0;
    unsigned long question = 0;
    for (int i = 0;; ++i) {
        const int now = i * 1000 / 60;
        if (now >= until_ms)
            break;
        while (!flights.empty() && flights.front().answer_at <= now) {
            gate.answered(now);
            flights.pop_front();
        }
        if (!gate.open(now))
            continue;
        const double start = std::max<double>(now, link_free);
        const double rate = start < k.change_ms ? k.bytes_per_ms : k.then_bytes_per_ms;
        const bool taken = k.stall_ms < 0 || start < k.stall_ms;
        if (taken)
            link_free = start + k.frame_bytes / rate;
        flights.push_back({taken ? link_free + 2 * k.one_way_ms : 1e300});
        gate.asked(++question, k.frame_bytes, now);
        r.sent.push_back(now);
        r.queued.push_back(start - now);
        r.most_in_flight = std::max(r.most_in_flight, gate.in_flight());
    }
    return r;
}

const double fast = 12500, slow = 1000; // 100 Mbit/s and 8 Mbit/s, bytes a millisecond

// Over links fast and long the window of frames grows until a rolling
// ball's frames go at the screen's rate, with nothing queued; over a slow
// link a ball's small frames do too, while frames larger than the link
// carries a refresh go as often as it carries them, each queued behind a
// frame or two at most, and the time an answer may be late.
TEST(FrameGate, AsManyFramesInFlightAsTheLinkCarriesWithoutAQueue)
{
    struct expect {
        link_case link;
        int from_ms;     // after the window has grown
        int least_frames; // a second, from then
        double most_queued_ms;
    };
    const expect cases[] = {
        {{"fast", 0, fast, fast, 0, 1300, -1}, 500, 58, 1},
        {{"50 ms round trip", 25, fast, fast, 0, 1300, -1}, 1500, 57, 1},
        {{"100 ms round trip", 50, fast, fast, 0, 1300, -1}, 2000, 57, 1},
        {{"200 ms round trip", 100, fast, fast, 0, 1300, -1}, 3000, 50, 1},
        {{"the slow link, a ball's frames", 10, slow, slow, 0, 1300, -1}, 1000, 57, 2},
        {{"the slow link, frames of 25 KB", 10, slow, slow, 0, 25000, -1}, 1000, 30, 2 * 25 + frame_gate::late_ms},
        {{"100 ms, whole frames of 200 KB", 50, fast, fast, 0, 200000, -1}, 2000, 30, 2 * 16 + frame_gate::late_ms},
    };
    for (const expect& e : cases) {
        SCOPED_TRACE(e.link.name);
        frame_gate gate;
        const run r = roll(e.link, e.from_ms + 3000, gate);
        EXPECT_GE(r.frames_between(e.from_ms, e.from_ms + 3000), 3 * e.least_frames);
        EXPECT_LE(r.most_queued_from(0), e.most_queued_ms);
        EXPECT_LE(r.most_in_flight, frame_gate::most_in_flight);
    }
}

// It starts from one frame in flight: the second waits for the first
// answer, whatever the link.
TEST(FrameGate, StartsFromOneFrameInFlight)
{
    frame_gate gate;
    EXPECT_TRUE(gate.open(0));
    gate.asked(1, 1300, 0);
    for (int t = 0; t < 1000; t += 16)
        EXPECT_FALSE(gate.open(t)) << t << " ms";
    gate.answered(1000);
    EXPECT_TRUE(gate.open(1000));
}

// A link that slows from 100 to 8 Mbit/s under frames it carried at the
// screen's rate: within a few round trips the frames wait behind a frame
// or two again. One that speeds up: the window grows to the screen's rate.
TEST(FrameGate, FallsBackOnALinkThatSlowsAndGrowsOnOneThatSpeedsUp)
{
    struct expect {
        link_case link;
        int from_ms, least_frames; // a second, from from_ms for a second
        int settled_ms;            // from then on the queue is about a frame
        double most_queued_ms;
    };
    // Two frames' time on the slowed link, the time an answer may be late,
    // and the refresh at which answers are looked for.
    const double two_frames = 2 * 20 + frame_gate::late_ms + 17;
    const expect cases[] = {
        {{"slows, 20 ms round trip", 10, fast, slow, 1000, 20000, -1}, 0, 55, 1000 + 4 * 20, two_frames},
        {{"slows, 100 ms round trip", 50, fast, slow, 2000, 20000, -1}, 1000, 55, 2000 + 4 * 100, two_frames},
        {{"speeds up, 20 ms round trip", 10, slow, fast, 1000, 20000, -1}, 2000, 57, 0, two_frames},
        {{"speeds up, 100 ms round trip", 50, slow, fast, 1000, 20000, -1}, 3000, 55, 0, two_frames},
    };
    for (const expect& e : cases) {
        SCOPED_TRACE(e.link.name);
        frame_gate gate;
        const run r = roll(e.link, 5000, gate);
        EXPECT_GE(r.frames_between(e.from_ms, e.from_ms + 1000), e.least_frames);
        EXPECT_LE(r.most_queued_from(e.settled_ms), e.most_queued_ms);
        // Once slow, at most what it carries.
        if (e.link.then_bytes_per_ms < e.link.bytes_per_ms) {
            EXPECT_LE(r.frames_between(4000, 5000), 1000 * slow / e.link.frame_bytes + 1);
        }
    }
}

// On a link that stalls, what goes out until an answer is late is at most
// a frame more than the window held: a frame on a fast link, a round
// trip's frames on a long one, whose answers still come for a round trip.
// Nothing after it however long the stall lasts; the questions left
// unanswered are the frames in flight, bounded.
TEST(FrameGate, OnAStalledLinkNothingMore)
{
    for (const link_case& k : {link_case{"fast", 0, fast, fast, 0, 1300, 2000},
                               link_case{"100 ms round trip", 50, fast, fast, 0, 1300, 2000},
                               link_case{"the slow link", 10, slow, slow, 0, 1300, 2000}}) {
        SCOPED_TRACE(k.name);
        frame_gate gate;
        const run r = roll(k, 10000, gate);
        EXPECT_GT(r.frames_between(1000, 2000), 50);
        EXPECT_LE(r.frames_between(2000, 10000), std::max(2, r.most_in_flight + 1));
        EXPECT_EQ(r.frames_between(3000, 10000), 0);
        EXPECT_LE(gate.in_flight(), frame_gate::most_in_flight);
    }
}

// However many questions are asked with none answered, at most
// most_in_flight wait: the newest stands for the one before it, and its
// bytes are counted still.
TEST(FrameGate, QuestionsInFlightAreBounded)
{
    frame_gate gate;
    for (int i = 1; i <= 100; ++i)
        gate.asked(static_cast<unsigned long>(i), 100, i);
    EXPECT_EQ(gate.in_flight(), frame_gate::most_in_flight);
    EXPECT_EQ(gate.oldest(), 1u);
    EXPECT_EQ(gate.newest(), 100u);
    EXPECT_EQ(gate.unanswered_bytes(), 100 * 100);
    for (int i = 0; i < frame_gate::most_in_flight; ++i)
        gate.answered(200);
    EXPECT_FALSE(gate.waiting());
    EXPECT_EQ(gate.unanswered_bytes(), 0);
}

} // namespace
