// The real program in a private X server, driven by XTest pointer and key
// events, its window read back as pixels. Every test runs on both of Mesa's
// software renderers: softpipe keeps a swapped frame in the front buffer,
// llvmpipe does not.

#include "picture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using namespace xh;
using std::chrono::milliseconds;

// A plain stretch of table in the top-left quarter, away from every ball.
const px P{100, 100}, A{180, 60}, B{60, 180}, C{170, 170};

class Window : public program_test, public testing::WithParamInterface<const char*> {
protected:
    void start(std::vector<std::string> args = {}, std::vector<std::string> env = {})
    {
        run_options o;
        o.args = std::move(args);
        o.env = std::move(env);
        o.gallium = GetParam();
        program_test::start(o);
    }

    // Drags on to release and lets go: once the cue ball has left its place
    // and come to rest, that picture is in rest.
    testing::AssertionResult release_to_rest(px release, image& rest)
    {
        drag_to(release);
        app_->release();
        const testing::AssertionResult left = shows([](const image& i) { return i.at(125, 375) != white; },
                                                    "the cue ball leave its place");
        rest = app_->wait_still(milliseconds(30000));
        return left;
    }

    // A shot to the right along the cue ball's row, clear of the red ball:
    // 6 s of rolling from side to side.
    void start_long_roll()
    {
        press_at({400, 375});
        drag_to({100, 375});
        app_->release();
    }

    // Takes a window over the program's off again and waits for the whole
    // frame the window system asks for.
    testing::AssertionResult repainted_whole()
    {
        damage_counter sent(x_->name(), app_->window());
        app_->expose();
        if (poll([&] { return sent.whole() > 0; }, std::chrono::seconds(5)))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no whole frame after the window was uncovered";
    }
};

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

TEST_P(Window, FirstPictureShowsTheTableAndFiveBalls)
{
    start();
    const px cue = to_px(-50, -50);
    EXPECT_EQ(cue.x, 125);
    EXPECT_EQ(cue.y, 375);
    EXPECT_EQ(first_.at(cue.x, cue.y), white) << keep(first_, "first");
    EXPECT_EQ(first_.at(cue.x + 23, cue.y), white) << "radius 25 pixels" << keep(first_, "first");
    EXPECT_EQ(first_.at(cue.x + 27, cue.y), green) << keep(first_, "first");
    EXPECT_EQ(first_.at(250, 250), red) << keep(first_, "first");
    EXPECT_EQ(first_.at(2, 2), green) << keep(first_, "first");
    EXPECT_EQ(blobs(first_), 5) << "three static balls, the cue ball and the red ball" << keep(first_, "first");
}

TEST_P(Window, SameStaticBallsOnEveryStart)
{
    start();
    const image one = first_;
    app_.reset();
    start();
    EXPECT_EQ(first_.diff(one), 0) << keep(one, "start1") << keep(first_, "start2");
}

TEST_P(Window, OnlyLowerCaseQQuits)
{
    start();
    for (const char* k : {"Q", "a", "space", "Escape", "1"})
        app_->key(k);
    const image after = settled();
    EXPECT_TRUE(app_->running()) << "a key other than q ended the program";
    EXPECT_EQ(after.diff(first_), 0) << keep(after, "after_keys");
    app_->key("q");
    const int status = app_->wait_exit();
    ASSERT_NE(status, -1) << "q did not end the program";
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Drawing the same line twice restores the pixels: after a drag in the
// default mode only the last line differs from the first picture.
TEST_P(Window, DragShowsOneExclusiveOrLineWithoutATrail)
{
    start();
    press_at(P);
    drag_to(A);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
    drag_to(B);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, B, xor_green) && no_line(i, P, A, xor_green); },
                      "the line to B alone"));
    drag_to(C);
    drag_to(A);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line back at A"));
    app_->move(P.x, P.y); // a zero-length line: the picture is the first one again
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(first_) <= 16; }, "the first picture restored"));

    const px H{180, 100}; // a level line shows its width in every column
    drag_to(H);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, P, H, xor_green); }, "the level line"));
    for (const int x : {120, 140, 160}) {
        int width = 0;
        for (int y = 90; y < 110; ++y)
            width += last_.at(x, y) == xor_green;
        EXPECT_EQ(width, 2) << "the line's width in pixels at x = " << x << keep(last_, "level line");
    }
}

// A whole frame the window system asks for during a drag is the table's own
// picture: the line is the exclusive-or one, drawn over frames, never one
// of the frame's.
TEST_P(Window, WholeFrameDuringADragHasNoLineOfItsOwn)
{
    start();
    press_at(P);
    drag_to(A);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
    ASSERT_TRUE(repainted_whole());
    const image after = settled();
    EXPECT_TRUE(no_line(after, P, A, white)) << keep(after, "after the whole frame");
    EXPECT_EQ(after.diff(first_), 0) << "the whole frame is the first picture" << keep(after, "after the whole frame");
}

TEST_P(Window, ReleaseShootsTowardsThePressPointAndClearsTheLine)
{
    start();
    const px cue{125, 375};
    press_at({200, 300});
    drag_to({150, 350}); // pulled back down-left: the shot goes up-right
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, {200, 300}, {150, 350}, xor_green); }, "the aiming line"));
    app_->release();
    ASSERT_TRUE(shows([&](const image& i) { const px c = centroid(i, white); return c.x > cue.x + 8 && c.y < cue.y - 8; },
                      "the cue ball moving up and to the right"));
    EXPECT_EQ(count(last_, xor_green), 0) << "the last line outlived the shot" << keep(last_, "moving");
}

// Shot to the left along the axis, 130 table units' worth (57 pixels of
// drag at 0.04 units per square pixel): 40 to the margin of the left side,
// 90 back. Resting right of where it started can only come of the bounce,
// however seldom the pictures were grabbed on the way.
TEST_P(Window, CueBallBouncesOffASideAndComesToRest)
{
    start();
    press_at({200, 375});
    image rest;
    ASSERT_TRUE(release_to_rest({257, 375}, rest));
    const centre c = centre_of(rest, white);
    // Near x = 0 (250 pixels); a bounce puts the ball back where it last
    // stood clear of the side, which costs a little of the way.
    EXPECT_GT(c.x, 200) << "it came back from the left side" << keep(rest, "rest");
    EXPECT_LT(c.x, 262) << keep(rest, "rest");
    EXPECT_NEAR(c.y, 375, 1) << keep(rest, "rest");
    EXPECT_NEAR(count(rest, white), count(first_, white), disc_tolerance) << "the ball rests whole" << keep(rest, "rest");
}

TEST_P(Window, CueBallKnocksTheRedBallOffTheCentre)
{
    start();
    press_at({200, 300});
    drag_to({150, 350});
    app_->release();
    EXPECT_TRUE(shows([](const image& i) { const px c = centroid(i, red); return c.x > 262 && c.y < 238; },
                      "the red ball knocked up and to the right"));
}

TEST_P(Window, ClickWithoutDragLeavesTheBallStill)
{
    start();
    press_at(P);
    app_->release();
    const image after = settled();
    EXPECT_EQ(after.diff(first_), 0) << keep(after, "after_click");

    // A click also stops a rolling ball, which stays drawn.
    press_at({200, 375});
    drag_to({230, 375});
    app_->release();
    ASSERT_TRUE(shows([](const image& i) { return centroid(i, white).x < 115; }, "the cue ball rolling left"));
    press_at(P);
    app_->release();
    const image stopped = settled();
    EXPECT_NEAR(count(stopped, white), count(first_, white), disc_tolerance) << keep(stopped, "stopped");
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(app_->grab().diff(stopped), 0) << "still moving after the click";
}

// Once a left press has set the line's start, a right or middle drag moves
// the line from there, but its release shoots nothing.
TEST_P(Window, OtherButtonsMoveTheLineButNeverShoot)
{
    start();
    press_at(P);
    app_->release();
    const centre cue = centre_of(first_, white);
    for (const int b : {3, 2}) {
        SCOPED_TRACE(b == 3 ? "right button" : "middle button");
        app_->move(A.x, A.y);
        app_->press(b);
        // The frame the left release asked for may come after the motion.
        EXPECT_TRUE(drag_shows(B, [](const image& i) { return has_line(i, P, B, xor_green); }, "the line from the left press"));
        app_->release(b);
        const image after = settled();
        const centre now = centre_of(after, white);
        EXPECT_EQ(now.x, cue.x) << "the cue ball moved" << keep(after, "after");
        EXPECT_EQ(now.y, cue.y);
        drag_to(P); // the next drag starts from a clean table
    }
}

// In a window that is not square the table's units are stretched
// differently across and down; the ball still leaves along the drag as
// the user sees it. A short shot comes to rest before any side.
TEST_P(Window, ShotFollowsTheDragInAWideWindow)
{
    start();
    app_->resize(800, 600);
    ASSERT_TRUE(shows([](const image& i) { return i.w == 800 && i.h == 600 && std::abs(centroid(i, white).x - 200) <= 1; }, "the wide table"));
    // Pulled back down and to the right: the shot goes up and to the left
    // at 45 degrees.
    EXPECT_NEAR(shot_degrees({500, 300}, {520, 320}), -135.0, 1.0) << "degrees on the screen" << keep(last_, "rest");
}

TEST_P(Window, LineStaysUnderThePointerAfterAResize)
{
    start();
    app_->resize(700, 400);
    ASSERT_TRUE(shows([](const image& i) { return i.w == 700 && i.h == 400 && i.at(690, 390) == green; }, "the resized table"));
    const px p{500, 300}, q{600, 150};
    press_at(p);
    // The frame that follows the resize's may come after the motion.
    EXPECT_TRUE(drag_shows(q, [&](const image& i) { return has_line(i, p, q, xor_green) && near_colour(i, q.x - 2, q.y + 1, xor_green); },
                           "the line ending under the pointer"));
}

// At rest no timer is left running: the program neither draws nor wakes.
TEST_P(Window, SleepsAtRest)
{
    start();
    press_at({200, 375});
    drag_to({230, 360});
    app_->release();
    app_->wait_still(milliseconds(30000));
    damage_counter pictures(x_->name(), app_->window());
    ASSERT_TRUE(pictures.ok());
    const double cpu = app_->cpu_seconds();
    const long wakeups = app_->wakeups();
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(pictures.count(), 0) << "pictures sent in 1.5 s at rest";
    // A timer at the screen's rate would wake it 90 times.
    EXPECT_LE(app_->wakeups() - wakeups, 10) << "wake-ups in 1.5 s at rest";
    EXPECT_LT(app_->cpu_seconds() - cpu, 0.1) << "CPU seconds used in 1.5 s at rest";
}

// A shot from rest after another one rolls on the screen like the first:
// the first roll's timer is gone and the second gets its own. In between,
// the aiming line lies on the picture at rest, so the front buffer holds
// the last frame, not the first.
TEST_P(Window, SecondShotFromRestRollsLikeTheFirst)
{
    start();
    press_at(P); // a line first, so the front buffer has been drawn into before the shot
    drag_to(A);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line before the first shot"));
    drag_to(P);
    app_->release();
    const double first = shot_degrees({200, 375}, {230, 375});
    // Straight left, whether a sub-pixel's tilt puts it just above or below.
    EXPECT_NEAR(std::remainder(first - 180.0, 360.0), 0.0, 1.0) << keep(last_, "rest1");
    const image rest = last_;
    press_at(P);
    drag_to(A);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, P, A, xor_green) && i.diff(rest) < 400; },
                      "the line on the picture at rest"));
    drag_to(P);
    app_->release();
    ASSERT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the picture at rest again"));
    EXPECT_NEAR(shot_degrees({250, 375}, {250, 405}), -90.0, 1.0) << "the second shot" << keep(last_, "rest2");
}

// Before the first left press there is no line to draw: a right or middle
// drag shows nothing.
TEST_P(Window, NoLineBeforeTheFirstLeftPress)
{
    start();
    for (const int b : {3, 2}) {
        app_->move(A.x, A.y);
        app_->press(b);
        drag_to(B);
        drag_to(C);
        app_->release(b);
    }
    const image after = settled();
    EXPECT_EQ(after.diff(first_), 0) << keep(after, "after");
}

// Pictures reach the X server at most once a screen refresh (60 Hz under
// Xvfb), while a ball rolls or a fast mouse drags. An upper bound only: a
// slow machine sends fewer.
TEST_P(Window, PicturesAtMostOnceARefresh)
{
    struct pacing_case {
        const char* name;
        const char* mode;
        bool rolling;
        bool dragging;
        int per_refresh; // pictures a refresh may send
    };
    const pacing_case cases[] = {
        {"a rolling ball", nullptr, true, false, 1},
        {"a drag at 1000 events a second", nullptr, false, true, 1},
        {"a drag at 1000 events a second in mode 1", "1", false, true, 1},
        {"a drag while a ball rolls: a frame, then the line", nullptr, true, true, 2},
        {"mode 1, a drag while a ball rolls: the line in its frame", "1", true, true, 1},
        {"mode 6, a drag at 1000 events a second", "6", false, true, 1},
    };
    for (const pacing_case& k : cases) {
        SCOPED_TRACE(k.name);
        start(k.mode ? std::vector<std::string>{k.mode} : std::vector<std::string>{});
        if (k.rolling)
            start_long_roll();
        const px centre{120, 120};
        press_at(centre);
        damage_counter pictures(x_->name(), app_->window());
        ASSERT_TRUE(pictures.ok());
        const auto t0 = std::chrono::steady_clock::now();
        int events = 0;
        do {
            if (k.dragging) {
                const double a = events * 0.05;
                drag_to({centre.x + static_cast<int>(60 * std::cos(a)), centre.y + static_cast<int>(60 * std::sin(a))});
                ++events;
            }
            std::this_thread::sleep_for(milliseconds(1));
        } while (std::chrono::steady_clock::now() - t0 < milliseconds(1000));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::this_thread::sleep_for(milliseconds(50)); // the last picture's report
        EXPECT_LE(pictures.count(), k.per_refresh * (60 * s + 1) + 6) << events << " motion events in " << s << " s";
        app_->release();
        app_.reset();
    }
}

// The last position of a burst of motion is drawn: once the pointer stops,
// the line ends under it.
TEST_P(Window, LineEndsUnderThePointerWhenItStops)
{
    for (const auto& [mode, colour] : {std::pair<const char*, rgb>{nullptr, xor_green}, {"1", white}}) {
        SCOPED_TRACE(mode ? "mode 1" : "default mode");
        start(mode ? std::vector<std::string>{mode} : std::vector<std::string>{});
        press_at(P);
        for (int i = 0; i <= 40; ++i) // a quick flick from A to B
            drag_to({A.x + (B.x - A.x) * i / 40, A.y + (B.y - A.y) * i / 40});
        const rgb c = colour;
        EXPECT_TRUE(shows([&](const image& img) { return has_line(img, P, B, c) && no_line(img, P, A, c); },
                          "the line from the press point to where the pointer stopped"));
        app_->release();
        app_.reset();
    }
}

// A shot is taken from the state of play at its release, however long the
// button was held still before it: the cue ball's first pictures after a
// release that followed a second's hold show it leaving from where it lay,
// a few pixels a frame, not where a second of rolling would have put it.
TEST_P(Window, ShotAfterAHoldLeavesFromWhereTheBallLies)
{
    start();
    press_at({200, 375});
    drag_to({230, 375}); // the line's last tick steps the table at rest
    std::this_thread::sleep_for(milliseconds(1000));
    app_->release();
    const centre from = centre_of(first_, white);
    ASSERT_TRUE(shows([&](const image& i) { return centre_of(i, white).x < from.x - 0.5; }, "the cue ball leaving",
                      milliseconds(5000)));
    const centre c = centre_of(last_, white);
    // 0.12 table units a millisecond is 5 pixels a frame; a second more would be 300.
    EXPECT_LT(from.x - c.x, 40) << "pixels from where it lay in its first picture" << keep(last_, "first moved");
}

// With the program's clock standing still no timer can fire, so what shows
// was drawn straight from the events: the first motion's line at once, and
// the shot's frame, which drops it, at once on the release.
TEST_P(Window, FirstLineAndShotFrameComeBeforeAnyTimer)
{
    const char* faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (access(faketime, R_OK) != 0)
        GTEST_SKIP() << "needs libfaketime (apt-get install libfaketime)";
    start({}, {std::string("LD_PRELOAD=") + faketime, "FAKETIME=2026-01-01 00:00:00", "FAKETIME_DONT_RESET=1"});
    press_at(P);
    drag_to(A);
    ASSERT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the first motion's line"));
    app_->release();
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(first_) == 0; }, "the shot's frame, with no line"));
}

// While the balls roll, a drag in the default mode shows one line under
// the pointer: it stays while the pointer rests, in every box the rolling
// ball is drawn in (the line lies along its row, a pixel below it), and it
// moves with the pointer, leaving nothing where it was (the lines after the
// first lie clear of the ball's way, where no box would hide it). Once the balls are still and the button goes up
// where it went down (a shot of no strength), nothing of it is left: the
// picture is the one a whole frame paints.
TEST_P(Window, LineWhileBallsRollFollowsThePointerAndLeavesNothing)
{
    start();
    start_long_roll();
    const px from{60, 401}, along{440, 401}, down{440, 450}, further{300, 480};
    press_at(from);
    drag_to(along);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, from, along, xor_green); },
                      "the line along the row while the ball rolls"));
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(milliseconds(25));
        const image g = app_->grab();
        ASSERT_TRUE(has_line(g, from, along, xor_green)) << "the resting pointer's line broke" << keep(g, "line broken");
        ASSERT_FALSE(line_share(g, from, along, white) > 0.5) << keep(g, "frame with a white line");
    }
    drag_to(down);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, from, down, xor_green) && no_line(i, from, along, xor_green); },
                      "the line moved down alone"));
    drag_to(further);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, from, further, xor_green); }, "the line moved further"));
    std::this_thread::sleep_for(milliseconds(200));
    const image moved = app_->grab();
    EXPECT_TRUE(no_line(moved, from, down, xor_green)) << "the line left where it was" << keep(moved, "moved");
    // The line is drawn over the picture the screen shows, not an older one.
    EXPECT_NEAR(count(moved, white), count(first_, white), disc_tolerance) << "one cue ball" << keep(moved, "moved");
    const image rolled = app_->wait_still(milliseconds(30000));
    drag_to(from);
    app_->release();
    const image after = settled();
    EXPECT_TRUE(repainted_whole());
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(after) == 0; }, "the whole frame equal to the picture after the release"))
        << keep(after, "after release") << keep(rolled, "rolled");
    EXPECT_EQ(count(after, xor_green), 0) << keep(after, "after release");
}

// A line along the cue ball's row while it rolls: each box the ball moves
// through draws the line after the balls, so across the ball the line shows
// in the ball's complement, black, as it does everywhere else, and never
// lies under it.
TEST_P(Window, LineOverARollingBallShowsInItsComplement)
{
    start();
    start_long_roll();
    const px from{40, 375}, along{460, 375};
    press_at(from);
    drag_to(along);
    // Where it crosses the balls the line is in their complements.
    ASSERT_TRUE(shows([&](const image& i) { return line_share(i, from, along, xor_green) > 0.6; }, "the line along the row"));
    const rgb black{0, 0, 0};
    int crossings = 0; // grabs with the whole ball on the line
    for (int k = 0; k < 60 && crossings < 5; ++k) {
        std::this_thread::sleep_for(milliseconds(20));
        const image g = app_->grab();
        long ball = 0, on_ball = 0; // the ball's columns, and black pixels in the line's rows there
        for (int x = from.x + 30; x < along.x - 30; ++x) {
            bool ball_here = false;
            for (const int y : {360, 365, 385, 390})
                ball_here = ball_here || g.at(x, y) == white;
            if (!ball_here)
                continue;
            ++ball;
            for (int y = 372; y <= 378; ++y)
                on_ball += g.at(x, y) == black;
        }
        if (ball < 25)
            continue; // the ball near an end of the line
        ++crossings;
        EXPECT_GT(on_ball, ball) << "the line across the ball, in grab " << k << keep(g, "line over the ball");
    }
    EXPECT_GE(crossings, 5) << "the ball rolled along the line too seldom";
    drag_to(from);
    app_->release();
}

// Both balls roll and bounce in a window larger than 500 by 500: the cue
// ball, shot from its place through the red ball's, knocks it on, and
// each goes round the table. Where frames are drawn as the boxes the balls
// moved through, the picture at rest must still be, to the pixel, the whole
// frame that a window taken off the table asks for.
TEST_P(Window, PictureAtRestIsTheWholeFrame)
{
    start({"-geometry", "900x700+0+0"});
    const px cue{225, 525}, red{450, 350};
    ASSERT_EQ(first_.at(cue.x, cue.y), white) << keep(first_, "first");
    ASSERT_EQ(first_.at(red.x, red.y), xh::red) << keep(first_, "first");
    press_at(red);
    drag_to(cue);
    app_->release();
    ASSERT_TRUE(shows([&](const image& i) { return i.at(red.x, red.y) != xh::red && i.at(cue.x, cue.y) != white; },
                      "both balls leave their places"));
    const image rest = app_->wait_still(milliseconds(30000));
    EXPECT_TRUE(repainted_whole());
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the whole frame equal to the picture at rest"))
        << keep(rest, "rest");
}

// Resizes while the balls roll, shrinking and growing the window under the
// frames drawn as boxes: a box past the new edge would be refused by the X
// server, which ends the program. It runs on, and what rests is what a
// whole frame paints.
TEST_P(Window, ResizesWhileBallsRoll)
{
    start();
    start_long_roll();
    const struct {
        int w, h;
    } sizes[] = {{300, 200}, {800, 700}, {1, 1}, {40, 600}, {1000, 30}, {640, 480}, {500, 500}};
    for (int i = 0; i < 70; ++i) {
        app_->resize(sizes[i % 7].w, sizes[i % 7].h);
        std::this_thread::sleep_for(milliseconds(2 + i % 5 * 4));
        ASSERT_TRUE(app_->running()) << "ended at resize " << i << ", status " << app_->wait_exit() << ":\n" << app_->output();
    }
    const image rest = app_->wait_still(milliseconds(30000));
    EXPECT_TRUE(app_->running()) << app_->output();
    EXPECT_TRUE(repainted_whole());
    EXPECT_TRUE(shows([&](const image& i) { return i.diff(rest) == 0; }, "the whole frame equal to the picture at rest"))
        << keep(rest, "rest");
}

// A window manager resizes the window again and again while the user drags,
// in the default mode and every mode that draws into the front buffer.
// Mesa's software renderers read the window there at a size they ask the
// server for; a size changed under them must neither overrun their buffer
// nor bring a refusal that ends the program. It runs on and shows the table.
TEST_P(Window, DragWhileAnotherClientResizesTheWindow)
{
    struct size {
        int w, h;
    };
    const size shrink_and_grow[] = {{300, 200}, {800, 700}, {40, 600}, {1000, 30}, {640, 480}, {500, 500}, {120, 90}};
    for (const char* mode : {"", "3", "4", "5", "6"})
        for (const bool only_grow : {false, true}) {
            SCOPED_TRACE(std::string("mode ") + (*mode ? mode : "none") + (only_grow ? ", growing" : ", shrinking and growing"));
            start(*mode ? std::vector<std::string>{mode} : std::vector<std::string>{});
            press_at(P);
            for (int i = 0; i < 60; ++i) {
                const size s = only_grow ? size{200 + 12 * i, 150 + 10 * i} : shrink_and_grow[i % 7];
                app_->resize(s.w, s.h);
                for (int m = 0; m < 3; ++m) { // the window lies at the screen's corner
                    x_->move(20 + (i * 7 + m * 13) % 160, 20 + (i * 11 + m * 29) % 160);
                    std::this_thread::sleep_for(milliseconds(1 + (i + m) % 4));
                }
                ASSERT_TRUE(app_->running()) << "ended at resize " << i << ", status " << app_->wait_exit() << ":\n"
                                             << app_->output();
            }
            app_->resize(500, 500);
            drag_to(P);
            app_->release(); // where it pressed, at the size it pressed in: no shot to wait for
            const image rest = app_->wait_still();
            EXPECT_TRUE(app_->running()) << app_->output();
            EXPECT_GT(count(rest, green), rest.w * rest.h / 2) << keep(rest, "after the resizes");
            EXPECT_EQ(app_->output(), "");
            app_.reset();
        }
}

// While only the balls move, the default mode sends the boxes they moved
// through, not the window; the numbered modes keep whole frames, since what
// they show is what whole frames do to a line in the front buffer.
TEST_P(Window, RollingFramesSendWhatMoved)
{
    struct sent_case {
        const char* mode;
        bool boxes;
    };
    for (const sent_case& k : {sent_case{nullptr, true}, sent_case{"6", false}, sent_case{"3", false}}) {
        SCOPED_TRACE(k.mode ? std::string("mode ") + k.mode : std::string("default mode"));
        std::vector<std::string> args = {"-geometry", "900x700+0+0"};
        if (k.mode)
            args.push_back(k.mode);
        start(args);
        press_at({700, 525});
        drag_to({400, 525}); // along the cue ball's row
        app_->release();
        std::this_thread::sleep_for(milliseconds(100)); // past the shot's whole frame
        damage_counter sent(x_->name(), app_->window());
        ASSERT_TRUE(sent.ok());
        std::this_thread::sleep_for(milliseconds(1000));
        const long updates = sent.count(), whole = sent.whole();
        ASSERT_GT(updates, 10) << "the ball was not drawn rolling";
        if (k.boxes) {
            EXPECT_EQ(whole, 0) << "whole frames among " << updates;
            // A ball of 90 by 70 pixels and its way in a sixtieth of a second.
            EXPECT_LE(static_cast<double>(sent.pixels()) / updates, 0.05 * sent.window_pixels());
        } else {
            EXPECT_EQ(whole, updates);
        }
        app_.reset();
    }
}

// The cue ball is drawn over the static balls: sent to rest on top of the
// one at (10.8, -44.4), it shows whole.
TEST_P(Window, CueBallLiesOverAStaticBall)
{
    start();
    // 61 table units at 0.04 units per square pixel of drag: 39 pixels.
    press_at({300, 300});
    image rest;
    ASSERT_TRUE(release_to_rest({261, 304}, rest));
    const px on = to_px(10.8f, -44.4f);
    EXPECT_EQ(rest.at(on.x, on.y), white) << keep(rest, "rest");
    EXPECT_NEAR(count(rest, white), count(first_, white), disc_tolerance) << "the cue ball whole" << keep(rest, "rest");
}

// A timer draws the rolling ball once a screen refresh: it shows moving
// from grab to grab, and then comes to rest as before.
TEST_P(Window, RollingBallIsDrawnFrameAfterFrame)
{
    start();
    start_long_roll();
    image prev = app_->grab();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(milliseconds(30));
        ASSERT_TRUE(shows([&](const image& g) { return g.diff(prev) > 0; }, "the ball move on", milliseconds(1000)))
            << "after grab " << i;
        prev = last_;
    }
    const image rest = app_->wait_still(milliseconds(30000));
    EXPECT_NEAR(count(rest, white), count(first_, white), disc_tolerance) << "the ball rests whole" << keep(rest, "rest");
}

// llvmpipe draws on the program's own thread unless the user's
// LP_NUM_THREADS says otherwise; the picture is the same to the byte.
TEST_P(Window, RendererThreadsLeaveThePictureAlone)
{
    struct run {
        image first, drag;
        long threads;
    };
    const auto picture = [&](std::vector<std::string> env) {
        start({}, std::move(env));
        press_at(P);
        drag_to(A);
        EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green); }, "the line to A"));
        const run r{first_, settled(), app_->threads()};
        app_.reset();
        return r;
    };
    const run own = picture({});
    const run threads = picture({"LP_NUM_THREADS=8"});
    if (std::string(GetParam()) == "llvmpipe") {
        EXPECT_GE(threads.threads, own.threads + 8) << "the user's LP_NUM_THREADS was not honoured";
    }
    EXPECT_EQ(own.first.diff(threads.first), 0) << keep(own.first, "own") << keep(threads.first, "threads");
    EXPECT_EQ(own.drag.diff(threads.drag), 0) << keep(own.drag, "own_drag") << keep(threads.drag, "threads_drag");
}

// What each mode shows after a drag from P through A to B.
enum class shown { xor_line, nothing, white_fan, xor_fan, white_line };

struct mode_case {
    const char* name;
    std::vector<std::string> args; // "@display" stands for the server's name
    shown expected;
};

class Mode : public Window {
protected:
    void expect_shows(shown s)
    {
        press_at(P);
        drag_to(A);
        drag_to(B);
        switch (s) {
        case shown::xor_line:
            EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, B, xor_green) && no_line(i, P, A, xor_green); },
                              "one exclusive-or line"));
            break;
        case shown::white_line:
            EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, B, white) && no_line(i, P, A, white); }, "one white line"));
            break;
        case shown::white_fan:
            EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, A, white) && has_line(i, P, B, white); }, "a white fan"));
            break;
        case shown::xor_fan:
            EXPECT_TRUE(shows([](const image& i) { return has_line(i, P, A, xor_green) && has_line(i, P, B, xor_green); },
                              "an exclusive-or fan"));
            break;
        case shown::nothing: {
            const image after = settled();
            EXPECT_EQ(after.diff(first_), 0) << "the line reached the screen" << keep(after, "drag");
            break;
        }
        }
    }
};

TEST_P(Mode, EachModeDrawsTheLineItsOwnWay)
{
    const std::pair<const char*, shown> modes[] = {
        {"1", shown::white_line}, {"2", shown::nothing}, {"3", shown::white_fan},
        {"4", shown::xor_fan},    {"6", shown::xor_line},
    };
    for (const auto& [arg, s] : modes) {
        SCOPED_TRACE(std::string("mode ") + arg);
        start({arg});
        expect_shows(s);
        app_.reset();
    }
}

// No flush: the line reaches the screen late. On Mesa's software renderers
// nothing flushes it during the drag, so none shows.
TEST_P(Mode, ModeFiveShowsNoLineDuringTheDrag)
{
    start({"5"});
    expect_shows(shown::nothing);
}

// Drawn into each frame after the balls, the line lies over them.
TEST_P(Mode, ModeOneDrawsTheLineOverTheBalls)
{
    start({"1"});
    const px p{250, 330}, q{250, 170}; // straight through the red ball
    press_at(p);
    drag_to(q);
    EXPECT_TRUE(shows([&](const image& i) { return has_line(i, p, q, white) && near_colour(i, 250, 250, white); },
                      "the white line across the red ball"));
}

// Modes 3 and 4 draw into the front buffer, mode 4 with exclusive-or; once
// the drag is over, the shot's frames are drawn as ever, in the balls' own
// colours.
TEST_P(Mode, ModesThreeAndFourLeaveTheFramesAsTheyWere)
{
    for (const char* mode : {"3", "4"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        start({mode});
        press_at(P);
        drag_to(A);
        drag_to(B);
        image rest; // a short shot straight up: 25 table units, to rest at (-50, -25)
        ASSERT_TRUE(release_to_rest({P.x, P.y + 25}, rest));
        EXPECT_EQ(rest.at(125, 312), white) << "the cue ball where it came to rest" << keep(rest, "rest");
        EXPECT_NEAR(count(rest, white), count(first_, white), disc_tolerance) << keep(rest, "rest");
        EXPECT_NEAR(count(rest, red), count(first_, red), disc_tolerance) << keep(rest, "rest");
        EXPECT_NEAR(count(rest, green), count(first_, green), 2 * disc_tolerance) << keep(rest, "rest");
        EXPECT_EQ(blobs(rest), 5) << keep(rest, "rest");
        app_.reset();
    }
}

// The shot runs to the right along the cue ball's row and stops short of
// the side, so once the ball has left its place the picture holds still: a
// shot back along the line, as through the red ball, could leave the white
// ball resting on the line's pixels.
TEST_P(Mode, ModeOneRedrawsTheLineIntoEachFrameAndDropsItOnRelease)
{
    start({"1"});
    const px p{250, 450}, q{200, 450};
    press_at(p);
    drag_to(q);
    ASSERT_TRUE(shows([&](const image& i) { return has_line(i, p, q, white); }, "the white line"));
    app_->release();
    EXPECT_TRUE(shows([&](const image& i) { return no_line(i, p, q, white) && i.at(125, 375) != white; },
                      "the ball gone from its place and no line"));
}

// Modes 3 and 4 keep every line, drawn as the motion comes: a quick flick
// through five points shows five.
TEST_P(Mode, FanModesDrawEveryMotion)
{
    for (const auto& [mode, colour] : {std::pair<const char*, rgb>{"3", white}, {"4", xor_green}}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        start({mode});
        const px fan[] = {{180, 100}, {170, 150}, {140, 180}, {100, 190}, {60, 185}};
        press_at({60, 60});
        for (const px& p : fan)
            drag_to(p);
        const rgb c = colour;
        EXPECT_TRUE(shows([&](const image& img) {
            for (const px& p : fan)
                if (!has_line(img, {60, 60}, p, c))
                    return false;
            return true;
        }, "a line to each of the five points"));
        app_->release();
        app_.reset();
    }
}

// Where whole frames are swapped while the balls roll (mode 6, the default
// technique), each refresh draws the frame first and then the line over
// it: for a refresh after each motion the screen shows its line, not only
// in the moment between a line and a frame that would paint it over.
TEST_P(Mode, LineOverWholeFramesWhileBallsRoll)
{
    start({"6"});
    start_long_roll();
    press_at(P);
    // The line shows from the refresh after a motion to the one after that;
    // drawn before its frame, it would show only for the moment between.
    int seen = 0;
    const int motions = 12;
    for (int i = 0; i < motions; ++i) {
        const px to = i % 2 ? A : B;
        drag_to(to);
        seen += app_->wait_picture([&](const image& g) { return has_line(g, P, to, xor_green); }, last_, milliseconds(150));
        std::this_thread::sleep_for(milliseconds(40));
    }
    EXPECT_GE(seen, motions / 2) << "motions whose line showed, of " << motions;
    app_->release();
}

TEST_P(Mode, ArgumentChoosesTheMode)
{
    const mode_case cases[] = {
        {"three", {"3"}, shown::white_fan},
        {"plus_four", {"+4"}, shown::xor_fan},
        {"two_abc", {"2abc"}, shown::nothing},
        {"zero_seven", {"07"}, shown::xor_line},
        {"zero", {"0"}, shown::xor_line},
        {"minus_one", {"-1"}, shown::xor_line},
        {"abc", {"abc"}, shown::xor_line},
        {"empty", {""}, shown::xor_line},
        {"none", {}, shown::xor_line},
        {"toolkit_option_first", {"-display", "@display", "3"}, shown::white_fan},
        {"geometry_first", {"-geometry", "500x500+10+10", "4"}, shown::xor_fan},
    };
    for (const mode_case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> args = k.args;
        for (std::string& a : args)
            if (a == "@display")
                a = x_->name();
        start(args);
        expect_shows(k.expected);
        app_.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, Window, testing::Values("softpipe", "llvmpipe"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });
INSTANTIATE_TEST_SUITE_P(Renderers, Mode, testing::Values("softpipe", "llvmpipe"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

} // namespace
