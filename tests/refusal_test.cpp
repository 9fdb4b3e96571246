// What the program does when the X server refuses a request: one it
// trapped is noted (a whole frame where it presented, nothing else where
// the request asked for something the window can do without), and one it
// did not trap ends it with one line. A library preloaded for these tests
// makes the server refuse one request for certain (tests/interpose.cpp).

#include "window_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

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
// out as before; at rest the program sleeps, and a drag sends its line. The
// refusal comes at the first copy, or swap, once the ball is seen rolling:
// the test leaves a file for the library, which removes it as it refuses.
TEST_P(Window, RefusedPresentingBringsAWholeFrameAndThenAllAsBefore)
{
    struct refusal_case {
        const char* what;
        const char* mode;
    };
    for (const refusal_case& k : {refusal_case{"copy", ""}, refusal_case{"swap", "6"}}) {
        SCOPED_TRACE(k.what);
        const std::string cue = artifact_dir() + "/refuse." + std::to_string(getpid());
        std::remove(cue.c_str());
        start(*k.mode ? std::vector<std::string>{"-geometry", "900x700+0+0", k.mode}
                      : std::vector<std::string>{"-geometry", "900x700+0+0"},
              refusing(std::string(k.what) + "@" + cue));
        damage_counter sent(x_->name(), app_->window());
        ASSERT_TRUE(sent.ok());
        press_at({700, 525}); // along the cue ball's row, clear of the red ball
        drag_to({400, 525});
        app_->release();
        ASSERT_TRUE(poll([&] { return sent.count() > 10; })) << "the ball was not drawn rolling";
        const long whole = sent.whole(), updates = sent.count();
        std::ofstream(cue).put('\n');
        ASSERT_TRUE(poll([&] { return access(cue.c_str(), F_OK) != 0; })) << "no " << k.what << " refused";
        ASSERT_TRUE(app_->running()) << "status " << app_->wait_exit() << ":\n" << app_->output();
        if (!*k.mode) {
            EXPECT_TRUE(poll([&] { return sent.whole() > whole; })) << "no whole frame after the refused copy";
        }
        ASSERT_TRUE(poll([&] { return sent.count() > updates + 20; })) << "frames stopped after the refusal";
        if (!*k.mode) {
            EXPECT_LE(sent.whole(), whole + 2) << "whole frames, of " << sent.count();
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
// the next expose. The program learns of the refusal at its next frame, so
// a swap refused at rest waits for the next event: the expose comes at the
// release, the roll's frames long after it on however slow a machine.
TEST_P(Window, RefusedSwapInTheDefaultModeBringsAnotherWholeFrame)
{
    counts_file counts;
    ASSERT_TRUE(counts.ok());
    const std::string cue = artifact_dir() + "/refuse." + std::to_string(getpid());
    std::remove(cue.c_str());
    start({}, counted(counts, {"ROLLANZA_REFUSE=swap@" + cue}));
    const long before = counts->swaps;
    std::ofstream(cue).put('\n');
    start_long_roll();
    app_->expose();
    ASSERT_TRUE(poll([&] { return access(cue.c_str(), F_OK) != 0; }, std::chrono::seconds(10))) << "no swap refused";
    // The refused swap is the expose's, the first since; the whole frame
    // after it may come before the test looks.
    EXPECT_TRUE(poll([&] { return counts->swaps >= before + 2; }, std::chrono::seconds(20)))
        << "no whole frame after the refused swap";
    rests_and_drags_as_ever();
    EXPECT_TRUE(app_->running()) << "status " << app_->wait_exit() << ":\n" << app_->output();
    EXPECT_EQ(app_->output(), "");
}

// The last thing sent before rest refused: the line of a drag then held
// still, the release's frame that paints out a line where nothing moves,
// or the whole frame an expose asks for. The program reads the refusal
// when it comes and sends a whole frame, with no other event to wake it:
// no motion, no key, no expose. Through shared memory, whose sending waits
// for the server, and over TCP, whose answer comes after the frame, where
// every frame, a whole one too, is filled, and so refused as a copy.
TEST_P(Window, RefusalOfTheLastThingSentBringsAWholeFrameWithNoOtherEvent)
{
    enum class last { held_line, release, expose };
    struct refusal_case {
        const char* name;
        last what;
        bool tcp;
        const char* kind; // what ROLLANZA_REFUSE refuses
    };
    const refusal_case cases[] = {
        {"the line of a drag held still, through shared memory", last::held_line, false, "copy"},
        {"the release's frame, through shared memory", last::release, false, "copy"},
        {"an expose's whole frame, swapped", last::expose, false, "swap"},
        {"the line of a drag held still, over TCP", last::held_line, true, "copy"},
        {"the release's frame, over TCP", last::release, true, "copy"},
        {"an expose's whole frame, over TCP", last::expose, true, "copy"},
    };
    for (const refusal_case& k : cases) {
        SCOPED_TRACE(k.name);
        serve(1024, 768, k.tcp);
        const std::string cue = artifact_dir() + "/refuse." + std::to_string(getpid());
        std::remove(cue.c_str());
        counts_file counts;
        ASSERT_TRUE(counts.ok());
        start({}, counted_way(counts, k.tcp, std::string(k.kind) + "@" + cue));
        if (k.what == last::held_line) {
            press_at(P);
            drag_to(A);
            ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
        } else if (k.what == last::release) {
            press_at(P); // a click where nothing moves, then a right drag's line from it
            app_->release();
            app_->press(3);
            drag_to(A);
            ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
            app_->release(3);
        }
        app_->wait_still();
        // A whole frame draws the balls with no scissor, whichever way it goes out.
        const long whole = counts->whole_draws;
        std::ofstream(cue).put('\n');
        if (k.what == last::held_line) {
            drag_to(B);
        } else if (k.what == last::release) {
            press_at(P);
            app_->release();
        } else {
            app_->expose();
        }
        ASSERT_TRUE(poll([&] { return access(cue.c_str(), F_OK) != 0; }, std::chrono::seconds(10))) << "nothing refused";
        // The expose's own frame is the one refused.
        const long due = whole + (k.what == last::expose ? 2 : 1);
        EXPECT_TRUE(poll([&] { return counts->whole_draws >= due; }, std::chrono::seconds(10)))
            << "whole frames since the refusal: " << counts->whole_draws - whole;
        EXPECT_TRUE(app_->running()) << "status " << app_->wait_exit() << ":\n" << app_->output();
        if (k.what == last::held_line) {
            app_->move(P.x, P.y);
            app_->release(); // where it pressed: no shot
        }
        app_.reset();
    }
}

// What the window can do without: its identity's properties as the window
// is first mapped, XRandR's look at the monitors as the program starts and
// asks the screen's pace.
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
