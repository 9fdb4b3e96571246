// What the window shows and its buffers hold, walked through the sequences
// of events that matter: each step is an event, then what the state must
// answer after it.

#include "frame_state.h"
#include "present.h"

#include <gtest/gtest.h>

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
};

// What the state answers after a step; unset fields are not checked.
struct answer {
    int whole_due = -1;
    int frame_at_cue1 = -1; // rolling_frame with the cue ball at cue1, as frame_kind
    int line = -1;          // line(), as line_target
    int front_stale = -1;
    int line_on_screen = -1;
    int uncover_disc = -1;
    int deferred = -1; // take_deferred_line() after the step (consumes it)
    int back_stale = -1;
    int stray_line = -1;
    int frame_at_cue0 = -1; // rolling_frame with the balls where they started, as frame_kind
};

struct step {
    ev e;
    answer a;
};

struct sequence {
    const char* name;
    bool copies, rolling_boxes;
    bool keeps_front, keeps_back;
    std::vector<step> steps;
};

constexpr int whole = static_cast<int>(frame_kind::whole), boxes = static_cast<int>(frame_kind::boxes),
              nothing = static_cast<int>(frame_kind::nothing);
constexpr int none = static_cast<int>(line_target::none), back = static_cast<int>(line_target::back),
              front = static_cast<int>(line_target::front);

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
    }
}

// llvmpipe: the swap leaves the front buffer behind, keeps the back.
// softpipe: keeps both. A renderer that keeps neither, and a GPU's whole frames.
const sequence sequences[] = {
    {"FirstFrame", true, true, false, true,
     {{ev::line_drawn, {1, whole, none}}, // nothing is on the screen before the first frame
      {ev::swap_cue0, {0, boxes, back, 1, 0, 1}}}},
    {"ExposeWhileTheBallsRoll", true, true, false, true,
     {{ev::swap_cue0, {0, boxes}},
      {ev::boxes_cue1, {0, nothing, back, 1}},
      // the window system asks for a frame: a whole one, drawn where the balls are
      {ev::swap_cue1, {0, nothing, back, 1, 0}}}},
    {"ResizeThenTwoFrames", true, true, true, true,
     {{ev::swap_cue0, {0, boxes, back, 0}},
      {ev::reshape, {1, whole, none}},
      // the first frame after a resize may be drawn at the old size
      {ev::swap_cue0, {1, whole, none}},
      {ev::swap_cue0, {0, boxes, back, 0}}}},
    {"ResizeBetweenTheTwoFrames", true, true, true, true,
     {{ev::swap_cue0, {}}, {ev::reshape, {}}, {ev::swap_cue0, {1}}, {ev::reshape, {1}}, {ev::swap_cue0, {1}},
      {ev::swap_cue0, {0, boxes}}}},
    {"LineWhileTheBallsRoll", true, true, false, true,
     {{ev::swap_cue0, {0, boxes, back, 1, 0, 1}},
      {ev::line_drawn, {0, boxes, back, 1, 1, 0}}, // a box the line crosses is painted whole
      {ev::boxes_cue1, {0, nothing, back, 1, 1, 0}},
      {ev::swap_cue1, {0, nothing, back, 1, 0, 1}}}},
    // The release: the shot drops a waiting line, and its frame paints out
    // the one on the screen as boxes, even where the balls did not move.
    {"ShotWhileALineShows", true, true, true, true,
     {{ev::swap_cue0, {}},
      {ev::line_drawn, {0, boxes, back, 0, 1, 0, -1, -1, 0, nothing}},
      {ev::defer_line, {}},
      {ev::shot, {0, boxes, back, -1, 0, 1, 0, 0, 1, boxes}},
      {ev::boxes_cue1, {0, nothing, back, 1, 0, 1, -1, 0, 0}}}},
    // A release where nothing moved and no line was drawn sends nothing.
    {"ShotWithoutALine", true, true, false, true,
     {{ev::swap_cue0, {}}, {ev::shot, {0, boxes, back, -1, 0, 1, -1, 0, 0, nothing}}}},
    // A shot while the balls roll under a line: the boxes that kept the
    // line paint it out, and after them the balls' are cut to their discs.
    {"ShotWhileTheBallsRollUnderALine", true, true, false, true,
     {{ev::swap_cue0, {}},
      {ev::line_drawn, {}},
      {ev::boxes_cue1, {0, nothing, back, 1, 1, 0, -1, 0, 0, boxes}},
      {ev::shot, {0, boxes, back, 1, 0, 1, -1, 0, 1, boxes}},
      {ev::boxes_cue1, {0, nothing, back, 1, 0, 1, -1, 0, 0, boxes}}}},
    // Where the screen's picture is unknown the shot's frame stays whole.
    {"ShotAfterARefusal", true, true, false, true,
     {{ev::swap_cue0, {}},
      {ev::line_drawn, {}},
      {ev::refused, {}},
      {ev::shot, {1, whole, none, -1, 0, -1, -1, -1, 0, whole}},
      {ev::swap_cue1, {0, nothing, back, -1, 0, 1, -1, -1, 0}}}},
    {"ShotAfterAResize", true, true, true, true,
     {{ev::swap_cue0, {}}, {ev::line_drawn, {}}, {ev::reshape, {}}, {ev::shot, {1, whole, none, -1, 0, -1, -1, -1, 0}}}},
    // The numbered modes and a GPU swap the shot's frame whole.
    {"ShotInANumberedMode", true, false, false, true,
     {{ev::swap_cue0, {}},
      {ev::line_drawn, {}},
      {ev::shot, {1, whole, none, -1, 0, -1, -1, -1, 0, whole}},
      {ev::swap_cue1, {0, whole, back, -1, 0, -1, -1, -1, 0}}}},
    {"ShotOnAGpu", false, false, true, true,
     {{ev::swap_cue0, {}},
      {ev::line_drawn, {}},
      {ev::shot, {1, whole, none, -1, 0, -1, -1, -1, 0, whole}},
      {ev::swap_cue1, {0, whole, front, -1, 0, -1, -1, -1, 0}}}},
    {"LineWaitsForTheWholeFrame", false, false, true, true,
     {{ev::swap_cue0, {}}, {ev::defer_line, {}}, {ev::swap_cue1, {-1, -1, -1, -1, -1, -1, 1}},
      {ev::swap_cue1, {-1, -1, -1, -1, -1, -1, 0}}}},
    {"CopyTheServerRefuses", true, true, false, true,
     {{ev::swap_cue0, {0, boxes}},
      {ev::boxes_cue1, {0, nothing}},
      {ev::refused, {1, whole, none}},
      {ev::swap_cue1, {0, nothing, back}}}},
    {"RendererThatLeavesTheFrontBehind", true, true, false, true,
     {{ev::swap_cue0, {0, boxes, back, 1}},
      {ev::front_painted, {0, boxes, back, 0}},
      {ev::swap_cue0, {0, boxes, back, 1}}}}, // stale again at every swap, not only the first
    {"RendererThatKeepsTheFront", true, true, true, true,
     {{ev::swap_cue0, {0, boxes, back, 0}},
      // boxes go round the front buffer
      {ev::boxes_cue1, {0, nothing, back, 1}},
      {ev::front_painted, {0, nothing, back, 0}}}},
    // The back buffer is painted again before a line goes there, and only
    // then holds the screen's picture outside the boxes.
    {"RendererThatDoesNotKeepTheBack", true, true, true, false,
     {{ev::swap_cue0, {0, boxes, back, 0, 0, 0, -1, 1}}, // the box painted whole
      {ev::boxes_cue1, {0, nothing, back, 1, 0, 0, -1, 1}},
      {ev::back_painted, {0, nothing, back, 1, 0, 1, -1, 0}},
      {ev::line_drawn, {0, nothing, back, 1, 1, 0, -1, 0}},
      {ev::swap_cue1, {0, nothing, back, 0, 0, 0, -1, 1}}}}, // stale again at every swap
    // The numbered modes swap whole frames, and their lines go out as copies.
    {"WholeFramesWithCopiedLines", true, false, false, true,
     {{ev::line_drawn, {1, whole, none}},
      {ev::swap_cue0, {0, whole, back, 1, 0, 1, -1, 0}},
      {ev::line_drawn, {0, whole, back, 1, 1, 0, -1, 0}},
      {ev::reshape, {1, whole, none}}}},
    {"WholeFramesOnly", false, false, true, true,
     {{ev::swap_cue0, {0, whole, front, 0}}, {ev::swap_cue1, {0, whole, front, 0}}, {ev::reshape, {1, whole, none}}}},
};

class FrameState : public testing::TestWithParam<sequence> {};

TEST_P(FrameState, AnswersAfterEachEvent)
{
    const sequence& q = GetParam();
    frame_state s(q.copies, q.rolling_boxes);
    EXPECT_TRUE(s.whole_due()) << "the first frame is whole";
    for (std::size_t i = 0; i < q.steps.size(); ++i) {
        SCOPED_TRACE("after step " + std::to_string(i));
        apply(s, q.steps[i].e, q);
        const answer& a = q.steps[i].a;
        if (a.whole_due >= 0) {
            EXPECT_EQ(s.whole_due(), a.whole_due == 1);
        }
        if (a.frame_at_cue1 >= 0) {
            EXPECT_EQ(static_cast<int>(s.rolling_frame(cue1, red0)), a.frame_at_cue1);
        }
        if (a.line >= 0) {
            EXPECT_EQ(static_cast<int>(s.line()), a.line);
        }
        if (a.front_stale >= 0) {
            EXPECT_EQ(s.front_stale(), a.front_stale == 1);
        }
        if (a.line_on_screen >= 0) {
            EXPECT_EQ(s.line_on_screen(), a.line_on_screen == 1);
        }
        if (a.uncover_disc >= 0) {
            EXPECT_EQ(s.uncover_disc(), a.uncover_disc == 1);
        }
        if (a.back_stale >= 0) {
            EXPECT_EQ(s.back_stale(), a.back_stale == 1);
        }
        if (a.stray_line >= 0) {
            EXPECT_EQ(s.stray_line(), a.stray_line == 1);
        }
        if (a.frame_at_cue0 >= 0) {
            EXPECT_EQ(static_cast<int>(s.rolling_frame(cue0, red0)), a.frame_at_cue0);
        }
        if (a.deferred >= 0) {
            EXPECT_EQ(s.take_deferred_line(), a.deferred == 1);
        }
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
