// The real program in a private X server, driven by XTest pointer and key
// events, its window read back as pixels. Every test runs on both of Mesa's
// software renderers: softpipe keeps a swapped frame in the front buffer,
// llvmpipe does not.

#include "xharness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <memory>
#include <thread>

namespace {

using namespace xh;
using std::chrono::milliseconds;

const rgb green{0, 178, 0};
const rgb white{255, 255, 255};
const rgb red{255, 0, 0};
const rgb xor_green{255, 77, 255}; // white exclusive-or the table

struct px {
    int x, y;
};

// Window pixel of a table point; the table spans -100 to 100 over 500 pixels.
px to_px(float x, float y) { return {static_cast<int>(std::lround((x + 100) * 2.5f)), static_cast<int>(std::lround((100 - y) * 2.5f))}; }

// Whether c shows within a pixel of (x, y): lines two pixels wide fall on
// either side of the ideal one.
bool near_colour(const image& img, int x, int y, const rgb& c)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (img.at(x + dx, y + dy) == c)
                return true;
    return false;
}

// Share of 21 points along the middle of the segment a to b where c shows.
double line_share(const image& img, px a, px b, const rgb& c)
{
    int hits = 0;
    for (int i = 0; i <= 20; ++i) {
        const double t = 0.15 + 0.7 * i / 20.0;
        hits += near_colour(img, static_cast<int>(std::lround(a.x + t * (b.x - a.x))),
                            static_cast<int>(std::lround(a.y + t * (b.y - a.y))), c);
    }
    return hits / 21.0;
}
bool has_line(const image& img, px a, px b, const rgb& c) { return line_share(img, a, b, c) > 0.9; }
bool no_line(const image& img, px a, px b, const rgb& c) { return line_share(img, a, b, c) == 0; }

long count(const image& img, const rgb& c)
{
    long n = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            n += img.at(x, y) == c;
    return n;
}

// Centre of the pixels of colour c, or (-1, -1) when there are none.
px centroid(const image& img, const rgb& c)
{
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (img.at(x, y) == c) {
                sx += x;
                sy += y;
                ++n;
            }
    return n ? px{static_cast<int>(sx / n), static_cast<int>(sy / n)} : px{-1, -1};
}

// Connected areas of colour other than the table's.
int blobs(const image& img)
{
    std::vector<char> seen(static_cast<size_t>(img.w) * img.h, 0);
    int n = 0;
    std::vector<px> stack;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            if (seen[y * img.w + x] || img.at(x, y) == green)
                continue;
            ++n;
            stack.push_back({x, y});
            seen[y * img.w + x] = 1;
            while (!stack.empty()) {
                const px p = stack.back();
                stack.pop_back();
                for (const px d : {px{1, 0}, px{-1, 0}, px{0, 1}, px{0, -1}}) {
                    const int qx = p.x + d.x, qy = p.y + d.y;
                    if (qx < 0 || qy < 0 || qx >= img.w || qy >= img.h || seen[qy * img.w + qx] || img.at(qx, qy) == green)
                        continue;
                    seen[qy * img.w + qx] = 1;
                    stack.push_back({qx, qy});
                }
            }
        }
    return n;
}

// Pixels a disc of radius 25 gains or loses between sub-pixel positions.
const long disc_tolerance = 60;

// A plain stretch of table in the top-left quarter, away from every ball.
const px P{100, 100}, A{180, 60}, B{60, 180}, C{170, 170};

class Window : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        x_ = std::make_unique<xserver>();
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
    }

    void start(std::vector<std::string> args = {})
    {
        for (int b = 1; b <= 3; ++b) // a program killed mid-drag leaves its button held
            x_->button(b, false);
        run_options o;
        o.args = std::move(args);
        o.gallium = GetParam();
        app_ = std::make_unique<app>(*x_, program_path(), o);
        ASSERT_TRUE(app_->wait_window()) << "no painted window titled Rollanza";
        first_ = app_->wait_still();
    }

    // Saves img beside the test binaries and names it, for failure messages.
    std::string keep(const image& img, const std::string& label) const
    {
        const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(t->test_suite_name()) + "." + t->name() + "." + label + ".png";
        for (char& c : name)
            if (c == '/')
                c = '_';
        const std::string path = artifact_dir() + "/" + name;
        save_png(img, path);
        return " [screenshot " + path + "]";
    }

    // Polls until pred holds for the picture; the message names the picture kept.
    ::testing::AssertionResult shows(const std::function<bool(const image&)>& pred, const std::string& what,
                                     milliseconds deadline = milliseconds(10000))
    {
        if (app_->wait_picture(pred, last_, deadline))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never saw " << what << keep(last_, what) << keep(first_, "first");
    }

    void drag_to(px p) { app_->move(p.x, p.y); }
    void press_at(px p)
    {
        app_->move(p.x, p.y);
        app_->press();
    }

    // For checks that nothing shows: the events sent have had time to draw
    // once two grabs some time apart agree.
    image settled() { return app_->wait_still(); }

    std::unique_ptr<xserver> x_;
    std::unique_ptr<app> app_;
    image first_, last_;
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

TEST_P(Window, CueBallBouncesOffASideAndComesToRest)
{
    start();
    // Straight along the x axis, to the left: drawn moving all the same.
    press_at({200, 375});
    drag_to({300, 375});
    app_->release();
    int min_x = 125;
    ASSERT_TRUE(shows([&](const image& i) {
        const px c = centroid(i, white);
        min_x = std::min(min_x, c.x);
        return c.x > min_x + 30;
    }, "the cue ball coming back from the left side"));
    EXPECT_LT(min_x, 40) << "it went as far as the side";
    const image rest = app_->wait_still(milliseconds(30000));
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

TEST_P(Window, LineStaysUnderThePointerAfterAResize)
{
    start();
    app_->resize(700, 400);
    ASSERT_TRUE(shows([](const image& i) { return i.w == 700 && i.h == 400 && i.at(690, 390) == green; }, "the resized table"));
    const px p{500, 300}, q{600, 150};
    press_at(p);
    drag_to(q);
    EXPECT_TRUE(shows([&](const image& i) { return has_line(i, p, q, xor_green) && near_colour(i, q.x - 2, q.y + 1, xor_green); },
                      "the line ending under the pointer"));
}

TEST_P(Window, BurnsNoCpuAtRest)
{
    start();
    press_at({200, 375});
    drag_to({230, 360});
    app_->release();
    app_->wait_still(milliseconds(30000));
    const double before = app_->cpu_seconds();
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_LT(app_->cpu_seconds() - before, 0.1) << "CPU seconds used in 1.5 s at rest";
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
// nothing flushes it during the drag, so at most a single line shows.
TEST_P(Mode, ModeFiveShowsAtMostOneLine)
{
    start({"5"});
    press_at(P);
    drag_to(A);
    drag_to(B);
    const image after = settled();
    EXPECT_TRUE(after.diff(first_) == 0 || (has_line(after, P, B, xor_green) && no_line(after, P, A, xor_green)))
        << keep(after, "drag");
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
