#ifndef ROLLANZA_TABLE_H
#define ROLLANZA_TABLE_H

// The scene and the rules of play, free of any window or GL call: the
// callbacks in main.cpp and display.cpp convert toolkit input and call these.

#include "ball.h"
#include "geom2.h"
#include "table_view.h"

#include <vector>

extern int window_width;  // the window's size in pixels, kept by the reshape callback
extern int window_height;
extern Ball ball;         // the white cue ball
extern Ball ball2;        // the red ball
extern std::vector<Ball> balls; // the static balls
extern int num_balls;
extern const bb2 bb;      // the table, in table units
extern point2 mouse_down; // last left press, in mouse coordinates
extern point2 mouse_cur;  // free end of the aiming line, in mouse coordinates
extern bool down;         // set by the first left press, never cleared

// The window's view of the table, at the window's size now.
inline table_view window_view() { return table_view(window_width, window_height); }

// Toolkit pixels (y counted down) to mouse coordinates: window pixels, y
// counted up.
inline point2 mouse_point(int x, int y) { return window_view().from_toolkit(x, y); }

// Mouse coordinates to table coordinates, -100 to 100 across the window.
point2 win2obj(const point2& p);

// Fills balls with num_balls static balls from the unseeded rand().
void make_static_balls();

// Shoots the cue ball from the release point P towards the press point Q,
// as the two lie on the table, at 0.004 table units per millisecond per
// pixel of drag.
void hit(const point2& P, const point2& Q);

// Brings both moving balls up to the toolkit's elapsed time in
// milliseconds. Returns whether either ball is still moving.
bool step_to(int elapsed_ms);

// Called after every slice of step_to with whether the balls collided in
// it, so tests can check each slice; the program leaves it null.
extern void (*slice_observer)(bool collided);

// Whether either moving ball is in motion.
inline bool moving() { return ball.active() || ball2.active(); }

// The mode number given on the command line: 1 to 6, or 0 for the default
// handlers. Read like atoi, but a number too large for an int is 0 too.
int parse_mode(const char* arg);

#endif
