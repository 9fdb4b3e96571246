// Renders the table, and each mode in the middle of a drag, to PNG files in
// the folder given (docs/ from scripts/pictures.sh), with the same harness
// the window tests use; and the program's icons, the table scaled down, to
// a second folder (data/icons/).

#include "animation.h"
#include "xharness.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {
// Each pixel of the result the mean of the pixels it covers, so the small
// icons keep the discs round and smooth.
xh::image scaled(const xh::image& from, int size)
{
    xh::image to;
    to.w = to.h = size;
    to.px.resize(static_cast<size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int x0 = x * from.w / size, x1 = (x + 1) * from.w / size;
            const int y0 = y * from.h / size, y1 = (y + 1) * from.h / size;
            long sum[3] = {};
            for (int v = y0; v < y1; ++v)
                for (int u = x0; u < x1; ++u) {
                    const xh::rgb c = from.at(u, v);
                    sum[0] += c.r;
                    sum[1] += c.g;
                    sum[2] += c.b;
                }
            const long n = static_cast<long>(x1 - x0) * (y1 - y0);
            for (int k = 0; k < 3; ++k)
                to.px[(static_cast<size_t>(y) * size + x) * 3 + k] = static_cast<std::uint8_t>((sum[k] + n / 2) / n);
        }
    return to;
}
// The program's whole point, as a user sees it: a drag back from beside the
// cue ball with its line, then the shot, which knocks the red ball, rolling
// to rest. Pictures are grabbed from the window 30 times a second, each
// kept for as long as it showed.
bool record_shot(const std::string& file)
{
    using namespace xh;
    using clock = std::chrono::steady_clock;
    xserver x;
    run_options o;
    o.gallium = "softpipe";
    app a(x, program_path(), o);
    if (!x.ok() || !a.wait_window())
        return false;
    std::vector<animation_frame> frames;
    auto last = clock::now();
    const auto film = [&] {
        std::this_thread::sleep_until(last + std::chrono::milliseconds(33));
        const auto now = clock::now();
        if (!frames.empty())
            frames.back().ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
        frames.push_back({a.grab(), 33});
        last = now;
    };
    a.wait_still();
    for (int i = 0; i < 15; ++i) // the table, still
        film();
    const int press[2] = {200, 300}, back[2] = {95, 405};
    a.move(press[0], press[1]);
    a.press();
    for (int i = 1; i <= 30; ++i) {
        const double t = i / 30.0, ease = t * t * (3 - 2 * t);
        a.move(press[0] + static_cast<int>((back[0] - press[0]) * ease), press[1] + static_cast<int>((back[1] - press[1]) * ease));
        film();
    }
    for (int i = 0; i < 10; ++i) // aimed, held
        film();
    a.release();
    int still = 0;
    for (int i = 0; i < 400 && still < 30; ++i) {
        film();
        still = frames.size() > 1 && frames.back().picture == frames[frames.size() - 2].picture ? still + 1 : 0;
    }
    frames.back().ms = 1000; // at rest, before it starts again
    return save_apng(frames, file);
}
} // namespace

int main(int argc, char** argv)
{
    using namespace xh;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <pictures folder> <icons folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1], icons = argv[2];
    if (!record_shot(dir + "/shot.png"))
        return 1;
    std::printf("%s\n", (dir + "/shot.png").c_str());
    // A drag from beside the cue ball, swinging round so that the modes
    // which keep their old lines show a fan.
    const int path[][2] = {{230, 300}, {245, 330}, {250, 360}, {245, 390}, {230, 420}, {210, 445}};
    for (int mode = 0; mode <= 6; ++mode) {
        xserver x;
        run_options o;
        o.gallium = "softpipe";
        if (mode)
            o.args = {std::to_string(mode)};
        app a(x, program_path(), o);
        if (!x.ok() || !a.wait_window()) {
            std::fprintf(stderr, "no window for mode %d\n", mode);
            return 1;
        }
        if (mode == 0) {
            const image table = a.wait_still();
            if (!save_png(table, dir + "/table.png"))
                return 1;
            for (const int size : {48, 64, 128}) {
                const std::string icon = icons + "/rollanza-" + std::to_string(size) + ".png";
                if (!save_png(scaled(table, size), icon))
                    return 1;
                std::printf("%s\n", icon.c_str());
            }
        }
        a.move(160, 340);
        a.press();
        for (const auto& p : path) {
            a.move(p[0], p[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        const std::string file = dir + "/mode" + std::to_string(mode) + ".png";
        if (!save_png(a.wait_still(), file))
            return 1;
        std::printf("%s\n", file.c_str());
        a.release();
    }
    return 0;
}
