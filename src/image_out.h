#ifndef ROLLANZA_IMAGE_OUT_H
#define ROLLANZA_IMAGE_OUT_H

// Boxes read back and put into the window as images: through memory the
// server shares, so it reads the pixels where they lie, or, where it
// cannot, over the connection from the program's own buffer. Large boxes
// go through Mesa's copy, which costs less than reading them back.

#include "copy_out.h"
#include "pixel_box.h"

#include <memory>

struct _XDisplay;

class image_out {
public:
    // With the window's context current, on a display whose window takes
    // 32-bit pixels of depth depth: shares memory with the server where it
    // can, and says whether it could in shares().
    image_out(_XDisplay* d, unsigned long window, int depth, copy_out copy);
    ~image_out();
    image_out(image_out&&) noexcept;
    image_out& operator=(image_out&&) noexcept;

    bool shares() const;
    // Whether the server takes memory the program shares with it, as a
    // server across a network cannot: a segment attached and let go.
    static bool server_shares(_XDisplay* d);
    // Once the window is height pixels high.
    void reshape(int height) { _height = height; }

    // Sends the boxes; empty ones are skipped. Once it returns, the server
    // has every box that went through shared memory, and the memory is
    // free again. Returns whether the last thing it did waited for the
    // server.
    bool send(const pixel_box* boxes, int n);

private:
    struct held;
    std::unique_ptr<held> _held;
    copy_out _copy;
    int _height = 0;
};

#endif
