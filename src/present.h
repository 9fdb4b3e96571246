#ifndef ROLLANZA_PRESENT_H
#define ROLLANZA_PRESENT_H

// How a frame reaches the screen, through GLX: the swap and what it keeps,
// the copy of boxes, drawing into the front buffer, and the refusals of any
// of them. A renderer without acceleration (Mesa's llvmpipe and softpipe,
// what a machine without a GPU gets) pays for every pixel it sends, so what
// changes goes out as the boxes that changed, copied from the back buffer.
// A GPU swaps a whole frame for almost nothing, and a copy that does not
// wait for the vertical blank could tear, so there every frame is swapped
// whole and the line is drawn into the front buffer.

#include "damage.h"
#include "x_trap.h"

#include <cstring>

// Whether a space-separated list of extensions names this one whole.
inline bool lists_extension(const char* extensions, const char* name)
{
    const std::size_t n = std::strlen(name);
    for (const char* p = extensions; p && (p = std::strstr(p, name)); p += n)
        if ((p == extensions || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

// Whether frames go out as boxes: only where GLX_MESA_query_renderer says
// the renderer has no acceleration (accelerated is its answer, when the
// query answered) and GLX_MESA_copy_sub_buffer can copy part of the back
// buffer to the window.
inline bool boxes_path(const char* extensions, bool answered, unsigned accelerated)
{
    return lists_extension(extensions, "GLX_MESA_query_renderer")
           && lists_extension(extensions, "GLX_MESA_copy_sub_buffer") && answered && !accelerated;
}

// What the first swap showed it keeps: whether the front buffer holds the
// frame, and whether the back buffer is as it was.
struct swap_kept {
    bool known = false, front = false, back = false;
};

// The one way frames and lines reach the window, for the window's context.
class presenter {
public:
    presenter() = default;
    // With the window's context current: boxes where the renderer has no
    // acceleration, else whole frames and the front buffer.
    static presenter for_current_context();

    // Whether changes go out as boxes copied from the back buffer. Mesa's
    // software renderers read the whole window into the front buffer before
    // anything is drawn there, at the size the server gives at that moment
    // into a buffer of the size they took last, so a window manager's
    // resize in between overruns it; with boxes the front buffer is never
    // touched.
    bool copies() const { return _copy != nullptr; }

    // Whether small boxes are read back and put into the window rather than
    // copied by Mesa, which waits for the server at every box.
    bool puts() const { return _gc != nullptr; }
    // Whether those go through memory shared with the server; else every
    // pixel crosses the connection.
    bool shares() const;

    // Swaps a whole frame. Asked to probe, it also tells what the swap
    // left, from the table's corner and the cue ball's middle, in GL's
    // window coordinates, which the frame holds in different colours. Where
    // frames go out as boxes the front buffer is not read, and not known.
    swap_kept swap(bool probe, int cue_x, int cue_y) const;

    // Copies boxes of the back buffer to the window, height pixels high;
    // empty ones are skipped. Once it returns, the server has every box
    // that went through shared memory, and the buffer is free again.
    void copy(const pixel_box* boxes, int n, int height) const;

    // Whether the server refused anything presented or drawn into the front
    // buffer since the last call: a window resized under a copy makes it.
    bool take_refusal() const;

    // Drawing into the front buffer while it lives, trapped; then the back
    // buffer is the draw buffer again.
    class front_drawing {
    public:
        front_drawing();
        ~front_drawing();
        front_drawing(const front_drawing&) = delete;
        front_drawing& operator=(const front_drawing&) = delete;

    private:
        const x_trap _trap;
    };

private:
    using copy_sub_buffer = void (*)(void*, unsigned long, int, int, int, int);
    explicit presenter(copy_sub_buffer c) : _copy(c) {}
    copy_sub_buffer _copy = nullptr;
    // Where boxes are read back and put into the window: its graphics
    // context and depth.
    void* _gc = nullptr;
    int _depth = 0;
};

#endif
