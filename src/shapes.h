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

// How a disc is cut into triangles; whole frames and boxes cut it alike.
// Where the renderer decides each pixel by the edges' exact equations
// (present.h's exact_edges), into two large triangles and ever smaller caps
// at the rim, which fill the outline for the fewest partly covered tiles.
// Elsewhere into trapezoids between levels of its outline, which a
// renderer that steps along edges in floats fills without holes.
enum class disc_cut { caps, levels };

// A ball's whole disc, in its colour.
void disc(const Ball& b, disc_cut cut);

// What a box scissored to the rows y0 <= y < y1 of a window seen as view
// needs of a ball's disc there, in its colour: those of the whole disc's
// triangles that reach the rows. Each is the very triangle a whole frame
// draws, so inside the scissor they light what the whole disc lights, for
// a few triangles a band instead of all of them.
void disc_rows(const Ball& b, int y0, int y1, const table_view& view, disc_cut cut);

#endif
