// Renders the table, and each mode in the middle of a drag, to PNG files in
// the folder given (docs/ from scripts/pictures.sh), with the same harness
// the window tests use.

#include "xharness.h"

#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    using namespace xh;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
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
        if (mode == 0 && !save_png(a.wait_still(), dir + "/table.png"))
            return 1;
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
