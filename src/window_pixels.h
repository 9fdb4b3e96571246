#ifndef ROLLANZA_WINDOW_PIXELS_H
#define ROLLANZA_WINDOW_PIXELS_H

// What the ways out that read boxes back share: the window's order of a
// pixel, images in it, and the graphics context they go out with. GL and
// Xlib: only the ways out include it.

#include "x_trap.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>

#ifndef GL_PACK_INVERT_MESA
#define GL_PACK_INVERT_MESA 0x8758
#endif

// What a window of depth 24 keeps of a 32-bit pixel.
constexpr std::uint32_t rgb_planes = 0xffffffu;

// The window's pixels from GL's quickest read, red first: blue first.
inline void to_window_order(std::uint32_t* p, int count)
{
    for (std::uint32_t* const end = p + count; p < end; ++p)
        *p = (*p & 0xff00ff00u) | (*p >> 16 & 0xffu) | (*p & 0xffu) << 16;
}

// Rows read back top down, as the window counts them, while it lives.
class rows_top_down {
public:
    rows_top_down() { glPixelStorei(GL_PACK_INVERT_MESA, 1); }
    ~rows_top_down() { glPixelStorei(GL_PACK_INVERT_MESA, 0); }
    rows_top_down(const rows_top_down&) = delete;
    rows_top_down& operator=(const rows_top_down&) = delete;
};

// The rows y0 <= y < y0 + h (GL's, counted from the bottom) of columns
// x0 <= x < x0 + w, into at in the window's order, top row first where
// rows_top_down lives.
inline void read_window_order(int x0, int y0, int w, int h, std::uint32_t* at)
{
    glReadPixels(x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, at);
    to_window_order(at, w * h);
}

// How the window keeps a pixel: its depth, its bits and where red, green
// and blue lie in them.
struct pixel_layout {
    int depth, bits;
    unsigned long red, green, blue;
};
// 8 bits each in a 32-bit word, blue lowest, at a depth of 24 or 32.
constexpr pixel_layout rgb888_in_32(int depth) { return {depth, 32, 0xff0000, 0xff00, 0xff}; }
// 5, 6 and 5 bits in 16, red highest.
constexpr pixel_layout rgb565{16, 16, 0xf800, 0x07e0, 0x001f};

// An image of the window's pixels as l lays them out, w by h, rows
// unpadded, at data.
inline XImage window_image(const pixel_layout& l, int w, int h, void* data)
{
    XImage image{};
    image.format = ZPixmap;
    image.byte_order = LSBFirst;
    image.bitmap_unit = l.bits;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = l.bits;
    image.depth = l.depth;
    image.bits_per_pixel = l.bits;
    image.red_mask = l.red;
    image.green_mask = l.green;
    image.blue_mask = l.blue;
    image.width = w;
    image.height = h;
    image.bytes_per_line = l.bits / 8 * w;
    image.data = static_cast<char*>(data);
    XInitImage(&image);
    return image;
}

// A graphics context for the window, freed on the server while its display
// is still the current one; once the toolkit has closed the display, the
// server freed it with the connection.
class window_gc {
public:
    window_gc(Display* d, Window w) : _d(d)
    {
        const x_trap t(d, x_trap::kind::quiet);
        _gc = XCreateGC(d, w, 0, nullptr);
    }
    ~window_gc()
    {
        if (_gc && glXGetCurrentDisplay() == _d) {
            const x_trap t(_d, x_trap::kind::quiet);
            XFreeGC(_d, _gc);
        }
    }
    window_gc(const window_gc&) = delete;
    window_gc& operator=(const window_gc&) = delete;

    GC get() const { return _gc; }

private:
    Display* const _d;
    GC _gc = nullptr;
};

#endif
