#include "frame_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

// A link as the relay shapes one: a delay each way, and a rate at which
// the program's bytes leave it, in order, after those before; the answers
// are small and take the delay alone. The rate may change, and from
// stall_ms on it takes nothing more in: what it took is still answered.
struct rate_change {
    int at_ms;
    double bytes_per_ms;
};
struct link_model {
    int one_way_ms = 0;
    double bytes_per_ms = 0;
    std::vector<rate_change> changes; // in order
    int stall_ms = -1;                // -1: never
    // Each answer later by up to jitter_ms, in order still: one held back
    // holds back those behind it. And every every-th answer late_by_ms
    // later.
    int jitter_ms = 0;
    int every = 0, late_by_ms = 0;
    // Answers that leave the link together, in bursts every this many ms
    // (0: as they come).
    int bunch_ms = 0;
    // At queue_at_ms, other bytes take the link for queue_ms: a queue the
    // program finds there.
    int queue_at_ms = -1, queue_ms = 0;

    link_model(int one_way, double rate, std::vector<rate_change> later = {})
        : one_way_ms(one_way), bytes_per_ms(rate), changes(std::move(later))
    {
    }

    double rate_at(double t) const
    {
        double r = bytes_per_ms;
        for (const rate_change& c : changes)
            if (t >= c.at_ms)
                r = c.bytes_per_ms;
        return r;
    }
};

// What the program draws: a frame of bytes wanted every refresh of a 60 Hz
// screen from from_ms to to_ms (a drag's lines, a shot's rolling balls).
struct phase {
    int from_ms, to_ms;
    long bytes;
};

// How the program looks: at each refresh its timer fires up to late_ms
// late (a loaded machine), and it reads the clock then; from pause_ms for
// pause_for_ms it does not look at all (a callback of its own that waits).
struct program_model {
    int late_ms = 0;
    int pause_ms = -1, pause_for_ms = 0;
};

// What the program did over the link.
struct run {
    std::vector<int> sent;          // when each frame went out
    std::vector<double> queued;     // how long each waited in the link behind the frames before it
    std::vector<int> taken;         // when its answer, or a later one's, was taken; -1: never
    std::vector<long long> carried; // what the gate took the link to carry as it went out
    int most_in_flight = 0;         // frames on the link at once: sent, their answers not yet taken
    std::vector<int> falls;         // when what the link carries was lowered

    int frames_between(int from, int to) const
    {
        return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](int t) { return t >= from && t < to; }));
    }
    // When the first answer of a frame sent from then on was taken: what
    // the link did from then on was known then.
    int first_answer_of(int from) const
    {
        int first = 1 << 30;
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i] >= from && taken[i] >= 0)
                first = std::min(first, taken[i]);
        return first;
    }
    // What the gate took the link to carry as the first frame from then on
    // went out.
    long long carried_at(int from) const
    {
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i] >= from)
                return carried[i];
        return 0;
    }
    double most_queued_between(int from, int to = 1 << 30) const
    {
        double most = 0;
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i] >= from && sent[i] < to)
                most = std::max(most, queued[i]);
        return most;
    }
};

// A small generator of its own, so that a row's jitter is the same in
// every run and on every library.
struct noise {
    std::uint32_t state;
    int upto(int most)
    {
        state = state * 1664525u + 1013904223u;
        return most > 0 ? static_cast<int>((state >> 8) % static_cast<std::uint32_t>(most + 1)) : 0;
    }
};

// The program's timer chain as the gate sees it, through the presenter: at
// each refresh, where a question waits, it looks for the answers that have
// come, all of them in one look, as presenter::may_send does; then, where a
// frame is wanted or owed from a refresh the gate held back, it asks the
// gate (with nothing in flight a frame may always go), and sends it where
// the gate lets it. At rest no timer runs but while an answer is awaited. The
// presenter's part: with most_in_flight asked, the question the newest
// stands for is given up.
run roll(const link_model& k, const std::vector<phase>& phases, int until_ms, frame_gate& gate,
         const program_model& p = {})
{
    run r;
    struct flight {
        unsigned long question;
        double answer_at; // never, for a frame the stalled link did not take
        std::size_t frame;
    };
    std::deque<flight> flights; // frames on the link, in order, their answers not taken
    double link_free = 0, last_answer = 0;
    unsigned long question = 0;
    long owed = 0; // the bytes of a frame held back, still to go
    noise late{7}, jitter{11};
    int answers = 0;
    bool queued_other = false;
    for (int i = 0;; ++i) {
        const int now = i * 1000 / 60 + late.upto(p.late_ms);
        if (now >= until_ms)
            break;
        if (p.pause_ms >= 0 && now >= p.pause_ms && now < p.pause_ms + p.pause_for_ms)
            continue;
        long wanted = 0;
        for (const phase& ph : phases)
            if (now >= ph.from_ms && now < ph.to_ms)
                wanted = ph.bytes;
        if (!wanted)
            wanted = owed;
        if (!wanted && !gate.waiting())
            continue;
        const auto came = [&](unsigned long q) {
            // Those before it were given up: their answers dropped.
            const auto front = std::find_if(flights.begin(), flights.end(), [q](const flight& f) { return f.question >= q; });
            if (front == flights.end() || front->answer_at > now)
                return false;
            for (auto f = flights.begin(); f <= front; ++f)
                r.taken[f->frame] = now;
            flights.erase(flights.begin(), front + 1);
            return true;
        };
        const auto before = gate.carried_bytes();
        // With nothing in flight a frame may go, and the presenter looks at
        // nothing.
        const bool looked = gate.waiting();
        if (looked)
            gate.take_answers(now, came);
        if (gate.carried_bytes() < before)
            r.falls.push_back(now);
        if (!wanted)
            continue;
        if (looked && !gate.open(now)) {
            owed = wanted;
            continue;
        }
        owed = 0;
        if (k.queue_at_ms >= 0 && !queued_other && now >= k.queue_at_ms) {
            link_free = std::max<double>(link_free, now) + k.queue_ms;
            queued_other = true;
        }
        const double start = std::max<double>(now, link_free);
        const bool taken = k.stall_ms < 0 || start < k.stall_ms;
        double answer_at = 1e300;
        if (taken) {
            link_free = start + wanted / k.rate_at(start);
            ++answers;
            answer_at = link_free + 2 * k.one_way_ms + jitter.upto(k.jitter_ms) +
                        (k.every && answers % k.every == 0 ? k.late_by_ms : 0);
            if (k.bunch_ms)
                answer_at = (static_cast<long>(answer_at) / k.bunch_ms + 1) * k.bunch_ms;
            answer_at = std::max(answer_at, last_answer);
            last_answer = answer_at;
        }
        // With most_in_flight asked, the newest stands for the one before,
        // whose answer the presenter gives up: dropped as those after it come.
        gate.asked(++question, wanted, now);
        flights.push_back({question, answer_at, r.sent.size()});
        r.sent.push_back(now);
        r.queued.push_back(start - now);
        r.taken.push_back(-1);
        r.carried.push_back(gate.carried_bytes());
        r.most_in_flight = std::max(r.most_in_flight, static_cast<int>(flights.size()));
    }
    return r;
}

// A rolling ball's frames from the start to until_ms, over a link of one
// rate that may change once and may stall.
struct link_case {
    const char* name;
    int one_way_ms;
    double bytes_per_ms, then_bytes_per_ms; // before and from change_ms
    int change_ms;
    long frame_bytes;
    int stall_ms; // -1: never

    link_model link() const
    {
        link_model k(one_way_ms, bytes_per_ms, {{change_ms, then_bytes_per_ms}});
        k.stall_ms = stall_ms;
        return k;
    }
};
run roll(const link_case& k, int until_ms, frame_gate& gate)
{
    return roll(k.link(), {{0, until_ms, k.frame_bytes}}, until_ms, gate);
}

const double fast = 12500, slow = 1000; // 100 Mbit/s and 8 Mbit/s, bytes a millisecond

// Over links fast and long the window of frames grows until a rolling
// ball's frames go at the screen's rate, with nothing queued; over a slow
// link a ball's small frames do too, while frames larger than the link
// carries a refresh go as often as it carries them, each queued behind a
// frame or two at most, and the time an answer may be late. A link that
// holds more than 16 frames a round trip (600 ms) has 16 on it, no more,
// and as many frames a second as they make.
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
        {{"600 ms round trip", 300, fast, fast, 0, 1300, -1}, 3000, 26, 1},
        {{"600 ms round trip, whole frames of 9.4 KB", 300, fast, fast, 0, 9400, -1}, 3000, 26, 1},
        {{"the slow link, a ball's frames", 10, slow, slow, 0, 1300, -1}, 1000, 57, 2},
        {{"the slow link, frames of 25 KB", 10, slow, slow, 0, 25000, -1}, 1000, 30, 2 * 25 + frame_gate::late_ms},
        {{"100 ms, whole frames of 200 KB", 50, fast, fast, 0, 200000, -1}, 2000, 30, 2 * 16 + frame_gate::late_ms},
    };
    for (const expect& e : cases) {
        SCOPED_TRACE(e.link.name);
        frame_gate gate;
        const run r = roll(e.link, e.from_ms + 3000, gate);
        EXPECT_GE(r.frames_between(e.from_ms, e.from_ms + 3000), 3 * e.least_frames);
        EXPECT_LE(r.most_queued_between(0), e.most_queued_ms);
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
        EXPECT_LE(r.most_queued_between(e.settled_ms), e.most_queued_ms);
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

// The program's own frames at 1000 by 800: a rolling ball's, a drag's line
// (and a short one's), an expose's whole frame.
const long ball = 1320, line = 1400, short_line = 300, whole = 6224;
// What a late answer is allowed, and the refresh at which answers are
// looked for.
const double margin = frame_gate::late_ms + 17;

// A shot over a long fast link starts at the screen's rate: the window
// opens within a round trip or two from what the program's first frames
// showed the link to carry, doubling while frames wait, and what the link
// was seen to carry is kept through rests and drags, whose frames, fewer or
// smaller, show less. At 50, 100 and 200 ms round trips, at least 50
// frames a second over the shot's first 0.5 s and 55 over its first 1.5 s;
// at 600 ms, where 16 frames in flight are 27 a second, the 16 at once.
TEST(FrameGate, AShotStartsAtTheScreensRateOverALongLink)
{
    struct story {
        const char* name;
        std::vector<phase> phases; // the last is the shot
        bool fresh;                // the program's first shot
    };
    const story stories[] = {
        {"its first frame, an expose, a drag of a second, the shot",
         {{0, 1, whole}, {500, 501, whole}, {1000, 2000, line}, {2400, 10400, ball}}, true},
        {"its first frame, two motions of a drag, the shot", {{0, 1, whole}, {1000, 1034, line}, {1400, 9400, ball}}, true},
        {"after a rest: a shot, 5 s at rest, the next", {{0, 4000, ball}, {9000, 17000, ball}}, false},
        {"after a drag: a shot, a rest, 2 s of short lines, the next",
         {{0, 4000, ball}, {6000, 8000, short_line}, {8400, 16400, ball}}, false},
    };
    for (const int one_way : {25, 50, 100, 300})
        for (const story& s : stories) {
            if (one_way == 300 && s.fresh)
                continue; // the first shot opens over some round trips of 600 ms
            SCOPED_TRACE(std::to_string(2 * one_way) + " ms round trip, " + s.name);
            frame_gate gate;
            const phase& shot = s.phases.back();
            const run r = roll(link_model(one_way, fast), s.phases, shot.to_ms, gate);
            const int half = r.frames_between(shot.from_ms, shot.from_ms + 500),
                      one_and_half = r.frames_between(shot.from_ms, shot.from_ms + 1500);
            if (one_way < 300) {
                EXPECT_GE(half, 25);
                EXPECT_GE(one_and_half, 83);
            } else {
                EXPECT_GE(half, frame_gate::most_in_flight);
                EXPECT_GE(one_and_half, 2 * frame_gate::most_in_flight);
            }
            EXPECT_LE(r.most_queued_between(0), 1);
            EXPECT_LE(r.most_in_flight, frame_gate::most_in_flight);
        }
}

// Two shots with a rest between, over a long link (50 to 200 ms round
// trips) that got slower in the
// rest (from 12.5 MB/s to 40 KB/s, 30 of a ball's frames a second; to
// 16 KB/s under frames of 4 KB, 4 a second), or whose second shot finds
// 300 ms of other bytes queued on it. The second shot's window holds at
// most twice what was kept, and no frame waits longer than that takes on
// the slowed link; within a few seconds the frames wait behind a few at
// most. The queue found is waited out, and the screen's rate is back
// within 3 s.
TEST(FrameGate, AShotThatFindsTheLinkSlowerOrQueuedFallsBack)
{
    struct story {
        const char* name;
        long bytes;
        double then_bytes_per_ms; // from the rest on; fast: the same
        int queue_ms;             // other bytes on the link as the second shot starts
    };
    const story stories[] = {
        {"slower, a ball's frames", ball, 40, 0},
        {"slower, frames of 4 KB", 4000, 16, 0},
        {"a queue found", ball, fast, 300},
    };
    const int shot_ms = 9000;
    for (const int one_way : {25, 50, 100})
        for (const story& s : stories) {
            SCOPED_TRACE(std::to_string(2 * one_way) + " ms round trip, " + s.name);
            link_model k(one_way, fast, {{6000, s.then_bytes_per_ms}});
            if (s.queue_ms) {
                k.queue_at_ms = shot_ms;
                k.queue_ms = s.queue_ms;
            }
            frame_gate gate;
            const run r = roll(k, {{0, 4000, s.bytes}, {shot_ms, shot_ms + 8000, s.bytes}}, shot_ms + 8000, gate);
            if (s.queue_ms) {
                EXPECT_LE(r.most_queued_between(shot_ms), s.queue_ms + 1);
                EXPECT_GE(r.frames_between(shot_ms + 3000, shot_ms + 4000), 57);
                continue;
            }
            const double frame_ms = s.bytes / s.then_bytes_per_ms;
            EXPECT_LE(r.most_queued_between(shot_ms), (2 * r.carried_at(shot_ms) + s.bytes) / s.then_bytes_per_ms + margin);
            EXPECT_LE(r.most_queued_between(shot_ms + 3000), margin + 17 + 3 * frame_ms);
            EXPECT_LE(r.most_in_flight, frame_gate::most_in_flight);
        }
}

// Links that slow tenfold under a rolling ball, for each of the program's
// frame sizes: from 16 KB/s to 1.6 MB/s, over round trips of 20, 100 and
// 200 ms. Until the program can know, the window drains on the slowed link:
// no frame waits longer than what it may hold (twice what the link was
// seen to carry) takes there. Once an answer of the slowed link has come,
// and a slowed round trip after, a frame waits behind a few at most and
// the margin. Where the slowed link takes longer than the margin for a
// frame, every answer is late, and each frame goes alone, once the last
// is answered: while the gate still knows the link's own round trip from
// before (64 answers), none waits behind another. And once slow, no more
// frames than it carries.
TEST(FrameGate, FallsBackOnALinkThatSlowsTenfoldUnderItsOwnFrames)
{
    const int change_ms = 3000, until_ms = 12000;
    for (const long bytes : {ball, 4000L, whole, 9400L})
        for (const int one_way : {10, 50, 100})
            for (const double rate : {16.0, 60.0, 160.0, 600.0, 1600.0}) {
                SCOPED_TRACE(std::to_string(bytes) + " B frames, " + std::to_string(2 * one_way) + " ms round trip, " +
                             std::to_string(static_cast<int>(rate)) + " KB/s slowing tenfold");
                const double slowed = rate / 10, frame_ms = bytes / slowed;
                frame_gate gate;
                const run r = roll(link_model(one_way, rate, {{change_ms, slowed}}), {{0, until_ms, bytes}}, until_ms, gate);
                const int seen = r.first_answer_of(change_ms), trip = static_cast<int>(frame_ms) + 2 * one_way;
                EXPECT_LE(r.most_queued_between(change_ms), (2 * r.carried_at(change_ms) + bytes) / slowed + margin);
                EXPECT_LE(r.most_queued_between(seen + trip), margin + 17 + 3 * frame_ms);
                if (frame_ms > margin && 64 * trip > until_ms - seen) {
                    EXPECT_LE(r.most_queued_between(seen), 0) << "a frame waited behind another, each answer late";
                }
                if (seen + trip < until_ms) {
                    EXPECT_LE(r.frames_between(seen + trip, until_ms), (until_ms - seen - trip) * slowed / bytes + 2);
                }
            }
}

// Answers that come later by up to a frame period, in order (one held
// back holds back those behind it), while the program's timer comes up to
// 2 ms late; every seventh answer late by a frame period; answers that
// leave the link together, in bursts a refresh and a half apart: none is a
// queue. The window never falls
// back, and the frames go at the screen's rate.
TEST(FrameGate, JitterOfAFramePeriodIsNoQueue)
{
    struct expect {
        const char* name;
        int jitter_ms, every, late_by_ms, bunch_ms;
    };
    const expect cases[] = {
        {"each answer later by up to a frame period", 16, 0, 0, 0},
        {"every seventh answer a frame period late", 0, 7, 16, 0},
        {"answers a refresh and a half apart come together", 0, 0, 0, 25},
    };
    for (const int one_way : {25, 50, 100})
        for (const expect& e : cases) {
            SCOPED_TRACE(std::to_string(2 * one_way) + " ms round trip, " + e.name);
            link_model k(one_way, fast);
            k.jitter_ms = e.jitter_ms;
            k.every = e.every;
            k.late_by_ms = e.late_by_ms;
            k.bunch_ms = e.bunch_ms;
            program_model p;
            p.late_ms = 2;
            frame_gate gate;
            const run r = roll(k, {{0, 8000, ball}}, 8000, gate, p);
            EXPECT_TRUE(r.falls.empty()) << "fell back first at " << r.falls.front() << " ms";
            EXPECT_GE(r.frames_between(2000, 8000), 6 * 59);
            EXPECT_LE(r.most_in_flight, frame_gate::most_in_flight);
        }
}

// A program that does not look for a while, in a callback of its own, then
// takes every answer that came in the meantime at one look: it cannot tell
// when they came, none reads as late, and the window stays as it was.
TEST(FrameGate, ALongCallbackIsNoQueue)
{
    for (const int one_way : {25, 50, 100})
        for (const int pause_ms : {300, 1000}) {
            SCOPED_TRACE(std::to_string(2 * one_way) + " ms round trip, not looking for " + std::to_string(pause_ms) + " ms");
            program_model p;
            p.pause_ms = 3000;
            p.pause_for_ms = pause_ms;
            frame_gate gate;
            const run r = roll(link_model(one_way, fast), {{0, 8000, ball}}, 8000, gate, p);
            EXPECT_TRUE(r.falls.empty()) << "fell back first at " << r.falls.front() << " ms";
            const int back = p.pause_ms + pause_ms;
            EXPECT_GE(r.frames_between(back, back + 1000), 59);
        }
}

} // namespace
