// Whole-process figures on a private Xvfb: time from start to the first
// picture and peak resident memory, against the minimal window; CPU at
// rest; while a ball rolls, the frames a second the X server receives and
// the CPU of the program (every thread), of the X server and of a
// compositing manager (xcompmgr -c); the same in windows of 500 by 500,
// 1920 by 1080 and 3840 by 2160 pixels, with the pixels an update sends;
// and, during a drag at a mouse's rate, the updates a second the X server
// receives and the CPU of both; and during a drag in a window maximised on
// a 4K screen, another client's round trips beside the CPU of both.
// Usage: process_bench <rollanza> <minimal_window> [renderer...]

#include "xharness.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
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

struct usage {
    double fps, program, server, compositor; // CPU as a share of one core, in percent
    double pixels;                           // sent an update, as a share of the window, in percent
};

// Figures over span, while during runs (or the program is left alone); the
// compositor's only when one runs.
usage measure(app& a, xserver& x, pid_t compositor_pid, milliseconds span,
              const std::function<void(milliseconds)>& during = [](milliseconds s) { std::this_thread::sleep_for(s); })
{
    damage_counter counter(x.name(), a.window());
    const auto cpu = [&] {
        return std::array<double, 3>{a.cpu_seconds(), process_cpu_seconds(x.pid()),
                                     compositor_pid > 0 ? process_cpu_seconds(compositor_pid) : 0.0};
    };
    const long frames0 = counter.count();
    const long long pixels0 = counter.pixels();
    const auto before = cpu();
    const auto t0 = std::chrono::steady_clock::now();
    during(span);
    // A server held by a grab can stretch what was meant to take span.
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto after = cpu();
    const long updates = counter.count() - frames0;
    return {updates / s, 100 * (after[0] - before[0]) / s, 100 * (after[1] - before[1]) / s,
            100 * (after[2] - before[2]) / s,
            updates ? 100.0 * static_cast<double>(counter.pixels() - pixels0) / updates / counter.window_pixels() : 0.0};
}

// A shot to the right along the cue ball's row: 300 pixels of drag, 6 s of
// rolling from side to side, clear of the red ball.
void shoot_long_roll(app& a)
{
    a.move(400, 375);
    a.press();
    a.move(100, 375);
    a.release();
    std::this_thread::sleep_for(milliseconds(200));
}

// Whether the ball still moves: two grabs some frames apart differ.
bool still_rolling(const app& a)
{
    const image one = a.grab();
    std::this_thread::sleep_for(milliseconds(100));
    return a.grab().diff(one) > 0;
}

void rolling_figures(xserver& x, const std::string& exe, const std::string& r, bool composited, const char* mode = "")
{
    std::unique_ptr<desktop> comp;
    if (composited) {
        comp = std::make_unique<desktop>(x, desktop::xcompmgr_alone);
        if (!comp->ready())
            return;
    }
    run_options o;
    o.gallium = r;
    if (*mode)
        o.args = {mode};
    app a(x, exe, o);
    if (!a.wait_window())
        return;
    a.wait_still();
    const milliseconds span(3000);
    const usage rest = measure(a, x, comp ? comp->compositor() : -1, span);
    shoot_long_roll(a);
    const usage roll = measure(a, x, comp ? comp->compositor() : -1, span);
    const bool rolled = still_rolling(a);
    const char* with = composited ? " under xcompmgr -c" : "";
    const std::string in_mode = *mode ? std::string(", mode ") + mode : "";
    const auto line = [&](const char* what, const usage& u) {
        std::printf("%s%s%s, %s: %.1f frames a second; CPU as a share of one core: program %.1f%%, X server %.1f%%",
                    r.c_str(), in_mode.c_str(), with, what, u.fps, u.program, u.server);
        if (composited)
            std::printf(", compositor %.1f%%", u.compositor);
        std::printf(" (3 s)\n");
    };
    line("at rest", rest);
    line(rolled ? "a ball rolling" : "a ball rolling, which stopped too soon", roll);
}

// A ball rolling in windows of a desktop's sizes, on a 4K screen: the same
// shot each time, 300 pixels of drag along the cue ball's row, so the
// ball's speed on the table is the same; what grows with the window is the
// number of pixels it covers. The window is resized as a window manager's
// maximise would.
void size_figures(const std::string& exe, const std::string& r)
{
    xserver x(3840, 2160);
    const struct {
        int w, h;
    } sizes[] = {{500, 500}, {1920, 1080}, {3840, 2160}};
    for (const auto& z : sizes) {
        run_options o;
        o.gallium = r;
        app a(x, exe, o);
        if (!a.wait_window())
            return;
        a.resize(z.w, z.h);
        poll([&] { const image i = a.grab(); return i.w == z.w && i.h == z.h && i.at(z.w - 2, z.h - 2).g > 100; });
        a.wait_still();
        const int row = z.h * 375 / 500, from = z.w * 400 / 500;
        a.move(from, row);
        a.press();
        a.move(from - 300, row);
        a.release();
        std::this_thread::sleep_for(milliseconds(200));
        const usage u = measure(a, x, -1, milliseconds(3000));
        std::printf("%s, %dx%d, a ball rolling: %.1f updates a second, %.2f%% of the window an update; CPU as a share "
                    "of one core: program %.1f%%, X server %.1f%%, together %.1f%% (3 s)\n",
                    r.c_str(), z.w, z.h, u.fps, u.pixels, u.program, u.server, u.program + u.server);
    }
}

// The pointer moved round a circle clear of the balls at a steady rate, as
// a mouse reports, for span; returns the events sent.
long circle(app& a, int rate, milliseconds span)
{
    long events = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const auto step = std::chrono::microseconds(1000000 / rate);
    for (auto next = t0; next - t0 < span; next += step) {
        std::this_thread::sleep_until(next);
        const double angle = events++ * 0.05;
        a.move(120 + static_cast<int>(60 * std::cos(angle)), 120 + static_cast<int>(60 * std::sin(angle)));
    }
    return events;
}

// The left button held and the pointer moved round the circle: 125 events a
// second for an office mouse, 1000 for a gaming one. First, what the X
// server spends taking in the events themselves: the circle with no button
// held, which the program is told of and ignores.
void drag_figures(xserver& x, const std::string& exe, const std::string& r)
{
    const struct {
        const char* mode;
        int rate;
        bool held;
    } drags[] = {{"", 1000, false}, {"", 125, true},  {"", 1000, true}, {"1", 125, true}, {"1", 1000, true},
                 {"3", 1000, true},  {"4", 125, true}, {"4", 1000, true}};
    for (const auto& d : drags) {
        run_options o;
        o.gallium = r;
        if (*d.mode)
            o.args = {d.mode};
        app a(x, exe, o);
        if (!a.wait_window())
            return;
        a.wait_still();
        if (d.held) {
            a.move(120, 120);
            a.press();
        }
        long events = 0;
        const usage u = measure(a, x, -1, milliseconds(2000), [&](milliseconds span) { events = circle(a, d.rate, span); });
        if (d.held)
            a.release();
        std::printf("%s, mode %s, %s at %d events a second (%ld sent): %.1f updates a second; CPU as a share "
                    "of one core: program %.1f%%, X server %.1f%% (2 s)\n",
                    r.c_str(), *d.mode ? d.mode : "default", d.held ? "a drag" : "the pointer moved with no button held",
                    d.rate, events, u.fps, u.program, u.server);
    }
}

// During a drag at 1000 motions a second in the modes that draw into the
// front buffer (and mode 6, which swaps), in a window maximised on a 4K
// screen, with the balls at rest and while one rolls: another client's
// round trips, one every 2 ms as a window manager, a panel or a terminal
// makes them, and the CPU of the program and the X server. A server held
// while the program draws answers nobody else.
void round_trip_figures(const std::string& exe, const std::string& r)
{
    const int w = 3840, h = 2160;
    xserver x(w, h);
    const struct {
        const char* mode;
        bool rolling;
    } drags[] = {{"3", false}, {"4", false}, {"6", false}, {"3", true}, {"4", true}};
    for (const auto& d : drags) {
        run_options o;
        o.gallium = r;
        o.args = {d.mode};
        app a(x, exe, o);
        if (!a.wait_window())
            return;
        a.resize(w, h);
        poll([&] { const image i = a.grab(); return i.w == w && i.h == h && i.at(w - 2, h - 2).g > 100; });
        a.wait_still();
        if (d.rolling) { // the long roll's shot, at this size
            const int row = h * 375 / 500, from = w * 400 / 500;
            a.move(from, row);
            a.press();
            a.move(from - w * 300 / 500, row);
            a.release();
            std::this_thread::sleep_for(milliseconds(200));
        }
        a.move(120, 120);
        a.press();
        long events = 0;
        round_trips::figures f;
        const milliseconds span(3000);
        const usage u = measure(a, x, -1, span, [&](milliseconds s) {
            round_trips other(x.name(), s);
            events = circle(a, 1000, s);
            f = other.wait();
        });
        a.release();
        std::printf("%s, mode %s, %dx%d, a drag at 1000 events a second%s (%ld sent): %.1f updates a second; another "
                    "client's round trips, one every 2 ms: %ld of %ld, p99 %.1f ms, worst %.1f ms; CPU as a share of "
                    "one core: program %.1f%%, X server %.1f%%, together %.1f%% (3 s)\n",
                    r.c_str(), d.mode, w, h, d.rolling ? " while a ball rolls" : "", events, u.fps, f.count,
                    static_cast<long>(span / milliseconds(2)), f.p99_ms, f.worst_ms, u.program, u.server,
                    u.program + u.server);
    }
}

// While a ball rolls in a Wayland session, nested in an Xvfb: the CPU of
// the program, of Xwayland and of the compositor.
void session_figures(const std::string& exe, const std::string& r)
{
    for (const session::kind k : {session::mutter, session::weston}) {
        const char* name = k == session::mutter ? "mutter" : "weston";
        xserver outer(1280, 1024);
        session s(outer, k);
        if (!s.trouble().empty()) {
            std::printf("%s under %s: %s\n", r.c_str(), name, s.trouble().c_str());
            continue;
        }
        outer.move(1270, 1010);
        run_options o;
        o.gallium = r;
        o.in = &s;
        app a(outer, exe, o);
        if (!a.wait_window())
            continue;
        s.focus(a);
        a.wait_still();
        const pid_t xwayland = s.process("Xwayland"), compositor = s.process(name);
        const auto cpu = [&] {
            return std::array<double, 3>{a.cpu_seconds(), process_cpu_seconds(xwayland), process_cpu_seconds(compositor)};
        };
        const auto rest0 = cpu();
        std::this_thread::sleep_for(milliseconds(3000));
        const auto rest1 = cpu();
        std::printf("%s under %s with Xwayland, at rest: CPU as a share of one core: program %.1f%%, Xwayland %.1f%%, "
                    "%s %.1f%% (3 s)\n",
                    r.c_str(), name, 100 * (rest1[0] - rest0[0]) / 3, 100 * (rest1[1] - rest0[1]) / 3, name,
                    100 * (rest1[2] - rest0[2]) / 3);
        a.move(400, 375);
        a.press();
        a.move(100, 375);
        std::this_thread::sleep_for(milliseconds(100)); // the release goes where the motion was seen
        a.release();
        s.park(a);
        std::this_thread::sleep_for(milliseconds(200));
        const auto before = cpu();
        std::this_thread::sleep_for(milliseconds(3000));
        const auto after = cpu();
        const bool rolled = still_rolling(a);
        std::printf("%s under %s with Xwayland, %s: CPU as a share of one core: program %.1f%%, Xwayland %.1f%%, "
                    "%s %.1f%% (3 s)\n",
                    r.c_str(), name, rolled ? "a ball rolling" : "a ball rolling, which stopped too soon",
                    100 * (after[0] - before[0]) / 3, 100 * (after[1] - before[1]) / 3, name,
                    100 * (after[2] - before[2]) / 3);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--sizes") {
        // Only the window sizes, for another build of the program.
        for (int i = 3; i < argc; ++i)
            size_figures(argv[2], argv[i]);
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--frames") {
        // What frames and drags cost, to set two builds side by side.
        for (int i = 3; i < argc; ++i) {
            xserver x;
            size_figures(argv[2], argv[i]);
            drag_figures(x, argv[2], argv[i]);
            round_trip_figures(argv[2], argv[i]);
        }
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "--round-trips") {
        // Only the drags at 4K and other clients' round trips.
        for (int i = 3; i < argc; ++i)
            round_trip_figures(argv[2], argv[i]);
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <rollanza> <minimal_window> [renderer...]\n"
                             "       %s --sizes|--frames|--round-trips <rollanza> renderer...\n", argv[0], argv[0]);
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

        size_figures(exe, r);
        rolling_figures(x, exe, r, false);
        // The numbered modes draw whole frames: their drags are weighed against these.
        rolling_figures(x, exe, r, false, "1");
        rolling_figures(x, exe, r, false, "4");
        rolling_figures(x, exe, r, true);
        drag_figures(x, exe, r);
        round_trip_figures(exe, r);
        session_figures(exe, r);
    }
    return 0;
}
