/*
 * Runs a table of event sequences against the monitors class and checks, after each event, the
 * refresh rate it reports and whether it wants the window's place asked for. Each case starts from
 * a fresh two-monitor layout, and its steps change that one object in turn, so a step's expected
 * rate depends on the steps before it. Small factories wrap the class's calls into functions with
 * one common signature, which lets the table hold notices, answers and mode changes alike. No X
 * server is involved: positions, modes and serials are plain numbers.
 */
#include "monitors.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Two monitors side by side as the program starts, 60 Hz at the left and
// 144 Hz at the right, 1024 by 768 each, a third CRTC off; the 500 by 500
// window on the left one, on the root, as of request 100.
const unsigned long at_60 = 0x41, at_144 = 0x42, at_100 = 0x43;
// The rate is the clock over the product of the two totals: 1184 * 800 = 947200, and 56832000 /
// 947200 = 60. The other two modes share these totals, so 136396800 gives 144 and 94720000 gives
// 100.
const mode_line mode_60{at_60, 56832000, 1184, 800, false, false};
const mode_line mode_144{at_144, 136396800, 1184, 800, false, false};
const mode_line mode_100{at_100, 94720000, 1184, 800, false, false};

monitors two_monitors()
{
    monitors m;
    // The 100 Hz mode is left out on purpose here, as one case needs a mode whose timings are not
    // yet known.
    m.learn({mode_60, mode_144});
    m.crtc(0x10, 0, 0, 1024, 768, at_60);
    m.crtc(0x11, 1024, 0, 1024, 768, at_144);
    m.crtc(0x12, 0, 0, 0, 0, 0);
    m.window(200, 100, 500, 500, 0, false, 100);
    return m;
}

// What the server says, in the order it is read; whether the program must
// then ask for the window's place; and the rate then, empty where it is
// still to come. Serials count on from the start's 100.
struct step {
    const char* what;
    // Applies the event to the monitors and returns true where the place must be asked, so it has
    // to run before the rate is read.
    std::function<bool(monitors&)> says;
    // Empty differs from 0.0: empty means the mode's timings have not been learned, 0.0 that no
    // monitor holds the window's middle.
    std::optional<double> hz;
    bool asks = false;
};

struct monitors_case {
    const char* name;
    std::vector<step> steps;
};

// A notice of the window's place and size, from the server or, sent, from
// the window manager; true where the place must be asked.
std::function<bool(monitors&)> configured(int x, int y, int w, int border, bool sent, unsigned serial)
{
    // The class returns false where it cannot tell the place from the notice, hence the negation.
    // The values are captured by copy because the function runs long after this call has returned.
    return [=](monitors& m) { return !m.configured(x, y, w, 500, border, sent, serial); };
}
std::function<bool(monitors&)> reparented(bool framed, int x, int y, unsigned serial)
{
    return [=](monitors& m) { return !m.reparented(framed, x, y, serial); };
}
std::function<bool(monitors&)> placed(int x, int y, unsigned serial)
{
    // An answer never leads to another question, so the step expects false.
    return [=](monitors& m) {
        m.placed(x, y, serial);
        return false;
    };
}
std::function<bool(monitors&)> crtc(unsigned long id, int x, unsigned long mode, bool sideways = false)
{
    return [=](monitors& m) {
        // Mode 0 stands for a CRTC that is off, and its size goes to zero with it, as for the
        // third CRTC at the start.
        m.crtc(id, x, 0, mode ? 1024 : 0, mode ? 768 : 0, mode, sideways);
        return false;
    };
}

// The line between the monitors is at x = 1024. A window 500 wide at 824 has its middle at 1074,
// on the right; at 724 it is at 974, on the left, until a width of 700 moves it to 1074. With a
// border of 2, 773 + 2 + 250 = 1025 is just over; without it, 1023 is short.
const std::vector<monitors_case> cases = {
    {"the window moved from the left monitor to the right and back, without a frame",
     {{"at the start", [](monitors&) { return false; }, 60.0},
      {"moved right", configured(1224, 100, 500, 0, false, 101), 144.0},
      {"moved back", configured(200, 100, 500, 0, false, 102), 60.0}}},
    {"across both: the monitor that holds its middle, whichever holds its corner or its edge",
     {{"its middle on the right one, its left edge on the left", configured(824, 100, 500, 0, false, 101), 144.0},
      {"its middle on the left one, its right edge on the right", configured(724, 100, 500, 0, false, 102), 60.0},
      {"grown across both, its middle on the right", configured(724, 100, 700, 0, false, 103), 144.0}}},
    {"a border: the notice gives its outer corner",
     {{"the inside's middle just over the line", configured(773, 100, 500, 2, false, 101), 144.0},
      {"without the border, short of it", configured(773, 100, 500, 0, false, 102), 60.0}}},
    {"in a window manager's frame: its own notices are in root coordinates, the server's are not",
     {{"put into a frame: the place is asked", reparented(true, 0, 20, 101), 60.0, true},
      {"the answer", placed(200, 120, 102), 60.0},
      {"the manager's notice of its frame moved right", configured(1224, 120, 500, 0, true, 103), 144.0},
      {"the server's notice of a resize in the frame: the place is asked", configured(0, 20, 600, 0, false, 104), 144.0, true},
      {"the answer", placed(1224, 120, 105), 144.0},
      {"back on the root, at the left", reparented(false, 200, 100, 106), 60.0}}},
    {"an answer read after a newer notice does not undo it",
     {{"put into a frame", reparented(true, 0, 20, 101), 60.0, true},
      {"the manager moves the frame right before the answer is read", configured(1224, 120, 500, 0, true, 102), 144.0},
      {"the answer, asked before the move", placed(200, 120, 102), 144.0}}},
    {"serials that wrap still order",
     {{"the start, just before they wrap",
       [](monitors& m) {
           // Serial 5 comes 21 after this one, counted modulo 2^32, and 13 after 0xfffffff8,
           // though both are larger as plain numbers.
           m.window(200, 100, 500, 500, 0, false, 0xfffffff0u);
           return false;
       },
       60.0},
      {"moved right, after the wrap", configured(1224, 100, 500, 0, false, 5), 144.0},
      {"an older answer, before the wrap", placed(200, 100, 0xfffffff8u), 144.0}}},
    {"the mode of the monitor under the window changed",
     {{"on the right", configured(1224, 100, 500, 0, false, 101), 144.0},
      {"to a mode known from the start", crtc(0x11, 1024, at_60), 60.0},
      {"to a new one: its rate is still to come", crtc(0x11, 1024, at_100), std::nullopt},
      {"its timings",
       [](monitors& m) {
           m.learn({mode_60, mode_144, mode_100});
           return false;
       },
       100.0},
      {"listed again with other timings, as the tests' library may make them, they stay",
       [](monitors& m) {
           // These timings would give 1000 / (10 * 10) = 10 Hz, so a rate still at 100 shows the
           // first ones were kept.
           m.learn({{at_100, 1000, 10, 10, false, false}});
           return false;
       },
       100.0}}},
    {"monitors unplugged, plugged, rearranged and turned",
     {{"on the right", configured(1224, 100, 500, 0, false, 101), 144.0},
      {"the right one turned off: no monitor shows the window", crtc(0x11, 0, 0), 0.0},
      {"a new CRTC at the right, at 144 Hz", crtc(0x13, 1024, at_144), 144.0},
      {"rearranged: the 144 Hz one at the left",
       [](monitors& m) {
           // Both CRTCs change within one step, since the rate between the two calls, with nothing
           // at the right, is not what is tested.
           m.crtc(0x13, 0, 0, 1024, 768, at_144);
           m.crtc(0x10, 1024, 0, 1024, 768, at_60);
           return false;
       },
       60.0},
      {"back, the right one turned a quarter: 768 wide, 1024 high",
       [](monitors& m) {
           m.crtc(0x10, 0, 0, 1024, 768, at_60);
           m.crtc(0x13, 1024, 0, 1024, 768, at_144, true);
           // The window's middle is at (1200, 900): inside the turned monitor, which reaches down
           // to 1024, but below an unturned one, which ends at 768.
           return !m.configured(1100, 800, 200, 200, 0, false, 102);
       },
       144.0},
      {"unturned, no monitor shows the window there", crtc(0x13, 1024, at_144), 0.0}}},
};

TEST(Monitors, RateFollowsTheMonitorThatHoldsTheWindowsMiddle)
{
    for (const monitors_case& k : cases) {
        SCOPED_TRACE(k.name);
        monitors m = two_monitors();
        for (const step& s : k.steps) {
            SCOPED_TRACE(s.what);
            // This call also applies the step, so it must stay the only one and come before the
            // checks of the rate.
            EXPECT_EQ(s.says(m), s.asks) << "whether the place is asked";
            EXPECT_EQ(m.hz().has_value(), s.hz.has_value());
            // A failed EXPECT does not end the test, so both optionals are checked again before
            // they are read.
            if (m.hz() && s.hz) {
                EXPECT_NEAR(*m.hz(), *s.hz, 0.01);
            }
        }
    }
}

} // namespace
