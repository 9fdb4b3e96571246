#ifndef ROLLANZA_FILL_OUT_H
#define ROLLANZA_FILL_OUT_H

// Boxes over the connection as rectangles of one colour, each colour a
// pixel read back, and images only where rows are too busy to pay as
// rectangles: a picture of flat colours costs its edges, not its area. Only
// where the window's pixels are known for sure: 24 bits of red, green and
// blue in a 32-bit word, or 5, 6 and 5 bits in 16, the buffer drawn into
// then of those 16 bits too, as the window's own buffers would be. Whole
// frames go out so too, never swapped, so the
// picture is drawn into a buffer of the program's own, the window's size:
// Mesa's software renderers take a new size for the window's buffers only
// at a swap, and a window resized without one would be drawn at the old.
// An indirect context, which has no such buffer, draws into its back
// buffer, which the server keeps at the window's size.

#include "pixel_box.h"

#include <memory>

struct _XDisplay;

class fill_out {
public:
    // The window's pixels: 24 bits in 32, or 16 bits of 5, 6 and 5.
    enum class format { rgb888_in_32, rgb565 };

    // With the window's context current, for a window w by h whose pixels
    // are as f says: empty where GL gives no buffer of the program's own
    // (no framebuffer objects) and the context is direct, else drawing
    // into that buffer, or an indirect context's back buffer.
    static fill_out for_current_context(_XDisplay* d, unsigned long window, int w, int h, format f);
    fill_out();
    ~fill_out();
    fill_out(fill_out&&) noexcept;
    fill_out& operator=(fill_out&&) noexcept;

    explicit operator bool() const { return _held != nullptr; }

    // The window is now w by h: the buffer drawn into is too, its picture
    // gone until the next whole frame.
    void reshape(int w, int h);

    // Scissors to the box, in GL's window coordinates, y up.
    void scissor(const pixel_box& b) const;

    // Sends the boxes, a frame's: every rectangle of one colour in one
    // request; empty boxes are skipped. Nothing it does waits for the server.
    // Gives the bytes of its requests, as flat_runs costs them.
    long send(const pixel_box* boxes, int n);

private:
    struct held;
    std::unique_ptr<held> _held;
};

#endif
