// What no picture shows, counted in the program by the preloaded library:
// the cut of its discs into triangles, the renderer's own, in whole frames
// and in boxes; and the cut of a rolling ball's boxes, as each renderer
// and each way out prices a box.

#include "window_fixture.h"

#include "damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace xh;

// A disc's triangles, as the renderer fills it without holes: on llvmpipe,
// which decides pixels by the edges' exact equations, two large triangles
// and 69 caps at the rim, none with a level side; elsewhere the 36
// trapezoids between levels of its outline, two triangles each, every one
// with a level side. A whole frame draws the five discs in one draw, over
// a clear; a box draws the table's rectangle (two level triangles) or the
// old disc in the table's colour, and the triangles of the discs that
// reach its rows.
TEST_P(Window, DiscsAreCutAsTheRendererFillsThem)
{
    const bool caps = std::string(GetParam()) == "llvmpipe";
    const long per_disc = caps ? 71 : 72;
    counts_file counts;
    ASSERT_TRUE(counts.ok());
    start({}, counted(counts));
    start_long_roll();
    ASSERT_TRUE(shows([](const image& i) { return i.at(125, 375) != white; }, "the cue ball leave its place"));
    EXPECT_TRUE(repainted_whole()); // a whole frame while it rolls
    at_rest();
    const interposed_counts& c = *counts;
    ASSERT_GE(c.whole_draws, 2) << "the first frame and the expose's";
    EXPECT_EQ(c.whole_level + c.whole_slanted, 5 * per_disc * c.whole_draws)
        << "triangles in " << c.whole_draws << " whole frames";
    EXPECT_EQ(caps ? c.whole_level : c.whole_slanted, 0) << "whole frames' triangles with" << (caps ? "" : "out")
                                                         << " a level side";
    ASSERT_GT(c.box_draws, 20) << "boxes drawn while the ball rolled";
    if (caps) {
        EXPECT_GT(c.box_slanted, c.box_level) << "the caps' triangles in boxes";
    } else {
        EXPECT_EQ(c.box_slanted, 0) << "boxes' triangles without a level side";
        EXPECT_GT(c.box_level, 2 * c.box_draws) << "the trapezoids' triangles in boxes";
    }
}

// A soft shot at 1080p along the cue ball's row, where only it moves, a
// few table units a frame. A box drawn costs the renderer a draw besides
// its pixels: softpipe's pixels are dear, and it draws a ball's bands;
// llvmpipe's are cheap, and it paints the ball's box whole. A box put
// through shared memory costs the server a request, weighed as 96 pixels:
// it sends the ball's bands, no more of them than bands at that price take
// (at 32, the price over the connection, they would be half as many again).
// Over the connection each box is filled as rectangles of one colour and
// costs its edges: the ball's moved box goes whole.
TEST_P(Window, BoxesAreCutAsEachRendererAndEachWayOutPricesThem)
{
    const int w = 1920, h = 1080;
    const bool softpipe = std::string(GetParam()) == "softpipe";
    // The most bands at 96 a request, and the fewest at 32, a ball on the
    // cue ball's row takes for any move of less than its radius.
    int most_at_96 = 0, fewest_at_32 = 1 << 20;
    for (float x = -90.f; x <= 10.f; x += 5.f)
        for (float d = 0.05f; d < 10.f; d *= 1.25f) {
            pixel_box out[128];
            const point2 was(x, -50.f), now(x + d, -50.f);
            most_at_96 = std::max(most_at_96, sent_boxes(was, now, 10.f, w, h, 96, out, 128));
            fewest_at_32 = std::min(fewest_at_32, sent_boxes(was, now, 10.f, w, h, 32, out, 128));
        }
    ASSERT_LT(most_at_96, fewest_at_32);
    struct way {
        const char* name;
        bool tcp;
        double fewest_sent, most_sent; // boxes sent a frame
    };
    const way ways[] = {
        {"through shared memory", false, 2.0, most_at_96 + 0.5},
        {"over TCP, filled", true, 0.5, 1.5},
    };
    for (const way& k : ways) {
        SCOPED_TRACE(k.name);
        if (k.tcp)
            serve_over_tcp(w, h);
        else
            x_ = std::make_unique<xserver>(w, h);
        counts_file counts;
        ASSERT_TRUE(counts.ok());
        start({"-geometry", std::to_string(w) + "x" + std::to_string(h) + "+0+0"},
              counted(counts, k.tcp ? std::vector<std::string>{over_tcp()} : std::vector<std::string>{}));
        const px cue{w / 4, h * 3 / 4};
        press_at({cue.x - 100, cue.y}); // towards the left side, and back along the row
        drag_to({cue.x - 70, cue.y});
        drag_to({cue.x - 40, cue.y});
        ASSERT_TRUE(shows([&](const image& i) { return i.diff(first_) > 0; }, "the line"));
        app_->wait_still();
        // From the release on: the first frame, whole, is read back too
        // over the connection.
        const long frames0 = counts->box_frames, draws0 = counts->box_draws, reads0 = counts->reads;
        app_->release();
        ASSERT_TRUE(shows([&](const image& i) { return i.at(cue.x, cue.y) != white; }, "the cue ball leave"));
        at_rest();
        const long frames = counts->box_frames - frames0;
        ASSERT_GT(frames, 20) << "frames of the rolling ball drawn as boxes";
        const double drawn = static_cast<double>(counts->box_draws - draws0) / static_cast<double>(frames);
        const double sent = static_cast<double>(counts->reads - reads0) / static_cast<double>(frames);
        if (softpipe) {
            EXPECT_GT(drawn, 2.0) << "boxes drawn a frame: softpipe draws the ball's bands";
        } else {
            EXPECT_LT(drawn, 1.5) << "boxes drawn a frame: llvmpipe paints the ball's box whole";
        }
        EXPECT_GT(sent, k.fewest_sent) << "boxes sent a frame, in " << frames << " frames";
        EXPECT_LT(sent, k.most_sent) << "boxes sent a frame, in " << frames << " frames";
        app_.reset();
    }
}

} // namespace
