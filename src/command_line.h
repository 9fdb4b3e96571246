#ifndef ROLLANZA_COMMAND_LINE_H
#define ROLLANZA_COMMAND_LINE_H

// What the command line asks for before any window: usage, the version, or
// the game; and which display the game will open. No X, no GL.

#include <cstdlib>
#include <cstring>

enum class request { play, help, version };

namespace detail {
// The toolkit's options that take a value: that value is never a request.
inline bool takes_value(const char* arg) { return std::strcmp(arg, "-display") == 0 || std::strcmp(arg, "-geometry") == 0; }
} // namespace detail

// The first -h, --help or --version among the arguments; play when there is none.
inline request early_request(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (detail::takes_value(argv[i])) {
            ++i;
            continue;
        }
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return request::help;
        if (std::strcmp(argv[i], "--version") == 0)
            return request::version;
    }
    return request::play;
}

// The display the toolkit will open: the value of the last -display, as the
// toolkit reads it, or else DISPLAY; null or empty when neither names one.
inline const char* display_name(int argc, const char* const* argv, const char* env_display)
{
    const char* name = env_display;
    for (int i = 1; i + 1 < argc; ++i)
        if (detail::takes_value(argv[i])) {
            if (std::strcmp(argv[i], "-display") == 0)
                name = argv[i + 1];
            ++i;
        }
    return name;
}

inline const char* usage_text()
{
    return "Usage: rollanza [toolkit options] [mode]\n"
           "A small pool table: press the left button on the table, drag back and\n"
           "release to shoot the white cue ball towards where you pressed.\n"
           "\n"
           "Modes, the ways of drawing the aiming line:\n"
           "  (none)  exclusive-or into the front buffer, the previous line erased\n"
           "  1       into each frame: every motion redraws the scene\n"
           "  2       into the back buffer, which the next frame clears: no line shows\n"
           "  3       into the front buffer, nothing erased: a fan of lines\n"
           "  4       exclusive-or, the new line only: a fan where even overlaps cancel\n"
           "  5       as the default, without the flush: the line shows late\n"
           "  6       the default, flushing before the copy operation is restored\n"
           "\n"
           "Controls:\n"
           "  left press, drag, release   aim and shoot; the longer the drag, the faster\n"
           "  right or middle drag        moves the line from the last left press\n"
           "  q                           quits\n"
           "\n"
           "Options:\n"
           "  -display NAME   the X display to open (default: $DISPLAY)\n"
           "  -h, --help      this text\n"
           "  --version       the program's name and version\n"
           "\n"
           "The manual page: man 6 rollanza\n";
}

#endif
