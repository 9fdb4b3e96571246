#ifndef ROLLANZA_COMMAND_LINE_H
#define ROLLANZA_COMMAND_LINE_H

// What the command line asks for before any window: usage, the version, or
// the game; which display the game will open; and the toolkit's complaints
// about either, in the program's words. No X, no GL.

#include <cstdlib>
#include <cstring>
#include <string>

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

// The toolkit's error message, as it formatted it, said again as one line
// of the program's own that names what is missing and the likely cause.
// display is display_name's answer; indirect whether -indirect was given.
inline std::string toolkit_error_line(const std::string& message, const char* display, bool indirect)
{
    const auto says = [&](const char* text) { return message.find(text) != std::string::npos; };
    const std::string named = std::string("display '") + (display ? display : "") + "'";
    if (says("-display parameter"))
        return "rollanza: -display needs a value, such as :0";
    if (says("-geometry parameter"))
        return "rollanza: -geometry needs a value, such as 800x600+0+0";
    if (says("-direct and -indirect"))
        return "rollanza: -direct and -indirect cannot both be given";
    if (says("failed to open display"))
        return display && *display ? "rollanza: cannot open " + named
                                   : "rollanza: no display to open: DISPLAY is not set and no -display was given";
    if (says("GLX extension not supported"))
        return "rollanza: " + named + " has no OpenGL (GLX) support";
    if (says("FBConfig") || says("visualInfo"))
        return "rollanza: " + named + " offers no double-buffered RGB OpenGL visual";
    if (says("force direct context"))
        return "rollanza: " + named + " cannot render OpenGL directly; try without -direct";
    if (says("Unable to create OpenGL"))
        return indirect ? "rollanza: " + named + " refused an indirect OpenGL context, as most X servers do; try without -indirect"
                        : "rollanza: " + named + " could not create an OpenGL context";
    return "rollanza: " + message;
}

// The server refused the window or its context as the toolkit made them,
// as one whose GLX cannot serve Mesa's libGL does; the version is its
// GLX's, where it answered (0.0 where not).
inline std::string refused_context_line(const char* display, int glx_major, int glx_minor)
{
    std::string line = std::string("rollanza: display '") + (display ? display : "") + "' refused an OpenGL context";
    if (glx_major > 0)
        line += " (GLX " + std::to_string(glx_major) + "." + std::to_string(glx_minor) + ")";
    return line;
}

// Whether the arguments ask the toolkit for an indirect context.
inline bool asks_indirect(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (detail::takes_value(argv[i]))
            ++i;
        else if (std::strcmp(argv[i], "-indirect") == 0)
            return true;
    }
    return false;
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
           "  -h, --help           this text\n"
           "  --version            the program's name and version\n"
           "\n"
           "The toolkit's options, before the mode:\n"
           "  -display NAME        the X display to open (default: $DISPLAY)\n"
           "  -geometry WxH+X+Y    the window's first size and place (500x500+0+0)\n"
           "  -iconic              start as an icon\n"
           "  -direct              insist on direct rendering\n"
           "  -indirect            insist on rendering through the X server\n"
           "  -sync                talk to the X server synchronously, to debug\n"
           "  -gldebug             report OpenGL errors after each frame\n"
           "\n"
           "The manual page: man 6 rollanza\n";
}

#endif
