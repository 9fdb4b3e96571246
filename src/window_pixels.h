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

// An image of 32-bit pixels in the window's order, w by h, at data.
inline XImage window_image(int depth, int w, int h, std::uint32_t* data)
{
    XImage image{};
    image.format = ZPixmap;
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = depth;
    image.bits_per_pixel = 32;
    image.red_mask = 0xff0000;
    image.green_mask = 0xff00;
    image.blue_mask = 0xff;
    image.width = w;
    image.height = h;
    image.bytes_per_line = 4 * w;
    image.data = reinterpret_cast<char*>(data);
    XInitImage(&image);
    return image;
}

// An image of 16-bit pixels of 5, 6 and 5 bits, red highest, w by h, at data.
inline XImage window_image_16(int w, int h, std::uint16_t* data)
{
    XImage image{};
    image.format = ZPixmap;
    image.byte_order = LSBFirst;
    image.bitmap_unit = 16;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 16;
    image.depth = 16;
    image.bits_per_pixel = 16;
    image.red_mask = 0xf800;
    image.green_mask = 0x07e0;
    image.blue_mask = 0x001f;
    image.width = w;
    image.height = h;
    image.bytes_per_line = 2 * w;
    image.data = reinterpret_cast<char*>(data);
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
