#ifndef ROLLANZA_PROGRAM_TEST_H
#define ROLLANZA_PROGRAM_TEST_H

// The fixture every test of the program's window builds on: a private X
// server, the program on it, waits for a picture with a deadline, and
// screenshots kept for a failure.

#include "picture.h"
#include "xharness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace xh {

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
