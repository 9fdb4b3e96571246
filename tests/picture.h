#ifndef ROLLANZA_PICTURE_H
#define ROLLANZA_PICTURE_H

// What the window tests look for in a grabbed picture, and the fixture they
// share: a private X server, the program on it, screenshots kept for a
// failure.

#include "xharness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xh {

const rgb green{0, 178, 0};
const rgb white{255, 255, 255};
const rgb red{255, 0, 0};
const rgb xor_green{255, 77, 255}; // white exclusive-or the table

struct px {
    int x, y;
};

// Window pixel of a table point; the table spans -100 to 100 over 500 pixels.
inline px to_px(float x, float y)
{
    return {static_cast<int>(std::lround((x + 100) * 2.5f)), static_cast<int>(std::lround((100 - y) * 2.5f))};
}

// Whether c shows within a pixel of (x, y): lines two pixels wide fall on
// either side of the ideal one.
inline bool near_colour(const image& img, int x, int y, const rgb& c)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (img.at(x + dx, y + dy) == c)
                return true;
    return false;
}

// Share of 21 points along the middle of the segment a to b where c shows.
inline double line_share(const image& img, px a, px b, const rgb& c)
{
    int hits = 0;
    for (int i = 0; i <= 20; ++i) {
        const double t = 0.15 + 0.7 * i / 20.0;
        hits += near_colour(img, static_cast<int>(std::lround(a.x + t * (b.x - a.x))),
                            static_cast<int>(std::lround(a.y + t * (b.y - a.y))), c);
    }
    return hits / 21.0;
}
inline bool has_line(const image& img, px a, px b, const rgb& c) { return line_share(img, a, b, c) > 0.9; }
inline bool no_line(const image& img, px a, px b, const rgb& c) { return line_share(img, a, b, c) == 0; }

inline long count(const image& img, const rgb& c)
{
    long n = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            n += img.at(x, y) == c;
    return n;
}

struct centre {
    double x = -1, y = -1;
};

// Centre of the pixels of colour c, or (-1, -1) when there are none.
inline centre centre_of(const image& img, const rgb& c)
{
    double sx = 0, sy = 0;
    long n = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            if (img.at(x, y) == c) {
                sx += x;
                sy += y;
                ++n;
            }
    return n ? centre{sx / n, sy / n} : centre{};
}
inline px centroid(const image& img, const rgb& c)
{
    const centre m = centre_of(img, c);
    return {static_cast<int>(m.x), static_cast<int>(m.y)};
}

// Connected areas of colour other than the table's.
int blobs(const image& img);

// Pixels a disc of radius 25 gains or loses between sub-pixel positions.
const long disc_tolerance = 60;

// The program on a private X server, with what a test needs to drive it
// and to say what it saw.
class program_test : public testing::Test {
protected:
    void SetUp() override
    {
        x_ = std::make_unique<xserver>();
        ASSERT_TRUE(x_->ok()) << "Xvfb did not start";
    }

    // Starts the program and waits for its first still picture.
    void start(run_options o)
    {
        for (int b = 1; b <= 3; ++b) // a program killed mid-drag leaves its button held
            x_->button(b, false);
        app_ = std::make_unique<app>(*x_, program_path(), o);
        ASSERT_TRUE(app_->wait_window()) << "no painted window titled Rollanza";
        first_ = app_->wait_still();
    }

    // Saves img beside the test binaries and names it, for failure messages.
    std::string keep(const image& img, const std::string& label) const;

    // Polls until pred holds for the picture; the message names the picture kept.
    testing::AssertionResult shows(const std::function<bool(const image&)>& pred, const std::string& what,
                                   std::chrono::milliseconds deadline = std::chrono::seconds(10));

    void drag_to(px p) { app_->move(p.x, p.y); }
    // Drags to p, and off it and back, until pred holds: a frame that comes
    // after a motion, as one a resize or a release asked for can, replaces
    // its line, and only a later motion draws it again.
    testing::AssertionResult drag_shows(px p, const std::function<bool(const image&)>& pred, const std::string& what);
    void press_at(px p)
    {
        app_->move(p.x, p.y);
        app_->press();
    }

    // Shoots the cue ball from rest, pressing at press and releasing at
    // release, and gives the direction it went on the screen, from where it
    // stood to where it came to rest, in degrees with y counted down; the
    // picture at rest is left in last_.
    double shot_degrees(px press, px release);
    // What shot_degrees does before it lets go of the button, and before it
    // reads each picture: nothing, but where a compositor needs it.
    virtual void before_release(px /*press*/, px /*release*/) {}
    virtual void before_picture() {}

    // For checks that nothing shows: the events sent have had time to draw
    // once two grabs some time apart agree.
    image settled() { return app_->wait_still(); }

    std::unique_ptr<xserver> x_;
    std::unique_ptr<app> app_;
    image first_, last_;
};

} // namespace xh

#endif
