// A ball rolling after a soft shot (150 pixels of drag) and a strong one
// (400), straight up from the cue ball's place, in windows of 500 by 500,
// 1920 by 1080 and 3840 by 2160 pixels on a 4K screen, counted from the
// release to rest. For each: the pixels of the release's frame (its
// damage); the updates and the pixels the X server receives from the
// release to rest, against the pixels that change, from the discs and the
// line the release takes away, summed over the same frames of the shot
// played on the table at the measured rate; the bytes the program writes
// to the X connection when it reaches the server over TCP, as a display
// forwarded across a network does, counted by a relay between the two;
// the CPU of the program and of the X server; and, from the model, the
// pixels an update paints and sends under the bands as this build cuts
// them for the renderer.
// Usage: roll_bench <rollanza> renderer... [--against <rollanza>]... [--runs N]
//        [--only WxH] [--drag N]
//        roll_bench --model renderer...   (the table's model alone, at 60 Hz)

#include "compared_builds.h"
#include "disc_raster.h"
#include "run_time.h"
#include "present.h"
#include "table.h"
#include "xharness.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    // Per frame.
    double painted_box = 0, sent_box = 0, painted_bands = 0, sent_bands = 0, changed = 0, paints = 0, sends = 0;
    // Where the pixels cross the connection: sent with the radius rule, and
    // as this build cuts them there, in bands however far the ball moved.
    double net_radius = 0, net_bands = 0;
    // Over the shot: the pixels the discs change, and the frames.
    double changed_total = 0;
    long frames = 0;
    // Over the frames in which both balls move: the pixels both send, those
    // sent twice, where the two balls' boxes meet, and those that change.
    long both_frames = 0;
    double both_sent = 0, both_twice = 0, both_changed = 0;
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

// The shot played on the table at fps frames a second, per frame: straight
// up from the cue ball, or at the red ball.
model play(const std::string& renderer, int w, int h, int drag, double fps, bool at_red = false)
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
    const vec2 pull = at_red ? vec2(static_cast<float>(w), static_cast<float>(h)) : vec2(0.f, 1.f);
    hit(press + pull * (-static_cast<float>(drag) / pull.length()), press);
    model m;
    for (int f = 1; moving(); ++f) {
        const point2 was[] = {ball.pos(), ball2.pos()};
        step_to(static_cast<int>(f * 1000.0 / fps));
        const Ball* now[] = {&ball, &ball2};
        pixel_box sent[2][128];
        int count[2] = {0, 0};
        double frame_sent = 0, frame_changed = 0;
        for (int i = 0; i < 2; ++i) {
            const auto old = disc_rows(was[i], w, h);
            const double changed = static_cast<double>(changed_pixels(old, disc_rows(now[i]->pos(), w, h)));
            m.changed += changed;
            frame_changed += changed;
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
            n = sent_boxes(was[i], now[i]->pos(), 10.f, w, h, costs.put_shared, out, 128);
            m.sends += n;
            for (int k = 0; k < n; ++k) {
                m.sent_bands += static_cast<double>(out[k].area());
                frame_sent += static_cast<double>(out[k].area());
                sent[i][count[i]++] = out[k];
            }
            n = sent_boxes(was[i], now[i]->pos(), 10.f, w, h, costs.put_over_connection, out, 128);
            for (int k = 0; k < n; ++k)
                m.net_radius += static_cast<double>(out[k].area());
            n = moved_boxes(was[i], now[i]->pos(), 10.f, w, h, costs.put_over_connection, out, 128);
            for (int k = 0; k < n; ++k)
                m.net_bands += static_cast<double>(out[k].area());
        }
        if (count[0] && count[1]) {
            ++m.both_frames;
            m.both_sent += frame_sent;
            m.both_changed += frame_changed;
            for (int a = 0; a < count[0]; ++a)
                for (int b = 0; b < count[1]; ++b) {
                    const pixel_box& p = sent[0][a];
                    const pixel_box& q = sent[1][b];
                    m.both_twice += static_cast<double>(
                        pixel_box{std::max(p.x0, q.x0), std::max(p.y0, q.y0), std::min(p.x1, q.x1), std::min(p.y1, q.y1)}
                            .area());
                }
        }
        ++m.frames;
    }
    m.changed_total = m.changed;
    for (double* v : {&m.painted_box, &m.sent_box, &m.painted_bands, &m.sent_bands, &m.changed, &m.paints, &m.sends,
                      &m.net_radius, &m.net_bands})
        *v /= static_cast<double>(std::max(m.frames, 1L));
    return m;
}

// The pixels the release takes away: the line, two pixels wide, from the
// press to the release, straight down the drag.
double line_pixels(int drag) { return 2.0 * drag; }

// One shot from the release to rest.
struct shot_figures {
    bool ok = false;
    double release = 0; // the pixels of the release's frame
    double sent = 0;    // the pixels from the release to rest
    long updates = 0;
    double seconds = 0;
    double program = 0, server = 0; // CPU seconds
    double bytes = 0;   // written to the server, where a relay carried them
};

shot_figures shoot(xserver& x, const std::string& exe, const std::string& r, int w, int h, int drag,
                   const relay* via)
{
    run_options o;
    o.gallium = r;
    if (via)
        o.display = via->display();
    app a(x, exe, o);
    shot_figures f;
    if (!a.wait_window()) {
        std::printf("%s %dx%d %d px: no window\n", r.c_str(), w, h, drag);
        return f;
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
    damage_counter sent(x.name(), a.window());
    const double cpu0 = run_seconds(a.pid()), server0 = run_seconds(x.pid());
    const long long bytes0 = via ? via->to_server() : 0;
    a.release();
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
    f.ok = true;
    f.release = static_cast<double>(sent.first_update());
    f.sent = static_cast<double>(sent.pixels());
    f.updates = std::max(sent.count(), 1L);
    f.seconds = std::chrono::duration<double>(quiet_since - t0).count();
    f.program = run_seconds(a.pid()) - cpu0;
    f.server = run_seconds(x.pid()) - server0;
    f.bytes = via ? static_cast<double>(via->to_server() - bytes0) : 0;
    return f;
}

// What a shot sent and cost, from the release to rest.
struct rolled {
    double release = 0, sent = 0, changed = 0, cpu = 0, bytes = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The shot played twice: on the server's own socket, for the pixels and
// the CPU; then through the relay, for the bytes.
rolled roll(xserver& x, const relay& tcp, const std::string& exe, const std::string& r, int w, int h, int drag)
{
    const shot_figures local = shoot(x, exe, r, w, h, drag, nullptr);
    if (!local.ok)
        return {};
    const shot_figures over = shoot(x, exe, r, w, h, drag, tcp.ok() ? &tcp : nullptr);
    const model m = play(r, w, h, drag, local.updates / std::max(local.seconds, 1e-3));
    const double changed = m.changed_total + line_pixels(drag), window = static_cast<double>(w) * h;
    const double cpu = local.program + local.server;
    std::printf("%-8s %4dx%-4d %3d px | release %7.0f px (%.4f of the window) | to rest %4ld updates %5.2f s: sent "
                "%9.0f, changed %9.0f, %.2f times | TCP %6.2f MB | CPU program %5.1f%% X %5.1f%% together %5.1f%% "
                "(%.3f s) | model an update: bands painted %7.0f in %4.1f boxes, sent %7.0f in %4.1f, changed %6.0f\n",
                r.c_str(), w, h, drag, local.release, local.release / window, local.updates, local.seconds, local.sent,
                changed, local.sent / std::max(changed, 1.0), over.bytes / 1e6, 100 * local.program / local.seconds,
                100 * local.server / local.seconds, 100 * cpu / local.seconds, cpu, m.painted_bands, m.paints,
                m.sent_bands, m.sends, m.changed);
    std::fflush(stdout);
    return {local.release, local.sent, changed, cpu, over.bytes};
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
                                "boxes, sent %8.0f in %4.1f | across a network, sent %8.0f, with the radius rule "
                                "%8.0f | changed %7.0f, %9.0f over %ld frames\n",
                                argv[i], z.w, z.h, drag, m.painted_box, m.sent_box, m.painted_bands, m.paints,
                                m.sent_bands, m.sends, m.net_bands, m.net_radius, m.changed, m.changed_total, m.frames);
                    const model c = play(argv[i], z.w, z.h, drag, 60.0, true);
                    std::printf("%-8s %4dx%-4d %3d px at the red ball | %ld frames with both rolling: sent %9.0f, "
                                "of which twice %7.0f, changed %9.0f, %.2f times\n",
                                argv[i], z.w, z.h, drag, c.both_frames, c.both_sent, c.both_twice, c.both_changed,
                                c.both_sent / std::max(c.both_changed, 1.0));
                }
        return 0;
    }
    compared_builds builds(argc, argv, 1);
    std::vector<std::string> renderers;
    int only_w = 0, only_h = 0, only_drag = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (builds.take(argc, argv, i))
            continue;
        if (a == "--drag" && i + 1 < argc)
            only_drag = std::atoi(argv[++i]);
        else if (a == "--only" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &only_w, &only_h);
        else
            renderers.push_back(a);
    }
    const std::vector<std::string>& exes = builds.exes;
    const int runs = builds.runs;
    if (renderers.empty()) {
        std::fprintf(stderr,
                     "usage: %s <rollanza> renderer... [--against <rollanza>]... [--runs N] [--only WxH] [--drag N]\n"
                     "       %s --model renderer...\n",
                     argv[0], argv[0]);
        return 2;
    }
    for (const std::string& r : renderers) {
        // Listening on TCP too, for the relay.
        xserver x(server_setup{3840, 2160, false, {"-listen", "tcp"}});
        const relay tcp(display_number(x.name()));
        if (!tcp.ok())
            std::printf("no port for the relay: no bytes counted\n");
        for (const auto& z : sizes)
            for (const int drag : {150, 400}) {
                if ((only_w && (z.w != only_w || z.h != only_h)) || (only_drag && drag != only_drag))
                    continue;
                std::vector<std::vector<double>> release(exes.size()), sent(exes.size()), changed(exes.size()),
                    cpu(exes.size()), bytes(exes.size());
                for (int run = 0; run < runs; ++run)
                    for (std::size_t e = 0; e < exes.size(); ++e) {
                        if (exes.size() > 1)
                            std::printf("%s: ", exes[e].c_str());
                        const rolled f = roll(x, tcp, exes[e], r, z.w, z.h, drag);
                        release[e].push_back(f.release);
                        sent[e].push_back(f.sent);
                        changed[e].push_back(f.changed);
                        cpu[e].push_back(f.cpu);
                        bytes[e].push_back(f.bytes);
                    }
                for (std::size_t e = 0; (runs > 1 || exes.size() > 1) && e < exes.size(); ++e) {
                    std::printf("median of %d: %s %s %dx%d %d px: release %.0f px, sent %.0f, %.2f times the changed "
                                "%.0f, TCP %.2f MB, CPU %.3f s",
                                runs, exes[e].c_str(), r.c_str(), z.w, z.h, drag, median(release[e]), median(sent[e]),
                                median(sent[e]) / std::max(median(changed[e]), 1.0), median(changed[e]),
                                median(bytes[e]) / 1e6, median(cpu[e]));
                    // Each run's ratio to the first build's in the same run, then their median.
                    if (e > 0) {
                        std::vector<double> b, c;
                        for (int k = 0; k < runs; ++k) {
                            b.push_back(bytes[0][k] / std::max(bytes[e][k], 1.0));
                            c.push_back(cpu[0][k] / std::max(cpu[e][k], 1e-9));
                        }
                        std::printf(" | %s to this: TCP %.2f, CPU %.2f", exes[0].c_str(), median(b), median(c));
                    }
                    std::printf("\n");
                }
            }
    }
    return 0;
}
