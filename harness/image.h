#ifndef ROLLANZA_IMAGE_H
#define ROLLANZA_IMAGE_H

// A picture read back from a window, and PNG files of it.

#include <cstdint>
#include <string>
#include <vector>

namespace xh {

struct rgb {
    int r, g, b;
    bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb& o) const { return !(*this == o); }
};
std::string str(const rgb& c);

struct image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px; // r, g, b rows from the top
    rgb at(int x, int y) const;
    bool empty() const { return w == 0; }
    bool operator==(const image& o) const { return w == o.w && h == o.h && px == o.px; }
    // Number of pixels that differ from o.
    long diff(const image& o) const;
};
bool save_png(const image& img, const std::string& path);
// An RGB picture from a PNG file; empty when it cannot be read.
image load_png(const std::string& path);

} // namespace xh

#endif
