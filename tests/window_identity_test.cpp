// Who the window says it is, as the desktop reads it: its title, its size
// and place, its class, its process and its icons, before and after its
// first map.

#include "window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;

TEST_P(Window, OpensTitledAtTheTopLeftCorner)
{
    start();
    EXPECT_EQ(app_->title(), "Rollanza");
    int x, y, w, h;
    app_->geometry(x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 500);
}

// -geometry chooses the first size and place, as in every X program, and
// the table fills whatever it chose. Pulled back down and to the right,
// the shot goes up and to the left at 45 degrees on the screen.
TEST_P(Window, GeometryOptionChoosesSizeAndPlace)
{
    start({"-geometry", "640x480+30+40"});
    int x, y, w, h;
    app_->geometry(x, y, w, h);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_NEAR(centroid(first_, white).x, 160, 1) << "the cue ball a quarter of the way across" << keep(first_, "first");
    EXPECT_NEAR(shot_degrees({400, 240}, {420, 260}), -135.0, 1.0) << "degrees on the screen" << keep(last_, "rest");
}

// On a bare server, with no window manager to add its own, the properties
// are the program's: its class, its process and its icons.
TEST_P(Window, TellsTheDesktopWhoItIs)
{
    start();
    EXPECT_EQ(app_->strings("WM_CLASS"), (std::vector<std::string>{"rollanza", "Rollanza"}));
    EXPECT_EQ(app_->cardinals("_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(app_->pid())});
    // As EWMH types them: readers that check the type drop anything else.
    EXPECT_EQ(app_->property_type("_NET_WM_PID"), "CARDINAL");
    EXPECT_EQ(app_->property_type("_NET_WM_ICON"), "CARDINAL");
    const std::vector<unsigned long> icon = app_->cardinals("_NET_WM_ICON");
    std::vector<int> sizes;
    for (size_t i = 0; i + 1 < icon.size(); i += 2 + icon[i] * icon[i + 1]) {
        ASSERT_EQ(icon[i], icon[i + 1]) << "a square icon";
        sizes.push_back(static_cast<int>(icon[i]));
        if (icon[i] != 48 || i + 2 + 48 * 48 > icon.size())
            continue;
        // The same picture as the icon theme's, opaque.
        const image theme = load_png(ROLLANZA_ICONS "/rollanza-48.png");
        ASSERT_EQ(theme.w, 48);
        long differ = 0;
        for (int p = 0; p < 48 * 48; ++p) {
            const unsigned long argb = icon[i + 2 + p];
            const rgb c{static_cast<int>(argb >> 16 & 0xff), static_cast<int>(argb >> 8 & 0xff), static_cast<int>(argb & 0xff)};
            differ += (argb >> 24) != 0xff || c != theme.at(p % 48, p / 48);
        }
        EXPECT_EQ(differ, 0) << "pixels of the 48 pixel icon unlike the theme's";
    }
    EXPECT_EQ(sizes, (std::vector<int>{48, 64, 128}));
}

// ICCCM wants a window's class before its first map, and some window
// managers read it only then: the class, the process id and the icons all
// reach the server before the window is mapped, as the server took the
// requests.
TEST_P(Window, TellsTheDesktopWhoItIsBeforeItsFirstMap)
{
    request_log log(x_->name());
    ASSERT_TRUE(log.ok()) << "the X server has no RECORD extension";
    start();
    const std::vector<request_log::request> requests = log.requests();
    const auto first_map = std::find_if(requests.begin(), requests.end(),
                                        [&](const request_log::request& r) { return r.map && r.window == app_->window(); });
    ASSERT_NE(first_map, requests.end()) << "the window's map was not seen";
    for (const char* property : {"WM_CLASS", "_NET_WM_PID", "_NET_WM_ICON"}) {
        const unsigned long atom = log.atom(property);
        EXPECT_TRUE(std::any_of(requests.begin(), first_map, [&](const request_log::request& r) {
            return !r.map && r.window == app_->window() && r.property == atom;
        })) << property << " was not set before the first map";
    }
}

} // namespace
