// The program across links: on the server's own socket ("local"), through
// a relay over TCP that passes everything at once ("fast"), through the
// relay shaped as ssh -X over a slow link ("slow": 10 ms each way, 1 MB a
// second, at most 512 KB held before it stops reading the sender), over
// long fast links (50, 100 and 200 ms round trips at 12.5 MB a second, 4 MB
// held: "50ms", "100ms", "200ms"), and over a link of 10 ms each way that
// slows from 12.5 to 1 MB a second a second after the release ("slows");
// and on x2go's agent, nxagent, as a desktop whose own connection to the
// user's screen goes through the relay, which counts what the agent sends
// there ("nxagent": the program on the agent's socket, the agent's bytes
// to the server). Over
// TCP the server refuses the program's shared memory, as across a network,
// so every pixel crosses the connection. In windows of 1000 by 800 and
// 1920 by 1080, for each build given, each renderer and each link:
// - a whole frame, an expose's: the bytes, and from the cover's going to
//   the last change the server shows;
// - a drag of a second at a mouse's 125 motions a second, in the default
//   mode (twice: before each shot) and in mode 1: from the last motion to
//   the line standing where the pointer stopped (the last change the server
//   shows after it), and the bytes a second of the drag;
// - over TCP and on the agent, a window started at 500 by 500 and grown to the size: an
//   expose's whole frame and a second of the drag, in bytes;
// - the start, to the first picture shown, and q, to the program's end;
// - a soft shot (150 pixels of drag) and a strong one (400), straight up
//   from the cue ball: from the release to the last change the server
//   shows, the bytes, the CPU of the program and of the X server, the
//   updates a second and pixels the server took, and the frames a second
//   the server showed while the balls rolled (reports less than 4 ms apart
//   are one frame), over the whole roll, over its first 0.5 s and 1.5 s
//   from the release's frame, and by quarter second over its first 3 s,
//   where a long link's window of frames opens.
// Times of changes are the server's own, from its XDamage events, to the
// millisecond. Every wait has a deadline: a figure that reached it shows
// as ">" the deadline.
// Usage: link_bench <rollanza> [renderer...] [--against <rollanza>]... [--runs N] [--only WxH]
//        [--links local,fast,slow,50ms,100ms,200ms,slows,nxagent]

#include "compared_builds.h"
#include "run_time.h"
#include "xharness.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

const struct {
    int w, h;
} sizes[] = {{1000, 800}, {1920, 1080}};

struct link_kind {
    const char* name;
    bool tcp;
    link_shape shape;
    long slows_to = 0; // bytes a second from a second after a release on; 0: the rate stays
    bool agent = false; // the program on an nxagent whose connection to the server is the relay
};
const long long_rate = 12500000, long_hold = 4L << 20;
const link_kind links[] = {
    {"local", false, {}},
    {"fast", true, {}},
    {"slow", true, {10, 1000000, 512 * 1024}},
    {"50ms", true, {25, long_rate, long_hold}},
    {"100ms", true, {50, long_rate, long_hold}},
    {"200ms", true, {100, long_rate, long_hold}},
    {"slows", true, {10, long_rate, long_hold}, 1000000},
    {"nxagent", false, {}, 0, true},
};

// How long each wait may take: a frame of 1080p takes 8 s over the slow link.
const milliseconds start_deadline(60000), shot_deadline(40000), line_deadline(20000);
// Nothing shown and nothing on the link for this long: at rest.
const milliseconds quiet(400);

double seconds(clock_type::duration d) { return std::chrono::duration<double>(d).count(); }

// A figure, and whether its wait reached the deadline (then it is the deadline).
struct timed {
    double s = 0;
    bool capped = false;
};

// A shot's start: its frames counted by quarter second from the release's.
const int quarter_ms = 250, quarters = 12;

struct shot {
    timed to_rest;
    double bytes = 0, program = 0, server = 0, updates = 0, pixels = 0, frames_a_second = 0;
    std::vector<int> by_quarter = std::vector<int>(quarters, 0);
    // Frames a second over the first n quarters.
    double start_rate(int n) const
    {
        int sum = 0;
        for (int q = 0; q < n && q < quarters; ++q)
            sum += by_quarter[static_cast<std::size_t>(q)];
        return sum * 1000.0 / (n * quarter_ms);
    }
};

struct figures {
    bool ok = false;
    timed frame_shown;
    double frame_bytes = 0, frame_pixels = 0;
    timed line[2], line_mode1;
    double drag_bytes = 0, drag_bytes_mode1 = 0; // a second
    shot soft, strong;
    // Started at 500 by 500 and grown to the size: an expose's whole
    // frame, and a second of the default mode's drag.
    double grown_frame_bytes = 0, grown_drag_bytes = 0;
    // From the program's start to its first picture shown, and from q to
    // its end.
    double start_s = 0, quit_s = 0;
};

// The program on one link: the relay, where there is one, made before the
// program and ended after it.
class on_link {
public:
    on_link(xserver& x, const std::string& exe, const std::string& renderer, const link_kind& l, int w, int h,
            const char* mode)
        : x_(x), link_(l)
    {
        if (l.tcp || l.agent) {
            relay_ = std::make_unique<relay>(display_number(x.name()), l.shape);
            if (!relay_->ok())
                return;
        }
        run_options o;
        o.gallium = renderer;
        o.args = {"-geometry", std::to_string(w) + "x" + std::to_string(h) + "+0+0"};
        if (*mode)
            o.args.push_back(mode);
        if (l.agent) {
            // A desktop as large as the server's screen, with room for the drags.
            agent_ = std::make_unique<nx_agent>(x, DisplayWidth(x.dpy(), 0), DisplayHeight(x.dpy(), 0), relay_->display());
            if (!agent_->trouble().empty()) {
                std::fprintf(stderr, "nxagent: %s\n", agent_->trouble().c_str());
                return;
            }
            o.in = agent_.get();
        } else if (relay_) {
            o.display = relay_->display();
        }
        const auto t0 = clock_type::now();
        app_ = std::make_unique<app>(x, exe, o);
        if (!app_->wait_window(start_deadline))
            return;
        started_ = seconds(clock_type::now() - t0);
        // On the agent, what the server shows is the agent's desktop.
        damage_ = std::make_unique<damage_counter>(x.name(), agent_ ? agent_->window() : app_->window());
        ok_ = damage_->ok() && settle(start_deadline).capped == false;
    }
    ~on_link()
    {
        damage_.reset();
        app_.reset(); // before the relay it reaches the server through
        agent_.reset();
    }

    bool ok() const { return ok_; }
    double started() const { return started_; }
    // q over the window: the seconds to the program's end.
    double quit()
    {
        app_->move(10, 10);
        const auto t0 = clock_type::now();
        app_->key("q");
        app_->wait_exit(line_deadline);
        return seconds(clock_type::now() - t0);
    }
    app& program() { return *app_; }
    damage_counter& damage() { return *damage_; }
    long long bytes() const { return relay_ ? relay_->to_server() : 0; }

    // Waits until nothing has shown for a while and the link carries
    // nothing, either way; gives the time from since to the last change
    // shown, or the deadline.
    timed settle(milliseconds deadline, clock_type::time_point since = clock_type::now())
    {
        const auto t0 = clock_type::now();
        long shown = -1;
        long long up = -1, down = -1;
        auto still_since = t0;
        for (;;) {
            std::this_thread::sleep_for(milliseconds(10));
            const auto t = clock_type::now();
            const long n = damage_->count();
            const long long u = relay_ ? relay_->to_server() : 0, d = relay_ ? relay_->to_client() : 0;
            if (n != shown || u != up || d != down || (relay_ && relay_->held() > 0)) {
                shown = n;
                up = u;
                down = d;
                still_since = t;
            } else if (t - still_since > quiet) {
                break;
            }
            if (t - t0 > deadline)
                return {seconds(deadline), true};
        }
        damage_->sync();
        const auto last = damage_->last_time();
        return {std::max(0.0, seconds(last - since)), false};
    }

    // A drag from the press at (x, y) to drag pixels below it, weaving
    // either side on the way, for a second at 125 motions a second; the
    // button still held. Gives the bytes a second it took and when its last
    // motion reached the server.
    clock_type::time_point drag(int x, int y, int drag, double& bytes_a_second)
    {
        app_->move(x, y);
        app_->press();
        const int motions = 125;
        const long long b0 = bytes();
        const auto t0 = clock_type::now();
        for (int i = 1; i <= motions; ++i) {
            std::this_thread::sleep_until(t0 + std::chrono::microseconds(8000 * i));
            const double f = static_cast<double>(i) / motions;
            const int weave = i == motions ? 0 : static_cast<int>(std::lround(40 * std::sin(4 * 3.14159265358979 * f)));
            app_->move(x + weave, y + static_cast<int>(std::lround(drag * f)));
        }
        const auto last = clock_type::now();
        bytes_a_second = static_cast<double>(bytes() - b0) / std::max(seconds(last - t0), 1e-3);
        return last;
    }

    // The shot at the end of a drag: the release, to rest.
    shot release()
    {
        shot s;
        const pid_t program = app_->pid(), server = x_.pid();
        // On the agent, the agent is the program's server too.
        const auto servers = [&] { return run_seconds(server) + (agent_ ? run_seconds(agent_->pid()) : 0); };
        const double p0 = run_seconds(program), s0 = servers();
        const long n0 = damage_->count();
        const long long px0 = damage_->pixels(), b0 = bytes();
        const long r0 = damage_->rectangles();
        app_->release();
        const auto t0 = clock_type::now();
        // The link that slows does so a second after the release, on a
        // thread of its own while this one waits for rest.
        std::thread slowing;
        if (link_.slows_to > 0 && relay_)
            slowing = std::thread([this, t0] {
                std::this_thread::sleep_until(t0 + milliseconds(1000));
                relay_->set_rate(link_.slows_to);
            });
        s.to_rest = settle(shot_deadline, t0);
        if (slowing.joinable())
            slowing.join();
        if (relay_)
            relay_->set_rate(link_.shape.bytes_per_second);
        s.frames_a_second = damage_->frames_a_second(r0);
        s.by_quarter = damage_->frames_by_span(r0, quarter_ms, quarters);
        s.program = run_seconds(program) - p0;
        s.server = servers() - s0;
        s.bytes = static_cast<double>(bytes() - b0);
        s.updates = static_cast<double>(damage_->count() - n0);
        s.pixels = static_cast<double>(damage_->pixels() - px0);
        return s;
    }

private:
    xserver& x_;
    const link_kind& link_;
    std::unique_ptr<relay> relay_;
    std::unique_ptr<nx_agent> agent_;
    std::unique_ptr<app> app_;
    std::unique_ptr<damage_counter> damage_;
    bool ok_ = false;
    double started_ = 0;
};

// Every figure of one build on one link.
figures measure(xserver& x, const std::string& exe, const std::string& r, const link_kind& l, int w, int h)
{
    figures f;
    const int cx = w / 4, cy = h * 3 / 4; // the cue ball, in window pixels from the top
    {
        on_link p(x, exe, r, l, w, h, "");
        if (!p.ok())
            return f;
        f.start_s = p.started();
        const long long b0 = p.bytes(), px0 = p.damage().pixels();
        p.program().expose();
        f.frame_shown = p.settle(line_deadline);
        f.frame_bytes = static_cast<double>(p.bytes() - b0);
        f.frame_pixels = static_cast<double>(p.damage().pixels() - px0);
        f.line[0] = p.settle(line_deadline, p.drag(cx, cy, 150, f.drag_bytes));
        f.soft = p.release();
    }
    {
        on_link p(x, exe, r, l, w, h, "");
        if (!p.ok())
            return f;
        double bytes = 0;
        f.line[1] = p.settle(line_deadline, p.drag(cx, cy, 400, bytes));
        f.strong = p.release();
    }
    {
        on_link p(x, exe, r, l, w, h, "1");
        if (!p.ok())
            return f;
        f.line_mode1 = p.settle(line_deadline, p.drag(cx, cy, 150, f.drag_bytes_mode1));
        // Let go where it pressed, a shot of nothing: a button left held
        // would be held for the next program too.
        p.program().move(cx, cy);
        p.program().release();
        f.quit_s = p.quit();
    }
    if (l.tcp || l.agent) {
        on_link p(x, exe, r, l, 500, 500, "");
        if (!p.ok())
            return f;
        p.program().resize(w, h);
        if (p.settle(start_deadline).capped)
            return f;
        const long long b0 = p.bytes();
        p.program().expose();
        p.settle(line_deadline);
        f.grown_frame_bytes = static_cast<double>(p.bytes() - b0);
        p.settle(line_deadline, p.drag(cx, cy, 150, f.grown_drag_bytes));
        p.program().move(cx, cy);
        p.program().release();
    }
    f.ok = true;
    return f;
}

std::string text(const timed& t) { return (t.capped ? ">" : "") + std::to_string(t.s).substr(0, 5); }

// A shot's frames a second in each quarter second of its start, of one run
// or the medians of several (each quarter's frames as a rate: 15 a quarter
// is 60 a second).
std::string quarter_text(const std::vector<double>& frames)
{
    std::string out;
    for (const double n : frames)
        out += " " + std::to_string(static_cast<long>(std::lround(n * 1000.0 / quarter_ms)));
    return out;
}
std::string quarter_text(const shot& s)
{
    return quarter_text(std::vector<double>(s.by_quarter.begin(), s.by_quarter.end()));
}

void print(const std::string& exe, const std::string& r, const link_kind& l, int w, int h, const figures& f)
{
    if (!f.ok) {
        std::printf("%s %s %dx%d %s: did not start or never came to rest\n", exe.c_str(), r.c_str(), w, h, l.name);
        return;
    }
    const auto cpu = [](const shot& s) { return s.program + s.server; };
    std::printf("%s %s %dx%d %s | whole frame %.0f B, %.0f px, shown %s s | line default %s / %s s, %.0f B/s; mode 1 "
                "%s s, %.0f B/s | soft %s s %.0f B CPU %.3f + %.3f s, %.0f updates %.1f/s %.0f px | strong %s s %.0f B "
                "CPU %.3f + %.3f s, %.0f updates %.1f/s %.0f px, %.1f frames/s | CPU soft %.3f strong %.3f | grown from "
                "500x500: whole frame %.0f B, drag %.0f B/s | first 0.5 / 1.5 s: soft %.1f / %.1f, strong %.1f / %.1f "
                "frames/s; strong by quarter second:%s\n",
                exe.c_str(), r.c_str(), w, h, l.name, f.frame_bytes, f.frame_pixels, text(f.frame_shown).c_str(),
                text(f.line[0]).c_str(), text(f.line[1]).c_str(), f.drag_bytes, text(f.line_mode1).c_str(),
                f.drag_bytes_mode1, text(f.soft.to_rest).c_str(), f.soft.bytes, f.soft.program, f.soft.server,
                f.soft.updates, f.soft.updates / std::max(f.soft.to_rest.s, 1e-3), f.soft.pixels,
                text(f.strong.to_rest).c_str(), f.strong.bytes, f.strong.program, f.strong.server, f.strong.updates,
                f.strong.updates / std::max(f.strong.to_rest.s, 1e-3), f.strong.pixels, f.strong.frames_a_second,
                cpu(f.soft), cpu(f.strong), f.grown_frame_bytes, f.grown_drag_bytes, f.soft.start_rate(2),
                f.soft.start_rate(6), f.strong.start_rate(2), f.strong.start_rate(6), quarter_text(f.strong).c_str());
    std::fflush(stdout);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One figure of every run of every build, and how it is written.
struct row {
    std::string what;
    std::function<double(const figures&)> get;
    std::function<bool(const figures&)> capped; // may be empty
    const char* format;                         // of one value
    double scale;
    bool tcp_only = false;                      // bytes, which only the relay counts (the agent's too)
};

std::string cell(const std::vector<std::vector<figures>>& runs, const row& r, const link_kind& l)
{
    if (r.tcp_only && !l.tcp && !l.agent)
        return "";
    // runs[exe][run]; each build's median, "→" between builds, then the
    // median of the runs' own ratios of the last build to the first.
    std::string out;
    std::vector<double> first;
    for (std::size_t e = 0; e < runs.size(); ++e) {
        std::vector<double> v;
        bool capped = false;
        for (const figures& f : runs[e])
            if (f.ok) {
                v.push_back(r.get(f));
                capped = capped || (r.capped && r.capped(f));
            }
        if (v.empty())
            return "n/a";
        char buf[64];
        std::snprintf(buf, sizeof buf, r.format, median(v) / r.scale);
        out += (e ? " → " : "") + std::string(capped ? ">" : "") + buf;
    }
    if (runs.size() > 1) {
        std::vector<double> ratios;
        for (std::size_t k = 0; k < runs.front().size() && k < runs.back().size(); ++k)
            if (runs.front()[k].ok && runs.back()[k].ok && r.get(runs.front()[k]) > 0)
                ratios.push_back(r.get(runs.back()[k]) / r.get(runs.front()[k]));
        if (!ratios.empty()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " (%.2f)", median(ratios));
            out += buf;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    compared_builds builds(argc, argv, 1);
    std::vector<std::string> renderers;
    std::vector<const link_kind*> chosen;
    int only_w = 0, only_h = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (builds.take(argc, argv, i))
            continue;
        if (a == "--only" && i + 1 < argc)
            std::sscanf(argv[++i], "%dx%d", &only_w, &only_h);
        else if (a == "--links" && i + 1 < argc) {
            const std::string names = std::string(",") + argv[++i] + ",";
            for (const link_kind& l : links)
                if (names.find(std::string(",") + l.name + ",") != std::string::npos)
                    chosen.push_back(&l);
        } else
            renderers.push_back(a);
    }
    const std::vector<std::string>& exes = builds.exes;
    const int runs = builds.runs;
    if (exes[0].empty() || exes[0][0] == '-') {
        std::fprintf(stderr,
                     "usage: %s <rollanza> [renderer...] [--against <rollanza>]... [--runs N] [--only WxH] "
                     "[--links local,fast,slow,50ms,100ms,200ms,slows,nxagent]\n",
                     argv[0]);
        return 2;
    }
    if (renderers.empty())
        renderers = {"llvmpipe", "softpipe"};
    if (chosen.empty())
        for (const link_kind& l : links)
            chosen.push_back(&l);

    // runs[renderer][size][link][exe][run]
    using cell_runs = std::vector<std::vector<figures>>;
    std::vector<std::vector<std::vector<cell_runs>>> all(renderers.size());
    const auto t_start = clock_type::now();
    for (std::size_t ri = 0; ri < renderers.size(); ++ri) {
        // Room for a strong drag's pointer below a 1080p window; TCP for the relay.
        xserver x(server_setup{2560, 1600, false, {"-listen", "tcp"}});
        if (!x.ok()) {
            std::fprintf(stderr, "Xvfb did not start\n");
            return 1;
        }
        all[ri].resize(std::size(sizes));
        for (std::size_t si = 0; si < std::size(sizes); ++si) {
            const auto& z = sizes[si];
            all[ri][si].resize(chosen.size(), cell_runs(exes.size()));
            if (only_w && (z.w != only_w || z.h != only_h))
                continue;
            for (std::size_t li = 0; li < chosen.size(); ++li)
                // The builds in turn, run after run, so a machine's load
                // drifting over the run weighs on all alike.
                for (int run = 0; run < runs; ++run)
                    for (std::size_t e = 0; e < exes.size(); ++e) {
                        const figures f = measure(x, exes[e], renderers[ri], *chosen[li], z.w, z.h);
                        print(exes[e], renderers[ri], *chosen[li], z.w, z.h, f);
                        all[ri][si][li][e].push_back(f);
                    }
        }
    }

    const auto soft_s = [](const figures& f) { return f.soft.to_rest.s; };
    const auto strong_s = [](const figures& f) { return f.strong.to_rest.s; };
    const std::vector<row> rows = {
        {"soft shot: release to the last change shown, s", soft_s, [](const figures& f) { return f.soft.to_rest.capped; },
         "%.2f", 1},
        {"strong shot: the same, s", strong_s, [](const figures& f) { return f.strong.to_rest.capped; }, "%.2f", 1},
        {"soft shot: bytes, MB", [](const figures& f) { return f.soft.bytes; }, {}, "%.3f", 1e6, true},
        {"strong shot: bytes, MB", [](const figures& f) { return f.strong.bytes; }, {}, "%.3f", 1e6, true},
        {"drag, default mode: last motion to the line standing, s (before the soft shot)",
         [](const figures& f) { return f.line[0].s; }, [](const figures& f) { return f.line[0].capped; }, "%.3f", 1},
        {"the same, before the strong shot, s", [](const figures& f) { return f.line[1].s; },
         [](const figures& f) { return f.line[1].capped; }, "%.3f", 1},
        {"drag, default mode: bytes a second, MB", [](const figures& f) { return f.drag_bytes; }, {}, "%.3f", 1e6, true},
        {"drag, mode 1: last motion to the line standing, s", [](const figures& f) { return f.line_mode1.s; },
         [](const figures& f) { return f.line_mode1.capped; }, "%.3f", 1},
        {"drag, mode 1: bytes a second, MB", [](const figures& f) { return f.drag_bytes_mode1; }, {}, "%.3f", 1e6, true},
        {"whole frame (an expose's): bytes, KB", [](const figures& f) { return f.frame_bytes; }, {}, "%.1f", 1e3, true},
        {"grown from 500 by 500: whole frame (an expose's), bytes, KB", [](const figures& f) { return f.grown_frame_bytes; },
         {}, "%.1f", 1e3, true},
        {"grown from 500 by 500: drag, default mode: bytes a second, MB",
         [](const figures& f) { return f.grown_drag_bytes; }, {}, "%.3f", 1e6, true},
        {"whole frame: the cover gone to the last change shown, s", [](const figures& f) { return f.frame_shown.s; },
         [](const figures& f) { return f.frame_shown.capped; }, "%.2f", 1},
        {"start: to the first picture shown, s", [](const figures& f) { return f.start_s; }, {}, "%.2f", 1},
        {"q: to the program's end, s", [](const figures& f) { return f.quit_s; }, {}, "%.3f", 1},
        {"soft shot: CPU program + X server, s", [](const figures& f) { return f.soft.program + f.soft.server; }, {},
         "%.3f", 1},
        {"strong shot: CPU program + X server, s", [](const figures& f) { return f.strong.program + f.strong.server; },
         {}, "%.3f", 1},
        {"soft shot: CPU of the program alone, s", [](const figures& f) { return f.soft.program; }, {}, "%.3f", 1},
        {"soft shot: updates a second",
         [](const figures& f) { return f.soft.updates / std::max(f.soft.to_rest.s, 1e-3); }, {}, "%.1f", 1},
        {"strong shot: updates a second",
         [](const figures& f) { return f.strong.updates / std::max(f.strong.to_rest.s, 1e-3); }, {}, "%.1f", 1},
        {"strong shot: frames a second on the server while the balls roll",
         [](const figures& f) { return f.strong.frames_a_second; }, {}, "%.1f", 1},
        {"soft shot: the same", [](const figures& f) { return f.soft.frames_a_second; }, {}, "%.1f", 1},
        {"strong shot: frames a second over the first 0.5 s from the release's frame",
         [](const figures& f) { return f.strong.start_rate(2); }, {}, "%.1f", 1},
        {"strong shot: the same over the first 1.5 s", [](const figures& f) { return f.strong.start_rate(6); }, {},
         "%.1f", 1},
        {"soft shot (after an expose): the same over the first 0.5 s", [](const figures& f) { return f.soft.start_rate(2); },
         {}, "%.1f", 1},
        {"soft shot: the same over the first 1.5 s", [](const figures& f) { return f.soft.start_rate(6); }, {}, "%.1f",
         1},
        {"soft shot: pixels the server took, M", [](const figures& f) { return f.soft.pixels; }, {}, "%.3f", 1e6},
        {"strong shot: pixels the server took, M", [](const figures& f) { return f.strong.pixels; }, {}, "%.3f", 1e6},
    };
    std::printf("\nMedians of %d run%s; builds in the order given", runs, runs > 1 ? "s" : "");
    for (const std::string& e : exes)
        std::printf(" %s", e.c_str());
    std::printf("; in brackets the median of the runs' ratios, last build to first.\n");
    for (std::size_t ri = 0; ri < renderers.size(); ++ri)
        for (std::size_t si = 0; si < std::size(sizes); ++si) {
            if (only_w && (sizes[si].w != only_w || sizes[si].h != only_h))
                continue;
            std::printf("\n%s, %dx%d\n\n| figure |", renderers[ri].c_str(), sizes[si].w, sizes[si].h);
            for (const link_kind* l : chosen)
                std::printf(" %s |", l->name);
            std::printf("\n|---|");
            for (std::size_t li = 0; li < chosen.size(); ++li)
                std::printf("---|");
            std::printf("\n");
            for (const row& r : rows) {
                std::printf("| %s |", r.what.c_str());
                for (std::size_t li = 0; li < chosen.size(); ++li)
                    std::printf(" %s |", cell(all[ri][si][li], r, *chosen[li]).c_str());
                std::printf("\n");
            }
            // The strong shot's start, each build's medians by quarter second.
            std::printf("\nstrong shot, frames a second by quarter second over the first 3 s\n\n| link | build | "
                        "frames a second |\n|---|---|---|\n");
            for (std::size_t li = 0; li < chosen.size(); ++li)
                for (std::size_t e = 0; e < exes.size(); ++e) {
                    std::vector<double> medians;
                    for (int q = 0; q < quarters; ++q) {
                        std::vector<double> v;
                        for (const figures& f : all[ri][si][li][e])
                            if (f.ok)
                                v.push_back(f.strong.by_quarter[static_cast<std::size_t>(q)]);
                        medians.push_back(median(v));
                    }
                    std::printf("| %s | %s |%s |\n", chosen[li]->name, exes[e].c_str(), quarter_text(medians).c_str());
                }
        }
    std::printf("\nthe run took %.0f s\n", seconds(clock_type::now() - t_start));
    return 0;
}
