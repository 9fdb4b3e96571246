#ifndef ROLLANZA_DISPLAY_H
#define ROLLANZA_DISPLAY_H

// The drawing and the callbacks that main.cpp and display.cpp share.

#include "geom2.h"

// The fixed view of the table, and the static balls; needs the window's context.
void init();
void DrawLine(const point2& a, const point2& b); // table coordinates
void DrawBalls();
void Display();
void MouseMotion(int x, int y);
// The boxes the rolling balls changed, drawn and presented; false where a
// whole frame is owed or the renderer swaps whole frames.
bool DrawMoves();
// Keeps window_width, window_height and the viewport equal to the window.
void reshape(int w, int h);

// How often a mode's line is drawn: at most once a screen refresh where
// only the last line shows, after the frame if one is due or inside it; at
// every motion event where the fan of all lines is the point.
enum class line_pace { after_frame, in_frame, each_event };

// A display and a motion callback: one way of drawing the aiming line; and
// how a frame that only the rolling balls change is drawn, where not whole:
// false when it must be whole after all.
struct handlers {
    void (*display)();
    void (*motion)(int x, int y);
    line_pace pace;
    bool (*moves)();
};

// Indexed by the mode number; 0 is the default pair.
extern const handlers modes[7];

#endif
