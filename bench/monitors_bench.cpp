// Two monitors side by side on Xorg's dummy driver, 60 Hz at the left and
// 144 Hz at the right, 1024 by 768 each, set by xrandr, and a strong shot
// (460 pixels of drag along the cue ball's row, 9 s of rolling) in a 500
// by 500 window: on either monitor alone; moved to the other a second into
// the roll (by another client, as without a window manager); and on the
// right one, its mode set a second into the roll to 60 Hz, a mode of the
// left monitor's, or to 100 Hz, made then. For each: the frames a second
// the server showed from 1 s to 3 s after the move or the change (or the
// release, alone), against the rate of the monitor that then holds the
// window's middle, and the program's CPU over the same two seconds; and
// the frames of each quarter second from the change on. Frames are the
// server's XDamage reports, those less than 4 ms apart one frame, by its
// clock. Builds are measured in turns, run by run.
// Usage: monitors_bench <rollanza> [renderer...] [--against <rollanza>]... [--runs N]

#include "compared_builds.h"
#include "run_time.h"
#include "xharness.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

const int side = 1024, high = 768;
const int on_60 = 200, on_144 = side + 200;

struct bench_case {
    const char* name;
    int x;         // where the window starts
    int moved_to;  // where it is moved, or -1
    double mode;   // the right monitor's new rate, or 0
    double rate;   // the rate then, of the monitor that holds its middle
};

const bench_case cases[] = {
    {"60 Hz alone", on_60, -1, 0, 60},
    {"144 Hz alone", on_144, -1, 0, 144},
    {"60 Hz, moved to 144 Hz", on_60, on_144, 0, 144},
    {"144 Hz, moved to 60 Hz", on_144, on_60, 0, 60},
    {"144 Hz, its mode set to 60 Hz", on_144, -1, 60, 60},
    {"144 Hz, its mode set to a new 100 Hz", on_144, -1, 100, 100},
};

struct figures {
    bool ok = false;
    double fps = 0, cpu = 0; // cpu as a share of one core, in percent
    std::vector<int> quarters; // frames in each quarter second from the change
};

unsigned long server_ms(steady_clock::time_point t)
{
    return static_cast<unsigned long>(
        static_cast<std::uint32_t>(std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count()));
}

figures measure(const std::string& exe, const std::string& renderer, const bench_case& k)
{
    figures f;
    xserver x(server_setup{side, high, false, {}, {{side, high, 60}, {side, high, 144}}});
    if (!x.ok())
        return f;
    run_options o;
    o.gallium = renderer;
    o.args = {"-geometry", "500x500+" + std::to_string(k.x) + "+100"};
    app a(x, exe, o);
    if (!a.wait_window())
        return f;
    a.wait_still();
    damage_counter d(x.name(), a.window());
    a.move(480, 375);
    a.press();
    a.move(20, 375);
    a.release();
    auto change = steady_clock::now();
    if (k.moved_to >= 0 || k.mode > 0) {
        std::this_thread::sleep_until(change + milliseconds(1000));
        if (k.moved_to >= 0)
            a.move_window(k.moved_to, 100);
        else if (!x.set_rate(1, k.mode))
            return f;
        change = steady_clock::now();
    }
    std::this_thread::sleep_until(change + milliseconds(1000));
    const double cpu0 = run_seconds(a.pid());
    std::this_thread::sleep_until(change + milliseconds(3000));
    const double cpu1 = run_seconds(a.pid());
    if (!d.sync())
        return f;
    const unsigned long c = server_ms(change);
    int in_window = 0;
    f.quarters.assign(12, 0);
    for (const unsigned long t : d.frame_times()) {
        const long since = static_cast<long>(static_cast<std::int32_t>(t - c));
        if (since >= 1000 && since < 3000)
            ++in_window;
        if (since >= 0 && since < 3000)
            ++f.quarters[static_cast<std::size_t>(since / 250)];
    }
    f.fps = in_window / 2.0;
    f.cpu = 100 * (cpu1 - cpu0) / 2;
    f.ok = true;
    return f;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s <rollanza> [renderer...] [--against <rollanza>]... [--runs N]\n", argv[0]);
        return 2;
    }
    compared_builds builds(argc, argv, 3);
    std::vector<std::string> renderers;
    for (int i = 2; i < argc; ++i)
        if (!builds.take(argc, argv, i))
            renderers.push_back(argv[i]);
    const std::vector<std::string>& exes = builds.exes;
    const int runs = builds.runs;
    if (renderers.empty())
        renderers = {"llvmpipe", "softpipe"};
    for (const std::string& r : renderers) {
        std::printf("== %s: frames a second from 1 s to 3 s after the change, the program's CPU then; medians of %d "
                    "runs, builds in the order given\n",
                    r.c_str(), runs);
        for (const bench_case& k : cases) {
            // runs[exe][run], the builds in turns.
            std::vector<std::vector<figures>> all(exes.size());
            for (int run = 0; run < runs; ++run)
                for (std::size_t e = 0; e < exes.size(); ++e)
                    all[e].push_back(measure(exes[e], r, k));
            std::printf("%-38s (%g Hz):", k.name, k.rate);
            for (std::size_t e = 0; e < exes.size(); ++e) {
                std::vector<double> fps, cpu;
                for (const figures& f : all[e])
                    if (f.ok) {
                        fps.push_back(f.fps);
                        cpu.push_back(f.cpu);
                    }
                const double m = median(fps);
                std::printf("%s %6.1f frames a second (%+5.1f%%), CPU %5.1f%%", e ? "  |" : "", m,
                            100 * (m - k.rate) / k.rate, median(cpu));
            }
            std::printf("\n");
            for (std::size_t e = 0; e < exes.size(); ++e) {
                std::printf("    by quarter second from the change, a frames-a-second each, build %zu:", e + 1);
                for (std::size_t q = 0; q < 12; ++q) {
                    std::vector<double> n;
                    for (const figures& f : all[e])
                        if (f.ok)
                            n.push_back(f.quarters[q] * 4.0);
                    std::printf(" %.0f", median(n));
                }
                std::printf("\n");
            }
        }
    }
    return 0;
}
