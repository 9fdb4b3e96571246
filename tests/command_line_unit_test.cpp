#include "command_line.h"
#include "glx_server.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct line_case {
    std::vector<const char*> args; // after the program's name
    request asked;
    const char* display;           // with DISPLAY=:0
};

TEST(CommandLine, RequestsAndTheDisplayToOpen)
{
    // An option that takes a value uses up the next argument, whatever it looks like: in
    // "-geometry -h 2" the -h is the geometry, so the request stays play. Of two requests the
    // first wins, of two displays the last.
    const line_case cases[] = {
        {{}, request::play, ":0"},
        {{"3"}, request::play, ":0"},
        {{"--help"}, request::help, ":0"},
        {{"-h"}, request::help, ":0"},
        {{"--version"}, request::version, ":0"},
        {{"4", "--version", "--help"}, request::version, ":0"},
        {{"-display", ":2", "--help"}, request::help, ":2"},
        {{"-display", "--help"}, request::play, "--help"}, // the display's name, for the toolkit
        {{"-geometry", "-h", "2"}, request::play, ":0"},
        {{"-geometry", "-display", ":5"}, request::play, ":0"}, // -display is the geometry
        {{"4", "-display", ":6"}, request::play, ":6"},           // the toolkit reads its options anywhere
        {{"-display", ":2", "-display", ":3"}, request::play, ":3"},
        {{"-display"}, request::play, ":0"}, // no name: the toolkit says so
        {{"--helpme", "-help"}, request::play, ":0"},
        {{"-geometry"}, request::play, ":0"}, // no value: the toolkit says so
        {{"3", "-display"}, request::play, ":0"},
    };
    for (const line_case& k : cases) {
        // The program's name fills argv[0], so argc is 1 for the empty row and 4 for "-display :2
        // --help".
        std::vector<const char*> argv = {"rollanza"};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        const int argc = static_cast<int>(argv.size());
        std::string line;
        for (const char* a : k.args)
            line += std::string(" ") + a;
        EXPECT_EQ(early_request(argc, argv.data()), k.asked) << line;
        // Compares characters; EXPECT_EQ on two char pointers would compare addresses.
        EXPECT_STREQ(display_name(argc, argv.data(), ":0"), k.display) << line;
    }
    // With no -display and no DISPLAY value the answer must be null, not an empty name.
    const char* none[] = {"rollanza"};
    EXPECT_EQ(display_name(1, none, nullptr), nullptr);
}

struct error_case {
    const char* toolkit; // the toolkit's message, as it formats it
    // Null and empty must both give the line about having no display to open.
    const char* display;
    // Picks between two lines for the same message: a context that could not be created suggests
    // dropping -indirect only when this is true.
    bool indirect;
    const char* line;
};

// The toolkit's errors come out as one line of the program's own.
TEST(CommandLine, ToolkitErrorsInTheProgramsWords)
{
    // A message that matches no known case, as in the last row, must come through unchanged after
    // the "rollanza: " prefix.
    const error_case cases[] = {
        {"-display parameter must be followed by display name", ":0", false, "rollanza: -display needs a value, such as :0"},
        {"-geometry parameter must be followed by window geometry settings", ":0", false,
         "rollanza: -geometry needs a value, such as 800x600+0+0"},
        {"parameters ambiguity, -direct and -indirect cannot be both specified", ":0", true,
         "rollanza: -direct and -indirect cannot both be given"},
        {"failed to open display ':7'", ":7", false, "rollanza: cannot open display ':7'"},
        {"failed to open display ''", nullptr, false,
         "rollanza: no display to open: DISPLAY is not set and no -display was given"},
        {"failed to open display ''", "", false,
         "rollanza: no display to open: DISPLAY is not set and no -display was given"},
        {"OpenGL GLX extension not supported by display ':5'", ":5", false,
         "rollanza: display ':5' has no OpenGL (GLX) support"},
        {"Unable to create OpenGL 1.0 context (flags 0, profile 0)", ":5", true,
         "rollanza: display ':5' refused an indirect OpenGL context, as most X servers do; try without -indirect"},
        {"Unable to create OpenGL 1.0 context (flags 0, profile 0)", ":5", false,
         "rollanza: display ':5' could not create an OpenGL context"},
        {"FBConfig with necessary capabilities not found", ":5", false,
         "rollanza: display ':5' offers no double-buffered RGB OpenGL visual"},
        {"Unable to force direct context rendering for window 'Rollanza'", ":5", false,
         "rollanza: display ':5' cannot render OpenGL directly; try without -direct"},
        {"something new", ":5", false, "rollanza: something new"},
    };
    for (const error_case& k : cases)
        EXPECT_EQ(toolkit_error_line(k.toolkit, k.display, k.indirect), k.line) << k.toolkit;
    const char* indirect[] = {"rollanza", "-indirect", "2"};
    // Here -indirect is the value of -geometry, so it must not count as the option.
    const char* geometry_value[] = {"rollanza", "-geometry", "-indirect"};
    EXPECT_TRUE(asks_indirect(3, indirect));
    EXPECT_FALSE(asks_indirect(3, geometry_value));
}

// A server that refused the context as the toolkit made it, named with
// its GLX where it answered; and which servers' GLX Mesa can render on
// directly: from 1.3, or below with GLX_SGIX_pbuffer's question about the
// drawable, which Mesa asks as a direct context is made current.
TEST(CommandLine, RefusedContextAndTheServersGlx)
{
    EXPECT_EQ(refused_context_line(":5", 1, 2), "rollanza: display ':5' refused an OpenGL context (GLX 1.2)");
    EXPECT_EQ(refused_context_line(":5", 0, 0), "rollanza: display ':5' refused an OpenGL context");
    const struct {
        glx_version v;
        const char* extensions;
        bool direct;
    } cases[] = {
        {{1, 4}, "", true},
        {{1, 3}, nullptr, true},
        {{1, 2}, "GLX_SGIX_fbconfig GLX_SGI_make_current_read", false},
        {{1, 2}, "GLX_SGIX_fbconfig GLX_SGIX_pbuffer", true},
        {{1, 2}, "GLX_SGIX_pbuffers", false},
        {{0, 0}, "", true}, // not asked: left to Mesa
    };
    for (const auto& k : cases)
        EXPECT_EQ(renders_directly(k.v, k.extensions), k.direct) << k.v.major << "." << k.v.minor << " " << (k.extensions ? k.extensions : "");
}

} // namespace
