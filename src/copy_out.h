#ifndef ROLLANZA_COPY_OUT_H
#define ROLLANZA_COPY_OUT_H

// Boxes copied to the window by Mesa (glXCopySubBufferMESA), straight from
// its back buffer: where the program cannot put pixels itself, and for the
// large boxes where it can. Mesa flushes the renderer and waits for the
// server at every box.

#include "pixel_box.h"

class copy_out {
public:
    // With the window's context current: Mesa's copy, where it has one.
    static copy_out for_current_context();

    bool copies() const { return _copy != nullptr; }
    void send(const pixel_box& b) const;
    void send(const pixel_box* boxes, int n) const
    {
        for (const pixel_box* b = boxes; b < boxes + n; ++b)
            if (!b->empty())
                send(*b);
    }

private:
    using copy_sub_buffer = void (*)(void*, unsigned long, int, int, int, int);
    copy_sub_buffer _copy = nullptr;
};

#endif
