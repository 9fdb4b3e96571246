#ifndef ROLLANZA_PRESENT_H
#define ROLLANZA_PRESENT_H

// How a frame reaches the screen, through GLX: the swap and what it keeps,
// the copy of boxes, drawing into the front buffer, and the X errors any of
// them may meet. A renderer without acceleration (Mesa's llvmpipe and
// softpipe, what a machine without a GPU gets) pays for every pixel it
// sends, so frames that only the rolling balls change are sent as the boxes
// that changed. A GPU swaps a whole frame for almost nothing, and a copy
// that does not wait for the vertical blank could tear, so there every
// frame is swapped whole.

#include "damage.h"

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

// Once the display is open: the program's own handlers of X errors. The
// errors of what is trapped below are noted; any other, and a display that
// went away, end the program with one line and status 1.
void watch_display();

// With the window's context current: whether frames go out as boxes here.
bool choose_presentation();

// Swaps a whole frame of a window drawn at w by h. Asked to probe, it also
// tells what the swap left: whether the front buffer holds the frame, and
// whether the back buffer is as it was, from the table's corner and the
// cue ball's middle, in GL's window coordinates, which the frame holds in
// different colours; not known where the window is being resized.
struct swap_kept {
    bool known = false, front = false, back = false;
};
swap_kept swap_frame(bool probe, int w, int h, int cue_x, int cue_y);

// Copies boxes of the back buffer to the window; empty ones are skipped.
void present_boxes(const pixel_box* boxes, int n);

// Drawing into the front buffer of a window drawn at w by h, between a
// begin that said yes and an end: no where the server's size differs, as
// it does while a window manager resizes the window. Mesa's software
// renderers read the window there, at a size they ask the server for, and
// the server is held still for that time.
bool begin_front(int w, int h);
void end_front();

// Whether the server refused anything presented or drawn since the last
// call; a window resized under a copy makes it refuse.
bool take_refusal();

#endif
