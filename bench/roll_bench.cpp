// A ball rolling after a soft shot (150 pixels of drag) and a strong one
// (400), straight up from the cue ball's place, in windows of 500 by 500,
// 1920 by 1080 and 3840 by 2160 pixels on a 4K screen, from the release to
// rest. For each: the updates the X server receives, the pixels an update
// sends (its damage), the CPU of the program and of the X server; and,
// from the same shot played on the table at the measured rate, the pixels
// an update paints and sends under the rule of one box a ball and under
// the bands as this build cuts them for the renderer, and the pixels that
// change, from the discs themselves.
// Usage: roll_bench <rollanza> renderer... [--against <rollanza>]... [--runs N]
//        [--only WxH] [--drag N]
//        roll_bench --model renderer...   (the table's model alone, at 60 Hz)

#include "disc_raster.h"
#include "present.h"
#include "table.h"
#include "xharness.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;

const struct {
    int w, h;
} sizes[] = {{500, 500}, {1920, 1080}, {3840, 2160}};

struct model {
    double painted_box = 0, sent_box = 0, painted_bands = 0, sent_bands = 0, changed = 0, paints = 0, sends = 0;
};

// The pixels a box paints: the old disc over, then every ball that meets it.
double painted(const pixel_box& b, const std::vector<pixel_span>& old, int w, int h)
{
    double n = static_cast<double>(lit_in(old, b));
    const auto each = [&](const Ball& ball) {
        if (meets(disc_pixels(ball.pos(), ball.radius(), w, h), b))
            n += static_cast<double>(lit_in(disc_rows(ball.pos(), w, h), b));
    };
    for (const Ball& s : balls)
        each(s);
    each(ball);
    each(ball2);
    return n;
}

// The shot played on the table at fps frames a second, per frame.
model play(const std::string& renderer, int w, int h, int drag, double fps)
{
    const box_costs costs = box_costs_for(renderer.c_str());
    window_width = w;
    window_height = h;
    balls.clear();
    std::srand(1); // the program's unseeded rand()
    make_static_balls();
    ball = Ball(point2(-50.f, -50.f), color(1.f, 1.f, 1.f));
    ball2 = Ball(point2(0.f, 0.f), color(1.f, 0.f, 0.f));
    set_sim_now(0.f);
    step_to(0);
    const point2 press(w / 4.f, h / 4.f);
    hit(point2(press.x(), press.y() - static_cast<float>(drag)), press);
    model m;
    long frames = 0;
    for (int f = 1; moving(); ++f) {
        const point2 was[] = {ball.pos(), ball2.pos()};
        step_to(static_cast<int>(f * 1000.0 / fps));
        const Ball* now[] = {&ball, &ball2};
        for (int i = 0; i < 2; ++i) {
            const auto old = disc_rows(was[i], w, h);
            m.changed += static_cast<double>(changed_pixels(old, disc_rows(now[i]->pos(), w, h)));
            const pixel_box box = moved_pixels(was[i], now[i]->pos(), 10.f, w, h);
            if (box.empty())
                continue;
            m.sent_box += static_cast<double>(box.area());
            m.painted_box += painted(box, old, w, h);
            pixel_box out[128];
            int n = moved_boxes(was[i], now[i]->pos(), 10.f, w, h, costs.drawn, out, 128);
            m.paints += n;
            for (int k = 0; k < n; ++k)
                m.painted_bands += painted(out[k], old, w, h);
            n = sent_boxes(was[i], now[i]->pos(), 10.f, w, h, costs.put, out, 128);
            m.sends += n;
            for (int k = 0; k < n; ++k)
                m.sent_bands += static_cast<double>(out[k].area());
        }
        ++frames;
    }
    for (double* v : {&m.painted_box, &m.sent_box, &m.painted_bands, &m.sent_bands, &m.changed, &m.paints, &m.sends})
        *v /= static_cast<double>(std::max(frames, 1L));
    return m;
}

// The time a process's threads have run, to the nanosecond where the kernel
// keeps scheduler statistics: a soft shot at 500 by 500 runs for a tenth of
// a second, ten ticks of the process's own clock.
double run_seconds(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* const d = opendir(dir.c_str());
    double ns = 0;
    bool read = false;
    for (dirent* e = d ? readdir(d) : nullptr; e; e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream f(dir + "/" + e->d_name + "/schedstat");
        double t = 0;
        if (f >> t) {
            ns += t;
            read = true;
        }
    }
    if (d)
        closedir(d);
    return read ? ns / 1e9 : process_cpu_seconds(pid);
}

// What a roll sent an update and what it cost, as a share of one core.
struct rolled {
    double sent = 0, cpu = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

rolled roll(xserver& x, const std::string& exe, const std::string& r, int w, int h, int drag)
{
    run_options o;
    o.gallium = r;
    app a(x, exe, o);
    if (!a.wait_window()) {
        std::printf("%s %dx%d %d px: no window\n", r.c_str(), w, h, drag);
        return {};
    }
    a.resize(w, h);
    poll([&] { const image i = a.grab(); return i.w == w && i.h == h && i.at(w - 2, h - 2).g > 100; });
    a.wait_still();
    const int cx = w / 4, cy = h * 3 / 4; // the cue ball, in window pixels from the top
    a.move(cx, cy);
    a.press();
    a.move(cx, cy + drag / 2);
    a.move(cx, cy + drag);
    std::this_thread::sleep_for(milliseconds(50));
    a.release();
    std::this_thread::sleep_for(milliseconds(100)); // past the shot's whole frame
    damage_counter sent(x.name(), a.window());
    const double cpu0 = run_seconds(a.pid()), server0 = run_seconds(x.pid());
    const auto t0 = std::chrono::steady_clock::now();
    long last = -1;
    auto quiet_since = t0;
    for (;;) {
        std::this_thread::sleep_for(milliseconds(20));
        const auto t = std::chrono::steady_clock::now();
        if (sent.count() != last) {
            last = sent.count();
            quiet_since = t;
        } else if (t - quiet_since > milliseconds(400) || t - t0 > std::chrono::seconds(30)) {
            break;
        }
    }
    const double s = std::chrono::duration<double>(quiet_since - t0).count();
    const double program = run_seconds(a.pid()) - cpu0, server = run_seconds(x.pid()) - server0;
    const long updates = std::max(sent.count(), 1L);
    const model m = play(r, w, h, drag, updates / s);
    std::printf("%-8s %4dx%-4d %3d px | %4ld updates %5.2f s | sent %8.0f | model: box painted %8.0f sent %8.0f, "
                "bands painted %8.0f in %4.1f boxes, sent %8.0f in %4.1f, changed %7.0f | CPU program %5.1f%% X %5.1f%% together %5.1f%% "
                "(%.2f s)\n",
                r.c_str(), w, h, drag, updates, s, static_cast<double>(sent.pixels()) / updates, m.painted_box,
                m.sent_box, m.painted_bands, m.paints, m.sent_bands, m.sends, m.changed, 100 * program / s, 100 * server / s,
                100 * (program + server) / s, program + server);
    std::fflush(stdout);
    return {static_cast<double>(sent.pixels()) / updates, 100 * (program + server) / s};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--model") {
        for (int i = 2; i < argc; ++i)
            for (const auto& z : sizes)
                for (const int drag : {150, 400}) {
                    const model m = play(argv[i], z.w, z.h, drag, 60.0);
                    std::printf("%-8s %4dx%-4d %3d px | box painted %8.0f sent %8.0f | bands painted %8.0f in %4.1f "
                                "boxes, sent %8.0f in %4.1f | changed %7.0f\n",
                                argv[i], z.w, z.h, drag, m.painted_box, m.sent_box, m.painted_bands, m.paints,
                                m.sent_bands, m.sends, m.changed);
                }
        return 0;
    }
    // Other builds after --against roll each shot in turn with this one,
    // so a machine's load drifting over the run weighs on all alike.
    std::vector<std::string> exes{argc > 1 ? argv[1] : ""}, renderers;
    int runs = 1, only_w = 0, only_h = 0, only_drag = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--against" && i + 1 < argc)
            exes.push_back(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--drag" && i + 1 < argc)
            only_drag = std::atoi(argv[++i]);
        else if (a == "--only" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &only_w, &only_h);
        else
            renderers.push_back(a);
    }
    if (renderers.empty()) {
        std::fprintf(stderr,
                     "usage: %s <rollanza> renderer... [--against <rollanza>]... [--runs N] [--only WxH] [--drag N]\n"
                     "       %s --model renderer...\n",
                     argv[0], argv[0]);
        return 2;
    }
    for (const std::string& r : renderers) {
        xserver x(3840, 2160);
        for (const auto& z : sizes)
            for (const int drag : {150, 400}) {
                if ((only_w && (z.w != only_w || z.h != only_h)) || (only_drag && drag != only_drag))
                    continue;
                std::vector<std::vector<double>> sent(exes.size()), cpu(exes.size());
                for (int run = 0; run < runs; ++run)
                    for (std::size_t e = 0; e < exes.size(); ++e) {
                        if (exes.size() > 1)
                            std::printf("%s: ", exes[e].c_str());
                        const rolled f = roll(x, exes[e], r, z.w, z.h, drag);
                        sent[e].push_back(f.sent);
                        cpu[e].push_back(f.cpu);
                    }
                for (std::size_t e = 0; runs > 1 && e < exes.size(); ++e)
                    std::printf("median of %d: %s %s %dx%d %d px: sent %.0f, CPU together %.1f%%\n", runs,
                                exes[e].c_str(), r.c_str(), z.w, z.h, drag, median(sent[e]), median(cpu[e]));
            }
    }
    return 0;
}
