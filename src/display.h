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
// Keeps window_width, window_height and the viewport equal to the window.
void reshape(int w, int h);

// A display and a motion callback: one way of drawing the aiming line.
struct handlers {
    void (*display)();
    void (*motion)(int x, int y);
};

// Indexed by the mode number; 0 is the default pair.
extern const handlers modes[7];

#endif
