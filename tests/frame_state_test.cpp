// What the window shows and its buffers hold, walked through the sequences
// of events that matter: each step is an event, then what the state must
// answer after it.

#include "frame_state.h"
#include "present.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

const point2 cue0(-50.f, -50.f), red0(0.f, 0.f), cue1(-40.f, -45.f), red1(5.f, 2.f);

enum class ev {
    reshape,
    shot,
    refused,
    swap_cue0,  // a whole frame with the balls where they started
    swap_cue1,  // a whole frame with the cue ball moved on
    boxes_cue1, // boxes presented with the cue ball moved on
    front_painted,
    back_painted,
    line_drawn,
    defer_line,
    sent_cue0,  // a whole frame read back and sent, not swapped
    held_whole, // the window system's frame waits for the last in flight
    line_left,  // the pointer moved the line while a whole frame is due
};

// An event, then what the state must answer after it; an answer left
// unset is not checked.
struct step {
    ev event;
    std::optional<bool> whole_due;
    std::optional<frame_kind> rolling_frame; // with the cue ball at cue1
    std::optional<line_target> line;
    std::optional<bool> front_stale, line_on_screen, uncover_disc, back_stale;
    std::optional<bool> deferred; // take_deferred_line() after the step (consumes it)
    std::optional<bool> stray_line;
    std::optional<frame_kind> frame_at_rest; // rolling_frame with the balls where they started
    std::optional<bool> carries_line;
};

// A step written with its answers named: after(ev::shot).whole_due(true).line(none).
class after {
public:
    explicit after(ev e) : _s() { _s.event = e; }
    after& whole_due(bool b) { return set(_s.whole_due, b); }
    after& rolling_frame(frame_kind k) { return set(_s.rolling_frame, k); }
    after& line(line_target t) { return set(_s.line, t); }
    after& front_stale(bool b) { return set(_s.front_stale, b); }
    after& line_on_screen(bool b) { return set(_s.line_on_screen, b); }
    after& uncover_disc(bool b) { return set(_s.uncover_disc, b); }
    after& back_stale(bool b) { return set(_s.back_stale, b); }
    after& deferred(bool b) { return set(_s.deferred, b); }
    after& stray_line(bool b) { return set(_s.stray_line, b); }
    after& frame_at_rest(frame_kind k) { return set(_s.frame_at_rest, k); }
    after& carries_line(bool b) { return set(_s.carries_line, b); }
    operator step() const { return _s; }

private:
    template <class T> after& set(std::optional<T>& field, T value)
    {
        field = value;
        return *this;
    }
    step _s;
};

struct sequence {
    const char* name;
    bool copies, rolling_boxes;
    bool keeps_front, keeps_back;
    std::vector<step> steps;
    bool keeps_line = false; // the default mode's whole frames carry its line
};

constexpr frame_kind whole = frame_kind::whole, boxes = frame_kind::boxes, nothing = frame_kind::nothing;
constexpr line_target none = line_target::none, back = line_target::back, front = line_target::front;

void apply(frame_state& s, ev e, const sequence& q)
{
    switch (e) {
    case ev::reshape:
        return s.reshaped();
    case ev::shot:
        return s.shot();
    case ev::refused:
        return s.refused();
    case ev::swap_cue0:
    case ev::swap_cue1:
        if (!s.swap_known())
            s.learn_swap(q.keeps_front, q.keeps_back);
        return s.swapped(e == ev::swap_cue0 ? cue0 : cue1, red0);
    case ev::boxes_cue1:
        return s.boxes_presented(cue1, red0);
    case ev::front_painted:
        return s.front_painted();
    case ev::back_painted:
        return s.back_painted();
    case ev::line_drawn:
        return s.line_drawn(cue0, red0);
    case ev::defer_line:
        return s.defer_line();
    case ev::sent_cue0:
        return s.whole_sent(cue0, red0);
    case ev::held_whole:
        return s.held_whole();
    case ev::line_left:
        return s.line_left_to_whole(cue0, red0);
    }
}

// llvmpipe: the swap leaves the front buffer behind, keeps the back.
// softpipe: keeps both. A renderer that keeps neither, and a GPU's whole frames.
const sequence sequences[] = {
    {"FirstFrame", true, true, false, true,
     {after(ev::line_drawn).whole_due(true).rolling_frame(whole)
         .line(none), // nothing is on the screen before the first frame
      after(ev::swap_cue0).whole_due(false).rolling_frame(boxes).line(back).front_stale(true).line_on_screen(false)
          .uncover_disc(true)}},
    {"ExposeWhileTheBallsRoll", true, true, false, true,
     {after(ev::swap_cue0).whole_due(false).rolling_frame(boxes),
      after(ev::boxes_cue1).whole_due(false).rolling_frame(nothing).line(back).front_stale(true),
      // the window system asks for a frame: a whole one, drawn where the balls are
      after(ev::swap_cue1).whole_due(false).rolling_frame(nothing).line(back).front_stale(true).line_on_screen(false)}},
    {"ResizeThenTwoFrames", true, true, true, true,
     {after(ev::swap_cue0).whole_due(false).rolling_frame(boxes).line(back).front_stale(false),
      after(ev::reshape).whole_due(true).rolling_frame(whole).line(none),
      // the first frame after a resize may be drawn at the old size
      after(ev::swap_cue0).whole_due(true).rolling_frame(whole).line(none),
      after(ev::swap_cue0).whole_due(false).rolling_frame(boxes).line(back).front_stale(false)}},
    {"ResizeBetweenTheTwoFrames", true, true, true, true,
     {after(ev::swap_cue0),
      after(ev::reshape),
      after(ev::swap_cue0).whole_due(true),
      after(ev::reshape).whole_due(true),
      after(ev::swap_cue0).whole_due(true), after(ev::swap_cue0).whole_due(false).rolling_frame(boxes)}},
    {"LineWhileTheBallsRoll", true, true, false, true,
     {after(ev::swap_cue0).whole_due(false).rolling_frame(boxes).line(back).front_stale(true).line_on_screen(false)
          .uncover_disc(true),
      // a box the line crosses is painted whole
      after(ev::line_drawn).whole_due(false).rolling_frame(boxes).line(back).front_stale(true).line_on_screen(true)
          .uncover_disc(false),
      after(ev::boxes_cue1).whole_due(false).rolling_frame(nothing).line(back).front_stale(true).line_on_screen(true)
          .uncover_disc(false),
      after(ev::swap_cue1).whole_due(false).rolling_frame(nothing).line(back).front_stale(true).line_on_screen(false)
          .uncover_disc(true)}},
    // The release: the shot drops a waiting line, and its frame paints out
    // the one on the screen as boxes, even where the balls did not move.
    {"ShotWhileALineShows", true, true, true, true,
     {after(ev::swap_cue0),
      after(ev::line_drawn).whole_due(false).rolling_frame(boxes).line(back).front_stale(false).line_on_screen(true)
          .uncover_disc(false).stray_line(false).frame_at_rest(nothing),
      after(ev::defer_line),
      after(ev::shot).whole_due(false).rolling_frame(boxes).line(back).line_on_screen(false).uncover_disc(true)
          .deferred(false).back_stale(false).stray_line(true).frame_at_rest(boxes),
      after(ev::boxes_cue1).whole_due(false).rolling_frame(nothing).line(back).front_stale(true).line_on_screen(false)
          .uncover_disc(true).back_stale(false).stray_line(false)}},
    // A release where nothing moved and no line was drawn sends nothing.
    {"ShotWithoutALine", true, true, false, true,
     {after(ev::swap_cue0),
      after(ev::shot).whole_due(false).rolling_frame(boxes).line(back).line_on_screen(false).uncover_disc(true)
          .back_stale(false).stray_line(false).frame_at_rest(nothing)}},
    // A shot while the balls roll under a line: the boxes that kept the
    // line paint it out, and after them the balls' are cut to their discs.
    {"ShotWhileTheBallsRollUnderALine", true, true, false, true,
     {after(ev::swap_cue0),
      after(ev::line_drawn),
      after(ev::boxes_cue1).whole_due(false).rolling_frame(nothing).line(back).front_stale(true).line_on_screen(true)
          .uncover_disc(false).back_stale(false).stray_line(false).frame_at_rest(boxes),
      after(ev::shot).whole_due(false).rolling_frame(boxes).line(back).front_stale(true).line_on_screen(false)
          .uncover_disc(true).back_stale(false).stray_line(true).frame_at_rest(boxes),
      after(ev::boxes_cue1).whole_due(false).rolling_frame(nothing).line(back).front_stale(true).line_on_screen(false)
          .uncover_disc(true).back_stale(false).stray_line(false).frame_at_rest(boxes)}},
    // Where the screen's picture is unknown the shot's frame stays whole.
    {"ShotAfterARefusal", true, true, false, true,
     {after(ev::swap_cue0),
      after(ev::line_drawn),
      after(ev::refused),
      after(ev::shot).whole_due(true).rolling_frame(whole).line(none).line_on_screen(false).stray_line(false)
          .frame_at_rest(whole),
      after(ev::swap_cue1).whole_due(false).rolling_frame(nothing).line(back).line_on_screen(false).uncover_disc(true)
          .stray_line(false)}},
    {"ShotAfterAResize", true, true, true, true,
     {after(ev::swap_cue0),
      after(ev::line_drawn),
      after(ev::reshape),
      after(ev::shot).whole_due(true).rolling_frame(whole).line(none).line_on_screen(false).stray_line(false)}},
    // The numbered modes and a GPU swap the shot's frame whole.
    {"ShotInANumberedMode", true, false, false, true,
     {after(ev::swap_cue0),
      after(ev::line_drawn),
      after(ev::shot).whole_due(true).rolling_frame(whole).line(none).line_on_screen(false).stray_line(false)
          .frame_at_rest(whole),
      after(ev::swap_cue1).whole_due(false).rolling_frame(whole).line(back).line_on_screen(false).stray_line(false)}},
    {"ShotOnAGpu", false, false, true, true,
     {after(ev::swap_cue0),
      after(ev::line_drawn),
      after(ev::shot).whole_due(true).rolling_frame(whole).line(none).line_on_screen(false).stray_line(false)
          .frame_at_rest(whole),
      after(ev::swap_cue1).whole_due(false).rolling_frame(whole).line(front).line_on_screen(false).stray_line(false)}},
    {"LineWaitsForTheWholeFrame", false, false, true, true,
     {after(ev::swap_cue0), after(ev::defer_line), after(ev::swap_cue1).deferred(true),
      after(ev::swap_cue1).deferred(false)}},
    // Over the connection whole frames are read back and sent: the back
    // buffer holds the screen's picture from the first, with no swap to
    // tell, and a resize still takes two.
    {"WholeFramesSentOverTheConnection", true, true, false, false,
     {after(ev::sent_cue0).whole_due(false).rolling_frame(boxes).line(back).back_stale(false).front_stale(true)
          .uncover_disc(true),
      after(ev::line_drawn).line_on_screen(true),
      after(ev::reshape).whole_due(true).line(none),
      after(ev::sent_cue0).whole_due(true).line_on_screen(false),
      after(ev::sent_cue0).whole_due(false).rolling_frame(boxes).back_stale(false)}},
    // The default mode's line stands through every whole frame drawn while
    // it is on the screen (an expose's, a resize's, a refusal's), on every
    // way out, and the shot still takes it; the numbered modes' whole
    // frames drop it.
    {"DefaultModeLineThroughWholeFrames", true, true, false, true,
     {after(ev::swap_cue0).carries_line(false),
      after(ev::line_drawn).line_on_screen(true).carries_line(true).uncover_disc(false),
      after(ev::swap_cue0).line_on_screen(true).carries_line(true).line(back),
      after(ev::reshape).line(none).carries_line(true),
      after(ev::sent_cue0).line_on_screen(true),
      after(ev::sent_cue0).line_on_screen(true).line(back),
      after(ev::refused).whole_due(true),
      after(ev::swap_cue1).whole_due(false).line_on_screen(true),
      after(ev::shot).line_on_screen(false).carries_line(false).stray_line(true),
      after(ev::boxes_cue1).line_on_screen(false).stray_line(false),
      after(ev::swap_cue1).line_on_screen(false)},
     true},
    // A drag begun between a resize's two whole frames: the second draws
    // its line, which the next motion then finds on the screen to remove.
    {"DefaultModeLineBegunWhileAWholeFrameIsDue", true, true, false, true,
     {after(ev::sent_cue0), after(ev::reshape), after(ev::sent_cue0).whole_due(true).carries_line(false),
      after(ev::line_left).carries_line(true),
      after(ev::sent_cue0).whole_due(false).line(back).line_on_screen(true).uncover_disc(false)},
     true},
    {"DefaultModeLineOnAGpu", false, true, true, true,
     {after(ev::swap_cue0), after(ev::line_drawn).carries_line(true),
      after(ev::swap_cue1).line_on_screen(true).line(front).front_stale(false),
      after(ev::shot).whole_due(true).carries_line(false), after(ev::swap_cue1).line_on_screen(false)},
     true},
    {"NumberedModeWholeFrameDropsTheLine", true, false, false, true,
     {after(ev::swap_cue0), after(ev::line_drawn).line_on_screen(true).carries_line(false),
      after(ev::swap_cue0).line_on_screen(false), after(ev::reshape), after(ev::line_left).carries_line(false),
      after(ev::swap_cue0), after(ev::swap_cue0).line_on_screen(false)}},
    // An expose held for the frame in flight is a whole frame due.
    {"ExposeHeldForTheFrameInFlight", true, true, false, true,
     {after(ev::swap_cue0).whole_due(false),
      after(ev::held_whole).whole_due(true).rolling_frame(whole).line(none).frame_at_rest(whole),
      after(ev::swap_cue0).whole_due(false).rolling_frame(boxes)}},
    {"CopyTheServerRefuses", true, true, false, true,
     {after(ev::swap_cue0).whole_due(false).rolling_frame(boxes),
      after(ev::boxes_cue1).whole_due(false).rolling_frame(nothing),
      after(ev::refused).whole_due(true).rolling_frame(whole).line(none),
      after(ev::swap_cue1).whole_due(false).rolling_frame(nothing).line(back)}},
    {"RendererThatLeavesTheFrontBehind", true, true, false, true,
     {after(ev::swap_cue0).whole_due(false).rolling_frame(boxes).line(back).front_stale(true),
      after(ev::front_painted).whole_due(false).rolling_frame(boxes).line(back).front_stale(false),
      // stale again at every swap, not only the first
      after(ev::swap_cue0).whole_due(false).rolling_frame(boxes).line(back).front_stale(true)}},
    {"RendererThatKeepsTheFront", true, true, true, true,
     {after(ev::swap_cue0).whole_due(false).rolling_frame(boxes).line(back).front_stale(false),
      // boxes go round the front buffer
      after(ev::boxes_cue1).whole_due(false).rolling_frame(nothing).line(back).front_stale(true),
      after(ev::front_painted).whole_due(false).rolling_frame(nothing).line(back).front_stale(false)}},
    // The back buffer is painted again before a line goes there, and only
    // then holds the screen's picture outside the boxes.
    {"RendererThatDoesNotKeepTheBack", true, true, true, false,
     {// the box painted whole
      after(ev::swap_cue0).whole_due(false).rolling_frame(boxes).line(back).front_stale(false).line_on_screen(false)
          .uncover_disc(false).back_stale(true),
      after(ev::boxes_cue1).whole_due(false).rolling_frame(nothing).line(back).front_stale(true).line_on_screen(false)
          .uncover_disc(false).back_stale(true),
      after(ev::back_painted).whole_due(false).rolling_frame(nothing).line(back).front_stale(true)
          .line_on_screen(false).uncover_disc(true).back_stale(false),
      after(ev::line_drawn).whole_due(false).rolling_frame(nothing).line(back).front_stale(true).line_on_screen(true)
          .uncover_disc(false).back_stale(false),
      // stale again at every swap
      after(ev::swap_cue1).whole_due(false).rolling_frame(nothing).line(back).front_stale(false)
          .line_on_screen(false).uncover_disc(false).back_stale(true)}},
    // The numbered modes swap whole frames, and their lines go out as copies.
    {"WholeFramesWithCopiedLines", true, false, false, true,
     {after(ev::line_drawn).whole_due(true).rolling_frame(whole).line(none),
      after(ev::swap_cue0).whole_due(false).rolling_frame(whole).line(back).front_stale(true).line_on_screen(false)
          .uncover_disc(true).back_stale(false),
      after(ev::line_drawn).whole_due(false).rolling_frame(whole).line(back).front_stale(true).line_on_screen(true)
          .uncover_disc(false).back_stale(false),
      after(ev::reshape).whole_due(true).rolling_frame(whole).line(none)}},
    {"WholeFramesOnly", false, false, true, true,
     {after(ev::swap_cue0).whole_due(false).rolling_frame(whole).line(front).front_stale(false),
      after(ev::swap_cue1).whole_due(false).rolling_frame(whole).line(front).front_stale(false),
      after(ev::reshape).whole_due(true).rolling_frame(whole).line(none)}},
};

class FrameState : public testing::TestWithParam<sequence> {};

TEST_P(FrameState, AnswersAfterEachEvent)
{
    const sequence& q = GetParam();
    frame_state s(q.copies, q.rolling_boxes, q.keeps_line);
    EXPECT_TRUE(s.whole_due()) << "the first frame is whole";
    for (std::size_t i = 0; i < q.steps.size(); ++i) {
        SCOPED_TRACE("after step " + std::to_string(i));
        const step& a = q.steps[i];
        apply(s, a.event, q);
        // Asked only where the step names the answer: take_deferred_line()
        // consumes what it answers.
        const auto check = [](const auto& expected, const auto& answer, const char* what) {
            if (expected) {
                EXPECT_EQ(answer(), *expected) << what;
            }
        };
        check(a.whole_due, [&] { return s.whole_due(); }, "whole_due");
        check(a.rolling_frame, [&] { return s.rolling_frame(cue1, red0); }, "rolling_frame");
        check(a.line, [&] { return s.line(); }, "line");
        check(a.front_stale, [&] { return s.front_stale(); }, "front_stale");
        check(a.line_on_screen, [&] { return s.line_on_screen(); }, "line_on_screen");
        check(a.carries_line, [&] { return s.whole_carries_line(); }, "whole_carries_line");
        check(a.uncover_disc, [&] { return s.uncover_disc(); }, "uncover_disc");
        check(a.back_stale, [&] { return s.back_stale(); }, "back_stale");
        check(a.deferred, [&] { return s.take_deferred_line(); }, "deferred");
        check(a.stray_line, [&] { return s.stray_line(); }, "stray_line");
        check(a.frame_at_rest, [&] { return s.rolling_frame(cue0, red0); }, "frame_at_rest");
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, FrameState, testing::ValuesIn(sequences),
                         [](const testing::TestParamInfo<sequence>& i) { return std::string(i.param.name); });

TEST(FrameState, RollingFrameNamesWhereTheBallsWereLastDrawn)
{
    frame_state s(true, true);
    s.learn_swap(true, true);
    s.swapped(cue0, red0);
    EXPECT_EQ(s.rolling_frame(cue0, red0), frame_kind::nothing);
    EXPECT_EQ(s.rolling_frame(cue0, red1), frame_kind::boxes) << "the red ball alone moved";
    s.boxes_presented(cue1, red1);
    EXPECT_EQ(s.drawn_cue().x(), cue1.x());
    EXPECT_EQ(s.drawn_red().y(), red1.y());
    EXPECT_EQ(s.rolling_frame(cue1, red1), frame_kind::nothing);
}

TEST(FrameState, ShotPaintsOutTheLineWhereItWasLastDrawn)
{
    frame_state s(true, true);
    s.learn_swap(false, true);
    s.swapped(cue0, red0);
    s.line_drawn(cue0, red0);
    s.line_drawn(cue1, red1);
    s.shot();
    EXPECT_TRUE(s.stray_line());
    EXPECT_EQ(s.line_a().x(), cue1.x());
    EXPECT_EQ(s.line_b().y(), red1.y());
}

TEST(Presentation, BoxesOnlyWithoutAccelerationAndWithTheCopy)
{
    const char* both = "GLX_ARB_create_context GLX_MESA_query_renderer GLX_MESA_copy_sub_buffer GLX_EXT_visual_info";
    struct path_case {
        const char* extensions;
        bool answered;
        unsigned accelerated;
        bool boxes;
    } cases[] = {
        {both, true, 0, true},
        {both, true, 1, false},  // any GPU swaps whole frames
        {both, false, 0, false}, // a query that did not answer tells nothing
        {"GLX_MESA_query_renderer GLX_EXT_visual_info", true, 0, false},
        {"GLX_MESA_copy_sub_buffer", true, 0, false},
        {"GLX_MESA_query_renderer GLX_MESA_copy_sub_buffer_x", true, 0, false}, // names match whole
        {"", true, 0, false},
        {nullptr, true, 0, false},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.extensions ? c.extensions : "(none)");
        EXPECT_EQ(boxes_path(c.extensions, c.answered, c.accelerated), c.boxes);
    }
}

} // namespace
