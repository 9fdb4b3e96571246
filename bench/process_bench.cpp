// Whole-process figures on a private Xvfb: time from start to the first
// picture and peak resident memory, against the minimal window, and CPU
// used at rest and while a ball rolls, from the process's own accounting.
// Usage: process_bench <rollanza> <minimal_window> [renderer...]

#include "xharness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace xh;
using std::chrono::milliseconds;

struct start_figures {
    double ms;
    long peak_kib;
};

start_figures start_once(xserver& x, const std::string& exe, const std::string& renderer)
{
    run_options o;
    o.gallium = renderer;
    const auto t0 = std::chrono::steady_clock::now();
    app a(x, exe, o);
    if (!a.wait_window())
        return {-1, -1};
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    a.wait_still();
    return {ms, a.peak_rss_kib()};
}

start_figures median_start(xserver& x, const std::string& exe, const std::string& renderer, int runs)
{
    std::vector<double> ms;
    std::vector<long> kib;
    for (int i = 0; i < runs; ++i) {
        const start_figures f = start_once(x, exe, renderer);
        ms.push_back(f.ms);
        kib.push_back(f.peak_kib);
    }
    std::sort(ms.begin(), ms.end());
    std::sort(kib.begin(), kib.end());
    return {ms[ms.size() / 2], kib[kib.size() / 2]};
}

double cpu_percent(app& a, milliseconds span)
{
    const double before = a.cpu_seconds();
    std::this_thread::sleep_for(span);
    return 100.0 * (a.cpu_seconds() - before) / (span.count() / 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <rollanza> <minimal_window> [renderer...]\n", argv[0]);
        return 2;
    }
    const std::string exe = argv[1], minimal = argv[2];
    std::vector<std::string> renderers(argv + 3, argv + argc);
    if (renderers.empty())
        renderers = {"softpipe", "llvmpipe"};

    for (const std::string& r : renderers) {
        xserver x;
        if (!x.ok()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        const int runs = 7;
        const start_figures mine = median_start(x, exe, r, runs);
        const start_figures bare = median_start(x, minimal, r, runs);
        std::printf("%s: first picture %.0f ms (minimal window %.0f ms, ratio %.2f); peak resident %ld KiB "
                    "(minimal %ld KiB, ratio %.2f); medians of %d starts\n",
                    r.c_str(), mine.ms, bare.ms, mine.ms / bare.ms, mine.peak_kib, bare.peak_kib,
                    static_cast<double>(mine.peak_kib) / bare.peak_kib, runs);

        run_options o;
        o.gallium = r;
        app a(x, exe, o);
        if (!a.wait_window())
            return 1;
        a.wait_still();
        const double rest = cpu_percent(a, milliseconds(3000));
        // A long drag: the cue ball rolls for about ten seconds.
        a.move(450, 50);
        a.press();
        a.move(50, 450);
        a.release();
        std::this_thread::sleep_for(milliseconds(200));
        const double rolling = cpu_percent(a, milliseconds(3000));
        std::printf("%s: CPU at rest %.1f%% of a core, while a ball rolls %.1f%% (3 s each)\n", r.c_str(), rest, rolling);
    }
    return 0;
}
