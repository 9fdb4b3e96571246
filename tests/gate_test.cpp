// The frame gate in the real program: after a frame the program asks the
// server a question, and sends no new frame until the answer comes. Held
// open by the tests' relay, which can stop reading what the program writes
// (the server's side still passes) while a frame is in flight, and counted
// in the program by the tests' library: its questions, the answers it took
// and the questions it gave up.

#include "window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;

// The most questions the gate may leave waiting for their answers at once,
// however many frames it lets be in flight on a long fast link, with room.
const long most_in_flight = 16;

long unanswered(const interposed_counts& c) { return c.questions - c.answers - c.discards; }

// The program through the relay, counted, on the test's clock, which
// stands still: the cue ball shot along its row rolls without moving, so
// the timer chain runs through what follows, as it does in play, and the
// picture stays the first. Then the line from P to A, drawn and its
// question answered, and the link stalled.
class Gate : public Window {
protected:
    void start_stalled_drag()
    {
        serve_through_relay(500, 500);
        counts_ = std::make_unique<counts_file>();
        ASSERT_TRUE(counts_->ok());
        start({}, counted(*counts_, {through_relay(), "ROLLANZA_CLOCK=test"}));
        const long clicks = counts().clicks_done;
        start_long_roll();
        ASSERT_TRUE(poll([&] { return counts().clicks_done >= clicks + 2; })) << "the shot not taken";
        ASSERT_TRUE(shows([&](const image& i) { return i.diff(first_) == 0; }, "the shot's line painted out"));
        press_at(P);
        drag_to(A);
        ASSERT_TRUE(shows([&](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
        ASSERT_TRUE(poll([&] { return counts().questions > 0 && unanswered(counts()) == 0; }))
            << "the line's question never answered";
        relay_->stall(true);
    }

    // Drags to p and waits until the frame of the line to it is in flight:
    // its question asked.
    testing::AssertionResult line_in_flight(px p)
    {
        const long asked = counts().questions;
        drag_to(p);
        if (poll([&] { return counts().questions > asked; }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no question after the line to " << p.x << "," << p.y;
    }

    const interposed_counts& counts() const { return **counts_; }

    std::unique_ptr<counts_file> counts_;
};

INSTANTIATE_TEST_SUITE_P(Renderers, Gate, testing::Values("softpipe", "llvmpipe"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// A window uncovered while a line is in flight asks for a whole frame, which
// the gate holds back: once the answer comes, it paints the window, which
// the cover left black, as at the start, but along the line.
TEST_P(Gate, AnExposeWhileAFrameIsInFlightIsPaintedWholeOnceTheAnswerComes)
{
    start_stalled_drag();
    ASSERT_TRUE(line_in_flight(B));
    const long displays = counts().displays_done;
    app_->expose();
    ASSERT_TRUE(poll([&] { return counts().displays_done > displays; })) << "the expose not taken";
    EXPECT_TRUE(shows([](const image& i) { return count(i, rgb{0, 0, 0}) > i.w * i.h / 2; }, "the window black"));
    relay_->stall(false);
    EXPECT_TRUE(shows([&](const image& i) { return diff_off_line(i, first_, P, B) == 0; }, "the whole frame"));
}

// Let go at the press point while the line is in flight: no shot, but the
// line must go. The release owes its frame, which goes out once the answer
// comes and paints the line out: the table is as it was.
TEST_P(Gate, AReleaseWhileALineIsInFlightRemovesItOnceTheAnswerComes)
{
    start_stalled_drag();
    ASSERT_TRUE(line_in_flight(B));
    const long clicks = counts().clicks_done;
    app_->move(P.x, P.y);
    app_->release();
    ASSERT_TRUE(poll([&] { return counts().clicks_done > clicks; })) << "the release not taken";
    relay_->stall(false);
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(first_) == 0; }, "the table as it was, with no line"));
}

// A drag begun while a resize's two whole frames wait for the frames in
// flight: the first whole frame goes out once the answers come, the drag's
// first motion after it, when only the second may draw a line, and the
// second draws it. The next motion's exclusive-or then removes that line:
// left out, it would draw it back.
TEST_P(Gate, ADragBegunBetweenAResizesWholeFramesShowsOneLine)
{
    serve_through_relay(500, 500);
    counts_ = std::make_unique<counts_file>();
    ASSERT_TRUE(counts_->ok());
    start({}, counted(*counts_, {through_relay()}));
    app_->expose();
    ASSERT_TRUE(poll([&] { return counts().questions > 0 && unanswered(counts()) == 0; }))
        << "the expose's question never answered";
    relay_->stall(true);
    // Exposes until one waits: its frame asked for, and no question asked
    // for it, which a frame that went out asks before the toolkit returns.
    const auto frame_asked_for = [&](const std::function<void()>& by) {
        const long displays = counts().displays_done, asked = counts().questions;
        by();
        return std::make_pair(poll([&] { return counts().displays_done > displays; }), counts().questions == asked);
    };
    bool held = false;
    for (int i = 0; i < 2 * most_in_flight && !held; ++i) {
        const auto [asked_for, waits] = frame_asked_for([&] { app_->expose(); });
        ASSERT_TRUE(asked_for) << "the expose not taken";
        held = waits;
    }
    ASSERT_TRUE(held) << "every expose's frame went out on the stalled link";
    ASSERT_TRUE(frame_asked_for([&] { app_->resize(400, 400); }).first) << "the resize's frame not asked for";
    const long clicks = counts().clicks_done;
    press_at(P);
    drag_to(C);
    // The middle button's click, taken after the motion, says it was taken.
    app_->press(2);
    app_->release(2);
    ASSERT_TRUE(poll([&] { return counts().clicks_done >= clicks + 3; })) << "the drag not taken";
    relay_->stall(false);
    EXPECT_TRUE(shows([&](const image& i) { return i.w == 400 && has_line(i, P, C, xor_green); }, "the line to C"));
    drag_to(A);
    EXPECT_TRUE(shows([&](const image& i) { return has_line(i, P, A, xor_green) && no_line(i, P, C, xor_green); },
                      "the line to A alone"));
    drag_to(P);
    app_->release(); // where it pressed: no shot
    expect_whole_frame_is(at_rest(), *counts_);
}

// While a frame is in flight on a stalled link, what the user does writes
// no more than that one frame more: a drag while the balls roll, whose
// motions ask the gate too, and shots at the rolling ball, whose releases
// do. Each action ends in two clicks the program has taken (a drag's of
// the middle button, which changes nothing), and a tick of the held clock
// follows it. Five on the open link first, the most that an action or a
// tick writes there being a frame; then thirty on the stalled link. q ends
// the program; what it wrote comes through once the relay reads again.
TEST_P(Gate, OnAStalledLinkADragOrShotsWriteAtMostOneFrameMore)
{
    const px around[] = {A, B, C};
    struct action_case {
        const char* name;
        bool drag; // else shots
    };
    for (const action_case& k : {action_case{"a drag while the balls roll", true}, action_case{"shots", false}}) {
        SCOPED_TRACE(k.name);
        serve_through_relay(500, 500);
        counts_file counts;
        ASSERT_TRUE(counts.ok());
        held_clock clock({&counts});
        start({}, counted(counts, {through_relay(), "ROLLANZA_CLOCK=test"}));
        const long clicks = counts->clicks_done;
        start_long_roll();
        ASSERT_TRUE(poll([&] { return counts->clicks_done >= clicks + 2; })) << "the shot not taken";
        // The keyboard map's switch at the first key, on the open link.
        app_->key("a");
        if (k.drag)
            press_at(P);
        const auto act = [&](int i) {
            const long before = counts->clicks_done;
            if (!k.drag)
                press_at(P);
            drag_to(around[i % 3]);
            app_->press(k.drag ? 2 : 1);
            app_->release(k.drag ? 2 : 1);
            return poll([&] { return counts->clicks_done >= before + 2; });
        };
        long long frame = 0, last = written_when_quiet(*relay_);
        const auto measure = [&] {
            const long long now = written_when_quiet(*relay_);
            frame = std::max(frame, now - last);
            last = now;
        };
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(act(i)) << "the action not taken";
            measure();
            ASSERT_TRUE(clock.tick(counts, 50)) << "a tick not taken";
            const long long before = last;
            measure();
            ASSERT_GT(last, before) << "no frame sent for the rolling ball";
        }
        relay_->stall(true);
        const long long stalled = relay_->to_server();
        for (int i = 0; i < 30; ++i) {
            ASSERT_TRUE(act(i)) << "action " << i << " on the stalled link not taken";
            ASSERT_TRUE(clock.tick(counts, 50)) << "tick " << i << " on the stalled link not taken";
        }
        const long long written = quit_on_the_stalled_link(stalled);
        EXPECT_LE(written, frame * 3 / 2 + 256) << "bytes written on a stalled link; a frame " << frame;
        TearDown();
    }
}

// In modes 3 and 4 every motion draws its line into the front buffer and
// asks its own question, which stands for the one before: the older is
// given up. During a burst of motions a thousand a second, the questions
// left unanswered stay within what the gate may have in flight, and at rest
// every one is answered or given up: over fast TCP, through the slow link
// (10 ms each way, 1 MB/s), and through a link stalled for the whole burst,
// where from the 16th on every question stands for the one before it.
TEST_P(Gate, QuestionsLeftUnansweredStayBounded)
{
    struct link_case {
        const char* name;
        bool relay;
        link_shape shape;
        bool stalled;
    };
    const link_case links[] = {
        {"fast TCP", false, {}, false},
        {"the slow link", true, {10, 1000000, 512 * 1024}, false},
        {"a stalled link", true, {}, true},
    };
    for (const link_case& l : links)
        for (const char* mode : {"3", "4"}) {
            SCOPED_TRACE(std::string(l.name) + ", mode " + mode);
            if (l.relay)
                serve_through_relay(500, 500, l.shape);
            else
                serve_over_tcp(500, 500);
            counts_file counts;
            ASSERT_TRUE(counts.ok());
            start({mode}, counted(counts, {l.relay ? through_relay() : over_tcp()}));
            press_at(P);
            if (l.stalled)
                relay_->stall(true);
            long most = 0;
            for (int i = 0; i < 400; ++i) {
                const double a = i * 0.05;
                drag_to({P.x + static_cast<int>(std::lround(60 * std::cos(a))),
                         P.y + static_cast<int>(std::lround(60 * std::sin(a)))});
                most = std::max(most, unanswered(*counts));
                std::this_thread::sleep_for(milliseconds(1));
            }
            if (l.stalled) {
                ASSERT_TRUE(poll([&] { return counts->questions > 2 * most_in_flight; }))
                    << "questions asked on the stalled link: " << counts->questions;
                relay_->stall(false);
            }
            at_rest();
            EXPECT_GT(counts->questions, 50) << "questions asked in 400 motions";
            EXPECT_LE(most, most_in_flight) << "questions unanswered at once during the motions, of " << counts->questions;
            EXPECT_LE(unanswered(*counts), 1) << "questions unanswered at rest, of " << counts->questions;
            app_->move(P.x, P.y);
            app_->release();
            TearDown();
        }
}

// A shot's first frames over a long link, 100 ms each way at 12.5 MB a
// second with 4 MB held, against the same shot over a fast one, in a
// program started at 1000 by 800: pressed and dragged back for a second, as
// a hand aims, at a mouse's 125 motions a second, held still until the
// program is at rest, then let go; or, at rest, the window uncovered and
// its whole frame shown, then let go. Long after the last event, each of
// those hands the gate the time it began at. The frames the server showed
// (XDamage, those less than 4 ms apart one frame), from the release's frame
// on: over the first 0.6 s and the first 1.5 s, at least 0.85 of the fast
// link's.
TEST_P(Gate, AShotOverALongLinkStartsWithTheFastLinksFrames)
{
    const int w = 1000, h = 800;
    for (const bool exposed : {false, true}) {
        SCOPED_TRACE(exposed ? "after an expose" : "after a drag");
        int frames[2][2] = {}; // [long link][0.6 s, 1.5 s]
        for (const bool long_link : {false, true}) {
            SCOPED_TRACE(long_link ? "200 ms round trip" : "the fast link");
            serve_through_relay(w, h, long_link ? link_shape{100, 12500000, 4L << 20} : link_shape{});
            start({"-geometry", std::to_string(w) + "x" + std::to_string(h) + "+0+0"}, {through_relay()});
            const px press{600, 600};
            press_at(press);
            for (int i = 1; i <= 125; ++i) {
                drag_to({press.x - 400 * i / 125, press.y});
                std::this_thread::sleep_for(milliseconds(8));
            }
            at_rest();
            if (exposed) {
                const image aimed = app_->grab();
                app_->expose();
                ASSERT_TRUE(shows([&](const image& i) { return i.diff(aimed) == 0; }, "the whole frame"));
                at_rest();
            }
            damage_counter shown(x_->name(), app_->window());
            ASSERT_TRUE(shown.ok());
            app_->release();
            ASSERT_TRUE(poll([&] { return shown.sync() && shown.span_ms() >= 1600; }, std::chrono::seconds(20)))
                << "1.6 s of the shot not shown";
            const std::vector<int> tenths = shown.frames_by_span(0, 100, 15);
            for (int t = 0; t < 15; ++t)
                frames[long_link][t >= 6] += tenths[static_cast<std::size_t>(t)];
            frames[long_link][1] += frames[long_link][0];
            TearDown();
        }
        EXPECT_GE(frames[1][0], 0.85 * frames[0][0]) << "frames over the first 0.6 s, against " << frames[0][0] << " over the fast link";
        EXPECT_GE(frames[1][1], 0.85 * frames[0][1]) << "frames over the first 1.5 s, against " << frames[0][1] << " over the fast link";
    }
}

// On a display on the same machine every way a frame leaves waits for the
// server already: the program's puts through shared memory end in a round
// trip, and Mesa's swaps and copies wait for the server to have read their
// memory. No question is asked after them, which would cost the program a
// second wake-up every frame. Counted over a drag let go where it was
// pressed, a shot, a drag over the rolling ball let go for another, and an
// uncovered window, in the default mode, whose frames are boxes, and mode
// 1, whose are swapped whole; and on a 16-bit screen, where every box goes
// out through Mesa's copy.
TEST_P(Gate, LocallyNoQuestionFollowsASendingThatWaited)
{
    struct local_case {
        const char* mode;
        bool sixteen; // bits a pixel of the screen, else 24
    };
    for (const local_case& k : {local_case{"", false}, local_case{"1", false}, local_case{"", true}}) {
        const char* const mode = k.mode;
        SCOPED_TRACE(std::string("mode ") + (*mode ? mode : "none") + (k.sixteen ? ", a 16-bit screen" : ""));
        if (k.sixteen)
            x_ = std::make_unique<xserver>(server_setup{1024, 768, false, {"-screen", "0", "1024x768x16"}});
        counts_file counts;
        ASSERT_TRUE(counts.ok());
        start(*mode ? std::vector<std::string>{mode} : std::vector<std::string>{}, counted(counts));
        press_at(P);
        drag_to(A);
        drag_to(B);
        drag_to(P);
        app_->release();
        start_long_roll();
        ASSERT_TRUE(shows([](const image& i) { return i.at(125, 375) != white; }, "the cue ball leave its place"));
        // A drag over the rolling ball, let go for a second shot.
        press_at(C);
        for (const px p : {A, B, C, A, B})
            drag_to(p);
        drag_to(P);
        app_->release();
        const long frames = counts->box_frames + counts->swaps;
        app_->expose();
        ASSERT_TRUE(poll([&] { return counts->box_frames + counts->swaps > frames; })) << "no frame after the expose";
        at_rest();
        EXPECT_GT(counts->box_frames + counts->swaps, 20) << "frames presented";
        EXPECT_EQ(counts->questions, 0) << "questions in " << counts->box_frames + counts->swaps << " frames";
        app_.reset();
    }
}

} // namespace
