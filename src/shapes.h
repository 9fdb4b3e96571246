#ifndef ROLLANZA_SHAPES_H
#define ROLLANZA_SHAPES_H

// The table's shapes as GL triangles, inside glBegin(GL_TRIANGLES): a
// ball's disc whole, or only on a band of rows, and the colours they are
// filled with.

#include "ball.h"
#include "color.h"
#include "table_view.h"

// A colour as the bytes the window holds, rounded from the float's own
// value, as a clear rounds the table's.
void fill(const color& c);

// A ball's whole disc, in its colour.
void disc(const Ball& b);

// What a box scissored to the rows y0 <= y < y1 of a window seen as view
// needs of a ball's disc there, in its colour: those of the whole disc's
// triangles that reach the rows. Each is the very triangle a whole frame
// draws, so inside the scissor they light what the whole disc lights, on
// any renderer, for a few triangles a band instead of all of them.
void disc_rows(const Ball& b, int y0, int y1, const table_view& view);

#endif
