// The aiming line while the button is held: the default exclusive-or line
// over frames at rest, after a resize and over rolling balls, and the six
// other ways of drawing it that a mode argument chooses.

#include "window_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;

// Drawing the same line twice restores the pixels: after a drag in the
// default mode only the last line differs from the first picture.
TEST_P(Window, DragShowsOneExclusiveOrLineWithoutATrail)
{
    start();
    press_at(P);
    drag_to(A);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
    drag_to(B);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, B, xor_green) && no_line(i, P, A, xor_green); },
                      "the line to B alone"));
    drag_to(C);
    drag_to(A);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line back at A"));
    app_->move(P.x, P.y); // a zero-length line: the picture is the first one again
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(first_) <= 16; }, "the first picture restored"));

    const px H{180, 100}; // a level line shows its width in every column
    drag_to(H);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, P, H, xor_green); }, "the level line"));
    for (const int x : {120, 140, 160}) {
        int width = 0;
        for (int y = 90; y < 110; ++y)
            width += last_.at(x, y) == xor_green;
        EXPECT_EQ(width, 2) << "the line's width in pixels at x = " << x << keep(last_, "level line");
    }
}

// A whole frame the window system asks for during a drag (a window moved
// off the table) keeps the one line that stands, locally, over TCP and
// where the line goes into the front buffer, as on a GPU: the next
// motion's exclusive-or erases it, so one line follows the pointer, never
// two. Left out of the frame, that erase draws the old line back.
TEST_P(Window, WholeFrameDuringADragKeepsTheOneLine)
{
    for (const char* way : {"through shared memory", "over TCP", "as on a GPU"}) {
        SCOPED_TRACE(way);
        if (way[0] == 'o') {
            serve_over_tcp(500, 500);
            start({}, {over_tcp()});
        } else {
            start({}, way[0] == 'a' ? as_a_gpu() : std::vector<std::string>{});
        }
        press_at(P);
        drag_to(A);
        ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
        ASSERT_TRUE(repainted_whole());
        const image after = settled();
        EXPECT_TRUE(has_line(after, P, A, xor_green)) << keep(after, "after the whole frame");
        EXPECT_TRUE(no_line(after, P, A, white)) << keep(after, "after the whole frame");
        drag_to(B);
        EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, B, xor_green) && no_line(i, P, A, xor_green); },
                          "the line to B alone"));
        app_->move(P.x, P.y);
        app_->release(); // where it pressed: no shot
        EXPECT_TRUE(shows([&](const image& i) { return i.diff(first_) == 0; }, "the first picture again, no line"));
        app_.reset();
    }
}

TEST_P(Window, LineStaysUnderThePointerAfterAResize)
{
    start();
    app_->resize(700, 400);
    ASSERT_TRUE(shows([](const image& i) { return i.w == 700 && i.h == 400 && i.at(690, 390) == green; }, "the resized table"));
    const px p{500, 300}, q{600, 150};
    press_at(p);
    // The frame that follows the resize's may come after the motion, and
    // draws its line.
    drag_to(q);
    EXPECT_TRUE(shows([&](const image& i) { return has_line(i, p, q, xor_green) && near_colour(i, q.x - 2, q.y + 1, xor_green); },
                      "the line ending under the pointer"));
}

// Before the first left press there is no line to draw: a right or middle
// drag shows nothing, in every mode that draws one (mode 2's never shows),
// where lines go out as boxes and where they pass for a GPU's, drawn into
// the front buffer.
TEST_P(Window, NoLineBeforeTheFirstLeftPress)
{
    for (const bool as_gpu : {false, true})
        for (const char* mode : {"0", "1", "3", "4", "5", "6"}) {
            SCOPED_TRACE(std::string("mode ") + mode + (as_gpu ? ", as a GPU" : ""));
            start({mode}, as_gpu ? as_a_gpu() : std::vector<std::string>{});
            for (const int b : {3, 2}) {
                app_->move(A.x, A.y);
                app_->press(b);
                drag_to(B);
                drag_to(C);
                app_->release(b);
            }
            const image after = settled();
            EXPECT_EQ(after.diff(first_), 0) << keep(after, std::string("after_mode_") + mode);
            app_.reset();
        }
}

// The last position of a burst of motion is drawn: once the pointer stops,
// the line ends under it.
TEST_P(Window, LineEndsUnderThePointerWhenItStops)
{
    for (const auto& [mode, colour] : {std::pair<const char*, rgb>{nullptr, xor_green}, {"1", white}}) {
        SCOPED_TRACE(mode ? "mode 1" : "default mode");
        start(mode ? std::vector<std::string>{mode} : std::vector<std::string>{});
        press_at(P);
        for (int i = 0; i <= 40; ++i) // a quick flick from A to B
            drag_to({A.x + (B.x - A.x) * i / 40, A.y + (B.y - A.y) * i / 40});
        const rgb c = colour;
        EXPECT_TRUE(shows([&](const image& img) { return has_line(img, P, B, c) && no_line(img, P, A, c); },
                          "the line from the press point to where the pointer stopped"));
        app_->release();
        app_.reset();
    }
}

// While the balls roll, a drag in the default mode shows one line under
// the pointer: it stays while the pointer rests, in every box the rolling
// ball is drawn in (the line lies along its row, a pixel below it), and it
// moves with the pointer, leaving nothing where it was (the lines after the
// first lie clear of the ball's way, where no box would hide it). Once the balls are still and the button goes up
// where it went down (a shot of no strength), nothing of it is left: the
// picture is the one a whole frame paints.
TEST_P(Window, LineWhileBallsRollFollowsThePointerAndLeavesNothing)
{
    start();
    start_long_roll();
    const px from{60, 401}, along{440, 401}, down{440, 450}, further{300, 480};
    press_at(from);
    drag_to(along);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, from, along, xor_green); },
                      "the line along the row while the ball rolls"));
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(milliseconds(25));
        const image g = app_->grab();
        ASSERT_TRUE(has_line(g, from, along, xor_green)) << "the resting pointer's line broke" << keep(g, "line broken");
        ASSERT_FALSE(line_share(g, from, along, white) > 0.5) << keep(g, "frame with a white line");
    }
    drag_to(down);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, from, down, xor_green) && no_line(i, from, along, xor_green); },
                      "the line moved down alone"));
    drag_to(further);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, from, further, xor_green); }, "the line moved further"));
    std::this_thread::sleep_for(milliseconds(200));
    const image moved = app_->grab();
    EXPECT_TRUE(no_line(moved, from, down, xor_green)) << "the line left where it was" << keep(moved, "moved");
    // The line is drawn over the picture the screen shows, not an older one.
    EXPECT_NEAR(count(moved, white), count(first_, white), disc_tolerance) << "one cue ball" << keep(moved, "moved");
    const image rolled = app_->wait_still(milliseconds(30000));
    drag_to(from);
    app_->release();
    const image after = settled();
    EXPECT_TRUE(repainted_whole());
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(after) == 0; }, "the whole frame equal to the picture after the release"))
        << keep(after, "after release") << keep(rolled, "rolled");
    EXPECT_EQ(count(after, xor_green), 0) << keep(after, "after release");
}

// A line along the cue ball's row while it rolls: each box the ball moves
// through draws the line after the balls, so across the ball the line shows
// in the ball's complement, black, as it does everywhere else, and never
// lies under it.
TEST_P(Window, LineOverARollingBallShowsInItsComplement)
{
    start();
    start_long_roll();
    const px from{40, 375}, along{460, 375};
    press_at(from);
    drag_to(along);
    // Where it crosses the balls the line is in their complements. The
    // shot's own line lay along the same row from x = 100 to 400, and a
    // picture from before the shot's frame still shows it: only this line
    // reaches past both its ends, and the ball can hide at most one of them.
    ASSERT_TRUE(shows([&](const image& i) {
        return line_share(i, from, along, xor_green) > 0.6
               && (has_line(i, from, {95, 375}, xor_green) || has_line(i, {405, 375}, along, xor_green));
    }, "the line along the row"));
    const rgb black{0, 0, 0};
    int crossings = 0; // grabs with the whole ball on the line
    for (int k = 0; k < 60 && crossings < 5; ++k) {
        std::this_thread::sleep_for(milliseconds(20));
        const image g = app_->grab();
        long ball = 0, on_ball = 0; // the ball's columns, and black pixels in the line's rows there
        for (int x = from.x + 30; x < along.x - 30; ++x) {
            bool ball_here = false;
            for (const int y : {360, 365, 385, 390})
                ball_here = ball_here || g.at(x, y) == white;
            if (!ball_here)
                continue;
            ++ball;
            for (int y = 372; y <= 378; ++y)
                on_ball += g.at(x, y) == black;
        }
        if (ball < 25)
            continue; // the ball near an end of the line
        ++crossings;
        EXPECT_GT(on_ball, ball) << "the line across the ball, in grab " << k << keep(g, "line over the ball");
    }
    EXPECT_GE(crossings, 5) << "the ball rolled along the line too seldom";
    drag_to(from);
    app_->release();
}

// A line held along the red ball's way as the cue ball knocks it on: each
// box the red ball moves through draws the line after it, in the line's own
// colour, white, by exclusive-or. Drawn in the colour set last, the red
// ball's, it would show orange over the table and black over the ball.
TEST_P(Window, LineOverTheRollingRedBallIsInItsOwnColour)
{
    start();
    const px cue{125, 375}, red{250, 250}, from{230, 270}, along{440, 80};
    press_at(red);
    drag_to(cue);
    app_->release();
    press_at(from);
    drag_to(along);
    ASSERT_TRUE(shows([&](const image& i) { return line_share(i, from, along, xor_green) > 0.5; }, "the held line"));
    const rgb orange{255, 178, 0}; // red exclusive-or the table
    bool red_moved = false;
    for (int k = 0; k < 60; ++k) {
        std::this_thread::sleep_for(milliseconds(25));
        const image g = app_->grab();
        red_moved = red_moved || g.at(red.x, red.y) != xh::red;
        ASSERT_EQ(count(g, orange), 0) << "the line in the red ball's colour, in grab " << k << keep(g, "orange line");
    }
    EXPECT_TRUE(red_moved) << "the red ball never left its place";
    const image rest = app_->wait_still(milliseconds(30000));
    EXPECT_EQ(count(rest, orange), 0) << keep(rest, "orange line at rest");
    drag_to(from);
    app_->release();
}

// What each mode shows after a drag from P through A to B.
enum class shown { xor_line, nothing, white_fan, xor_fan, white_line };

struct mode_case {
    const char* name;
    std::vector<std::string> args; // "@display" stands for the server's name
    shown expected;
};

class Mode : public Window {
protected:
    void expect_shows(shown s)
    {
        press_at(P);
        drag_to(A);
        drag_to(B);
        switch (s) {
        case shown::xor_line:
            EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, B, xor_green) && no_line(i, P, A, xor_green); },
                              "one exclusive-or line"));
            break;
        case shown::white_line:
            EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, B, white) && no_line(i, P, A, white); }, "one white line"));
            break;
        case shown::white_fan:
            EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, A, white) && has_line(i, P, B, white); }, "a white fan"));
            break;
        case shown::xor_fan:
            EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green) && has_line(i, P, B, xor_green); },
                              "an exclusive-or fan"));
            break;
        case shown::nothing: {
            const image after = settled();
            EXPECT_EQ(after.diff(first_), 0) << "the line reached the screen" << keep(after, "drag");
            break;
        }
        }
    }
};

// What a mode draws during a drag, and whether it flushes the drawing. A
// line never flushed reaches the screen late: on Mesa's software renderers
// nothing flushes it during the drag, so none shows.
struct mode_line {
    const char* arg;
    shown drawn;
    bool flushed;
    shown seen() const { return flushed ? drawn : shown::nothing; }
};

TEST_P(Mode, EachModeDrawsTheLineItsOwnWay)
{
    const mode_line modes[] = {
        {"1", shown::white_line, true}, {"2", shown::nothing, true},   {"3", shown::white_fan, true},
        {"4", shown::xor_fan, true},    {"5", shown::xor_line, false}, {"6", shown::xor_line, true},
    };
    for (const mode_line& m : modes) {
        SCOPED_TRACE(std::string("mode ") + m.arg);
        start({m.arg});
        expect_shows(m.seen());
        app_.reset();
    }
}

// A GPU draws the lines into the front buffer, as the modes describe, where
// Mesa's software renderers send them from the back buffer: the same
// pictures either way. The software renderers pass for a GPU here.
TEST_P(Mode, EachModeShowsTheSameThroughTheFrontBuffer)
{
    const mode_line modes[] = {
        {"", shown::xor_line, true},    {"1", shown::white_line, true}, {"3", shown::white_fan, true},
        {"4", shown::xor_fan, true},    {"5", shown::xor_line, false},  {"6", shown::xor_line, true},
    };
    for (const mode_line& m : modes) {
        SCOPED_TRACE(std::string("mode ") + (*m.arg ? m.arg : "none"));
        start(*m.arg ? std::vector<std::string>{m.arg} : std::vector<std::string>{}, as_a_gpu());
        expect_shows(m.seen());
        app_.reset();
    }
}

// The modes that draw into the front buffer on a GPU, after a whole frame
// that left it behind (llvmpipe's swap does): the first line goes over the
// picture the screen shows, every ball in it; so it does where the line
// goes out from the back buffer.
TEST_P(Mode, FirstLineAfterAWholeFrameKeepsTheBalls)
{
    const std::pair<const char*, rgb> modes[] = {{"3", white}, {"4", xor_green}, {"6", xor_green}};
    for (const bool front : {true, false}) {
        for (const auto& [mode, colour] : modes)
            for (const bool shot : {false, true}) {
                SCOPED_TRACE(std::string("mode ") + mode + (shot ? ", after a shot" : ", after an expose")
                             + (front ? ", through the front buffer" : ", from the back buffer"));
                start({mode}, front ? as_a_gpu() : std::vector<std::string>{});
                image before = first_;
                if (shot) { // a short one straight up, to rest at (-50, -25)
                    press_at(P);
                    ASSERT_TRUE(release_to_rest({P.x, P.y + 25}, before));
                } else {
                    ASSERT_TRUE(repainted_whole());
                    before = settled();
                }
                press_at(P);
                drag_to(A);
                const rgb c = colour;
                EXPECT_TRUE(shows([&](const image& i) { return has_line(i, P, A, c) && diff_off_line(i, before, P, A) == 0; },
                                  "the line over the picture before it"))
                    << keep(before, "before the line");
                app_->release();
                app_.reset();
            }
    }
}

// Drawn into each frame after the balls, the line lies over them.
TEST_P(Mode, ModeOneDrawsTheLineOverTheBalls)
{
    start({"1"});
    const px p{250, 330}, q{250, 170}; // straight through the red ball
    press_at(p);
    drag_to(q);
    EXPECT_TRUE(shows([&](const image& i) { return has_line(i, p, q, white) && near_colour(i, 250, 250, white); },
                      "the white line across the red ball"));
}

// Modes 3 and 4 draw into the front buffer, mode 4 with exclusive-or; once
// the drag is over, the shot's frames are drawn as ever, in the balls' own
// colours.
TEST_P(Mode, ModesThreeAndFourLeaveTheFramesAsTheyWere)
{
    for (const char* mode : {"3", "4"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        start({mode});
        press_at(P);
        drag_to(A);
        drag_to(B);
        image rest; // a short shot straight up: 25 table units, to rest at (-50, -25)
        ASSERT_TRUE(release_to_rest({P.x, P.y + 25}, rest));
        EXPECT_EQ(rest.at(125, 312), white) << "the cue ball where it came to rest" << keep(rest, "rest");
        EXPECT_NEAR(count(rest, white), count(first_, white), disc_tolerance) << keep(rest, "rest");
        EXPECT_NEAR(count(rest, red), count(first_, red), disc_tolerance) << keep(rest, "rest");
        EXPECT_NEAR(count(rest, green), count(first_, green), 2 * disc_tolerance) << keep(rest, "rest");
        EXPECT_EQ(blobs(rest), 5) << keep(rest, "rest");
        app_.reset();
    }
}

// The shot runs to the right along the cue ball's row and stops short of
// the side, so once the ball has left its place the picture holds still: a
// shot back along the line, as through the red ball, could leave the white
// ball resting on the line's pixels.
TEST_P(Mode, ModeOneRedrawsTheLineIntoEachFrameAndDropsItOnRelease)
{
    start({"1"});
    const px p{250, 450}, q{200, 450};
    press_at(p);
    drag_to(q);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, p, q, white); }, "the white line"));
    app_->release();
    EXPECT_TRUE(shows([&](const image& i) { return no_line(i, p, q, white) && i.at(125, 375) != white; },
                      "the ball gone from its place and no line"));
}

// Modes 3 and 4 keep every line, drawn as the motion comes: a quick flick
// through five points shows five.
TEST_P(Mode, FanModesDrawEveryMotion)
{
    for (const auto& [mode, colour] : {std::pair<const char*, rgb>{"3", white}, {"4", xor_green}}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        start({mode});
        const px fan[] = {{180, 100}, {170, 150}, {140, 180}, {100, 190}, {60, 185}};
        press_at({60, 60});
        for (const px& p : fan)
            drag_to(p);
        const rgb c = colour;
        EXPECT_TRUE(shows([&](const image& img) {
            for (const px& p : fan)
                if (!has_line(img, {60, 60}, p, c))
                    return false;
            return true;
        }, "a line to each of the five points"));
        app_->release();
        app_.reset();
    }
}

// Where whole frames are swapped while the balls roll (mode 6, the default
// technique), each refresh draws the frame first and then the line over
// it: for a refresh after each motion the screen shows its line, not only
// in the moment between a line and a frame that would paint it over. The
// screen refreshes ten times a second here, so that a refresh outlasts
// whatever a loaded machine makes the grabs wait, and the moment does not.
TEST_P(Mode, LineOverWholeFramesWhileBallsRoll)
{
    start({"6"}, interposed("ROLLANZA_REFRESH_HZ=10"));
    start_long_roll();
    press_at(P);
    // A motion's line is drawn at the next refresh, at most 100 ms on, and
    // shows until the one after that; drawn before its frame, it would show
    // only while that frame is drawn.
    int seen = 0;
    const int motions = 12;
    for (int i = 0; i < motions; ++i) {
        const px to = i % 2 ? A : B;
        drag_to(to);
        seen += app_->wait_picture([&](const image& g) { return has_line(g, P, to, xor_green); }, last_, milliseconds(1000));
    }
    // At rest a line stays: every motion must have come while the ball rolled.
    const px was = centroid(app_->grab(), white);
    EXPECT_TRUE(shows([&](const image& g) { return centroid(g, white).x != was.x; }, "the ball still rolling", milliseconds(1000)));
    EXPECT_GE(seen, motions - 1) << "motions whose line showed, of " << motions;
    app_->release();
}

TEST_P(Mode, ArgumentChoosesTheMode)
{
    const mode_case cases[] = {
        {"three", {"3"}, shown::white_fan},
        {"plus_four", {"+4"}, shown::xor_fan},
        {"two_abc", {"2abc"}, shown::nothing},
        {"zero_seven", {"07"}, shown::xor_line},
        {"zero", {"0"}, shown::xor_line},
        {"minus_one", {"-1"}, shown::xor_line},
        {"abc", {"abc"}, shown::xor_line},
        {"empty", {""}, shown::xor_line},
        {"none", {}, shown::xor_line},
        {"toolkit_option_first", {"-display", "@display", "3"}, shown::white_fan},
        {"geometry_first", {"-geometry", "500x500+10+10", "4"}, shown::xor_fan},
    };
    for (const mode_case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> args = k.args;
        for (std::string& a : args)
            if (a == "@display")
                a = x_->name();
        start(args);
        expect_shows(k.expected);
        app_.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, Mode, testing::Values("softpipe", "llvmpipe"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

} // namespace
