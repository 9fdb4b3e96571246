#ifndef ROLLANZA_PRESENT_H
#define ROLLANZA_PRESENT_H

// How a frame reaches the screen. A renderer without acceleration (Mesa's
// llvmpipe and softpipe, what a machine without a GPU gets) pays for every
// pixel it sends, so frames that only the rolling balls change are sent as
// the boxes that changed. A GPU swaps a whole frame for almost nothing, and
// a copy that does not wait for the vertical blank could tear, so there
// every frame is swapped whole.

#include "damage.h"

// Chooses, once, with the window's context current.
void choose_presentation();
// Whether frames go out as boxes: the renderer has no acceleration and can
// copy part of the back buffer to the window.
bool presents_boxes();
// Whether the window is w by h pixels as the X server has it now: the
// software renderers read and write it at the size they last took, and a
// resize that the program has not yet heard of makes that size a lie.
bool window_is(int w, int h);
// Copies the boxes of the back buffer to a window of w by h pixels; empty
// ones are skipped. False, and nothing copied, when the window is no longer
// that size: a resize is on its way, and a box past the new edge would be
// refused by the X server.
bool present_boxes(const pixel_box* boxes, int n, int w, int h);

#endif
