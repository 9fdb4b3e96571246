#ifndef ROLLANZA_ANIMATION_H
#define ROLLANZA_ANIMATION_H

// An animated PNG of pictures grabbed from the window: each frame kept for
// the time it showed, repeated pictures merged, each frame after the first
// only the box that changed, drawn over the one before. Browsers show it
// inline and keep its delays to the millisecond, where a GIF's shorter than
// 2/100 s are slowed to 1/10 s.

#include "xharness.h"

#include <string>
#include <vector>

namespace xh {

struct animation_frame {
    image picture;
    int ms; // how long it shows
};

// Writes the frames, looping forever; false where the file cannot be written.
bool save_apng(const std::vector<animation_frame>& frames, const std::string& path);

} // namespace xh

#endif
