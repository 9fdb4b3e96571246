#include "command_line.h"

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
        {{"-display", ":2", "-display", ":3"}, request::play, ":3"},
        {{"-display"}, request::play, ":0"}, // no name: the toolkit says so
        {{"--helpme", "-help"}, request::play, ":0"},
    };
    for (const line_case& k : cases) {
        std::vector<const char*> argv = {"rollanza"};
        argv.insert(argv.end(), k.args.begin(), k.args.end());
        const int argc = static_cast<int>(argv.size());
        std::string line;
        for (const char* a : k.args)
            line += std::string(" ") + a;
        EXPECT_EQ(early_request(argc, argv.data()), k.asked) << line;
        EXPECT_STREQ(display_name(argc, argv.data(), ":0"), k.display) << line;
    }
    const char* none[] = {"rollanza"};
    EXPECT_EQ(display_name(1, none, nullptr), nullptr);
}

} // namespace
