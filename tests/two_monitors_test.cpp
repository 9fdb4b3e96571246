// The frames follow the monitor that holds the window's middle. Two
// monitors side by side on Xorg's dummy driver, set by xrandr as on a
// desktop, 60 Hz at the left and 144 Hz at the right: the window moved
// between them at rest and mid-roll, lying across both, and the mode of the
// one it is on changed while the ball rolls, to a mode the program knew
// and to one made after it started. The frames a second are the server's
// (damage_counter, by its clock), held to a band about the monitor's rate
// that a loaded machine keeps and that no other monitor's rate falls in.
// Over TCP, after the start, the program waits for the server not once.

#include "window_fixture.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace xh;
using std::chrono::milliseconds;
using std::chrono::seconds;

const int side = 1024, high = 768; // each monitor's size
// The window's left edge, 500 by 500 at y 100: on each monitor, and
// across both, its middle on the right one (its left edge on the left) or
// on the left one (its right edge on the right).
const int on_60 = 200, on_144 = side + 200, across_middle_right = side - 200, across_middle_left = side - 300;

// What happens to the window or its monitors: moved, its left edge to x;
// or the right monitor's mode set to one at hz.
struct change {
    int x;
    double hz;
};
change moved(int x) { return {x, 0}; }
change right_mode(double hz) { return {-1, hz}; }

// Where the window starts, what changes before the shot, the rate the roll
// shows, and what changes while it rolls, each with the rate then. A strong
// shot rolls for 9 s, room for three rates.
enum class way { local, tcp, window_manager };

struct monitors_case {
    const char* name;
    way on;
    int x;
    std::vector<change> at_rest;
    double rolls_at;
    std::vector<std::pair<change, double>> mid_roll;
};

const std::vector<monitors_case> cases = {
    {"MovedAtRestTo144", way::local, on_60, {moved(on_144)}, 144, {}},
    {"MovedAtRestTo60", way::local, on_144, {moved(on_60)}, 60, {}},
    {"MovedMidRoll", way::local, on_60, {}, 60, {{moved(on_144), 144}, {moved(on_60), 60}}},
    {"AcrossBoth", way::local, across_middle_right, {}, 144, {{moved(across_middle_left), 60}}},
    // 60 Hz is a mode the program read as it started, the left monitor's;
    // 100 Hz is made while it runs, and its timings asked for.
    {"ModeChanged", way::local, on_144, {}, 144, {{right_mode(60), 60}, {right_mode(100), 100}}},
    // openbox holds the window in a frame, which a drag of its title moves.
    {"DraggedByItsTitleMidRoll", way::window_manager, on_60, {}, 60, {{moved(on_144), 144}, {moved(on_60), 60}}},
    {"MovedAtRestTo144OverTcp", way::tcp, on_60, {moved(on_144)}, 144, {}},
    {"MovedMidRollOverTcp", way::tcp, on_60, {}, 60, {{moved(on_144), 144}, {moved(on_60), 60}}},
    {"ModeChangedOverTcp", way::tcp, on_144, {}, 144, {{right_mode(60), 60}, {right_mode(100), 100}}},
};

std::vector<const char*> case_names()
{
    std::vector<const char*> names;
    for (const monitors_case& c : cases)
        names.push_back(c.name);
    return names;
}

class Monitors : public Window {
protected:
    // The instantiation is named after the renderer, the parameter after the case.
    static std::string renderer()
    {
        const std::string suite = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
        return suite.substr(0, suite.find('/'));
    }
    static const monitors_case& the_case(const char* name)
    {
        for (const monitors_case& c : cases)
            if (std::strcmp(c.name, name) == 0)
                return c;
        return cases[0];
    }

    testing::AssertionResult apply(const change& c, way on)
    {
        if (c.x >= 0 && on == way::window_manager)
            return drag_title(c.x);
        if (c.x >= 0) {
            app_->move_window(c.x, 100);
            return testing::AssertionSuccess();
        }
        if (x_->set_rate(1, c.hz))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "xrandr did not set the right monitor to " << c.hz << " Hz";
    }

    // Drags the window manager's frame by its title, as a hand does, until
    // the window's left edge is at x. openbox starts to move the frame at a
    // motion past its threshold, from where the pointer is as it reads that
    // motion: the pointer goes on a pixel at a time until the frame
    // follows, then on by what is left, until the window is there.
    testing::AssertionResult drag_title(int x)
    {
        int wx, wy, w, h;
        const auto left = [&] {
            app_->geometry(wx, wy, w, h);
            return wx;
        };
        const int from = left();
        int px = wx + 100;
        const int py = wy - 8;
        x_->move(px, py);
        x_->button(1, true);
        px += 10;
        x_->move(px, py);
        bool followed = poll([&] {
            x_->move(++px, py);
            return left() != from;
        });
        for (int step = 0; followed && step < 20 && left() != x; ++step) {
            const int was = wx;
            px += x - wx;
            x_->move(px, py);
            followed = poll([&] { return left() != was; });
        }
        x_->button(1, false);
        if (left() == x)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the frame's title dragged the window to " << wx << ", not " << x;
    }

    // The frames a second the server shows over a second of its clock, from
    // half a second after now, while the ball rolls on: at least 0.7 of the
    // monitor's rate, as a loaded machine keeps it, and at most a tenth
    // more than the monitor shows. The bands of 60, 100 and 144 Hz keep
    // apart.
    testing::AssertionResult rolls_at(damage_counter& sent, double hz)
    {
        if (!sent.sync())
            return testing::AssertionFailure() << "the counter's round trip never came back";
        const long mark = sent.rectangles();
        const auto spans = [&](long from, long ms) { return poll([&] { return sent.span_ms(from) >= ms; }, seconds(20)); };
        if (!spans(mark, 500))
            return testing::AssertionFailure() << "the roll ended, or showed nothing, before the rate was measured";
        const long from = sent.rectangles();
        if (!spans(from, 1000))
            return testing::AssertionFailure() << "the roll ended within the second measured";
        const double fps = sent.frames_a_second(from);
        std::printf("on a monitor of %g Hz: %.1f frames a second\n", hz, fps);
        if (fps >= 0.7 * hz && fps <= 1.1 * hz)
            return testing::AssertionSuccess() << fps;
        return testing::AssertionFailure() << fps << " frames a second on a monitor of " << hz << " Hz";
    }

    void TearDown() override
    {
        Window::TearDown();
        wm_.reset();
    }

    std::unique_ptr<desktop> wm_;
};

// Over TCP every frame goes out as rectangles and nothing the program does
// after its start waits for the server: neither a move nor a monitor's
// notice, nor a new mode's timings, asked for and looked for.
TEST_P(Monitors, FramesFollowTheMonitorThatHoldsTheWindowsMiddle)
{
    const monitors_case& k = the_case(GetParam());
    const bool tcp = k.on == way::tcp;
    server_setup two{side, high, false, {}, {{side, high, 60}, {side, high, 144}}};
    if (tcp)
        two.args = {"-listen", "tcp"};
    x_ = std::make_unique<xserver>(two);
    ASSERT_TRUE(x_->ok()) << "Xorg with its dummy driver and two monitors did not start";
    if (k.on == way::window_manager) {
        wm_ = std::make_unique<desktop>(*x_, desktop::openbox_xcompmgr);
        ASSERT_TRUE(wm_->ready()) << "openbox did not start";
    }
    counts_file counts;
    ASSERT_TRUE(counts.ok());
    run_options o;
    o.args = {"-geometry", "500x500+" + std::to_string(k.x) + "+100"};
    o.gallium = renderer();
    o.env = counted(counts, tcp ? std::vector<std::string>{over_tcp()} : std::vector<std::string>{});
    ASSERT_NO_FATAL_FAILURE(program_test::start(o));
    for (const change& c : k.at_rest)
        ASSERT_TRUE(apply(c, k.on));

    damage_counter sent(x_->name(), app_->window());
    ASSERT_TRUE(sent.ok());
    press_at({480, 375});
    drag_to({20, 375});
    app_->release();
    EXPECT_TRUE(rolls_at(sent, k.rolls_at)) << "the roll's start";
    for (const auto& [c, hz] : k.mid_roll) {
        ASSERT_TRUE(apply(c, k.on));
        EXPECT_TRUE(rolls_at(sent, hz)) << (c.x >= 0 ? "moved to " + std::to_string(c.x) : "the mode changed");
    }
    if (tcp) {
        EXPECT_EQ(counts->waits, 0) << "waits for the server after the start";
    }
}

INSTANTIATE_TEST_SUITE_P(softpipe, Monitors, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });
INSTANTIATE_TEST_SUITE_P(llvmpipe, Monitors, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

} // namespace
