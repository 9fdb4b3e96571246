#include "program_test.h"

#include <cmath>

namespace xh {

std::string program_test::keep(const image& img, const std::string& label) const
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

testing::AssertionResult program_test::shows(const std::function<bool(const image&)>& pred, const std::string& what,
                                             std::chrono::milliseconds deadline)
{
    if (app_->wait_picture(pred, last_, deadline))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "never saw " << what << keep(last_, what) << keep(first_, "first");
}

double program_test::shot_degrees(px press, px release)
{
    before_picture();
    const centre from = centre_of(settled(), white);
    press_at(press);
    drag_to(release);
    before_release(press, release);
    app_->release();
    before_picture();
    const auto moved = [&](const image& i) {
        const centre c = centre_of(i, white);
        return std::hypot(c.x - from.x, c.y - from.y) > 20;
    };
    EXPECT_TRUE(shows(moved, "the cue ball moving"));
    last_ = app_->wait_still(std::chrono::seconds(20));
    const centre to = centre_of(last_, white);
    return std::atan2(to.y - from.y, to.x - from.x) * 180 / 3.14159265358979;
}

testing::AssertionResult program_test::drag_shows(px p, const std::function<bool(const image&)>& pred,
                                                  const std::string& what)
{
    // Once a frame has dropped the line, the next motion's exclusive-or
    // draws the old line as a stray that stays until the next frame: at p
    // it would cancel a stray to p, so the pointer also goes further off.
    for (int i = 0; i < 20; ++i) {
        drag_to({p.x, p.y + (i % 2) * 40});
        if (app_->wait_picture(pred, last_, std::chrono::milliseconds(500)))
            return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "never saw " << what << keep(last_, what) << keep(first_, "first");
}

} // namespace xh
