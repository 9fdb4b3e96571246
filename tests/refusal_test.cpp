// What the program does when the X server refuses a request: one it
// trapped is noted (a whole frame where it presented, nothing else where
// the request asked for something the window can do without), and one it
// did not trap ends it with one line. A library preloaded for these tests
// makes the server refuse one request for certain (tests/interpose.cpp).

#include "window_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;

std::vector<std::string> refusing(const std::string& where)
{
    return interposed("ROLLANZA_REFUSE=" + where);
}

// A refused copy of boxes, or a refused swap, while the balls roll: the
// screen's picture is unknown, so a whole frame follows, and then frames go
// out as before; at rest the program sleeps, and a drag sends its line.
TEST_P(Window, RefusedPresentingBringsAWholeFrameAndThenAllAsBefore)
{
    struct refusal_case {
        const char* where;
        const char* mode;
    };
    // The drag's line and the shot's frame go out as some twenty boxes;
    // the fortieth is a rolling frame's, once the counting has begun.
    for (const refusal_case& k : {refusal_case{"copy:40", ""}, refusal_case{"swap:6", "6"}}) {
        SCOPED_TRACE(k.where);
        start_rolling_along_the_row(k.mode, refusing(k.where));
        damage_counter sent(x_->name(), app_->window());
        ASSERT_TRUE(sent.ok());
        std::this_thread::sleep_for(milliseconds(1500));
        ASSERT_TRUE(app_->running()) << "status " << app_->wait_exit() << ":\n" << app_->output();
        ASSERT_GT(sent.count(), 20) << "the ball was not drawn rolling";
        if (!*k.mode) {
            EXPECT_GE(sent.whole(), 1) << "no whole frame after the refused copy";
            EXPECT_LE(sent.whole(), 3) << "whole frames, of " << sent.count();
        }
        app_->resize(500, 500);
        rests_and_drags_as_ever();
        EXPECT_TRUE(app_->running());
        EXPECT_EQ(app_->output(), "");
        app_.reset();
    }
}

// In the default mode, where rolling frames go out as boxes, the whole
// frame an expose asks for while the ball rolls is refused: the screen's
// picture is unknown, so a whole frame follows, where none would come until
// the next expose. (The program learns of the refusal at its next frame, so
// a swap refused at rest waits for the next event.)
TEST_P(Window, RefusedSwapInTheDefaultModeBringsAnotherWholeFrame)
{
    counts_file counts;
    ASSERT_TRUE(counts.ok());
    start({}, counted(counts));
    start_long_roll();
    ASSERT_TRUE(shows([&](const image& i) { return i.at(125, 375) != white; }, "the cue ball leave"));
    const long before = counts->swaps;
    counts->refuse_next_swap = 1;
    app_->expose();
    ASSERT_TRUE(poll([&] { return counts->refuse_next_swap == 0; }, std::chrono::seconds(10))) << "no swap refused";
    EXPECT_GT(counts->swaps, before) << "the refused swap was not the expose's";
    const long refused_at = counts->swaps;
    EXPECT_TRUE(poll([&] { return counts->swaps > refused_at; }, std::chrono::seconds(20)))
        << "no whole frame after the refused swap";
    rests_and_drags_as_ever();
    EXPECT_TRUE(app_->running()) << "status " << app_->wait_exit() << ":\n" << app_->output();
    EXPECT_EQ(app_->output(), "");
}

// What the window can do without: its identity's properties as the window
// is first mapped, XRandR's look at the monitors as a shot sets the pace.
// Refused, it goes missing and the program plays on.
TEST_P(Window, RefusedQuietRequestsLeaveThePlayAlone)
{
    for (const char* where : {"property", "crtc"}) {
        SCOPED_TRACE(where);
        start({}, refusing(where));
        image rest;
        ASSERT_TRUE(release_to_rest({P.x, P.y + 25}, (press_at(P), rest)));
        EXPECT_NE(rest.diff(first_), 0) << "the shot moved nothing";
        EXPECT_TRUE(app_->running()) << "status " << app_->wait_exit() << ":\n" << app_->output();
        EXPECT_EQ(app_->output(), "");
        app_.reset();
    }
}

// An error of a request no trap covered is a fault the program cannot
// read past: one line that names the request, and status 1.
TEST_P(Window, UntrappedRefusalEndsWithOneLineNamingTheRequest)
{
    run_options o;
    o.gallium = GetParam();
    o.env = refusing("untrapped");
    app a(*x_, program_path(), o);
    const int status = a.wait_exit(std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(a.output(), "rollanza: the X server refused X_ChangeProperty: BadWindow (invalid Window parameter)\n");
}

} // namespace
