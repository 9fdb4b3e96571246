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
// After init, once for the run: how frames and lines go out here; and
// whether the mode is the game's own, the default mode, whose frames of
// rolling balls may go out as boxes and whose whole frames keep a line
// that stands: the numbered modes show what whole frames do to a line.
void choose_presentation(bool default_mode);
// The shot was taken: its frame drops the line, whenever it goes out.
void shot_taken();
// Whether a frame may go out now: the last one is no longer in flight.
// Once its answer has come, a refusal of it has asked for a whole frame.
bool may_present();
// Whether the last frame's answer is still to come.
bool awaits_answer();
// The program's clock, in milliseconds, as the event or tick being handled
// read it as it began: the time of what it presents.
void event_time(int ms);
// A whole frame the window system asked for waited for the last one: it
// is due as soon as frames may go out again.
void whole_held();
// Ends the program, status 0, however the link to the server is.
[[noreturn]] void quit();
// A frame of the rolling balls, or the shot's, is due: drawn and presented
// at once as the boxes the balls moved through, or nothing where they did
// not move, and true; or a whole frame asked of the toolkit, and false.
bool frame_due();
// A line to draw once the whole frame asked for is drawn, and whether one
// waits, asked after the frame.
void defer_line();
bool take_deferred_line();
// Keeps window_width, window_height, the viewport and the presenter equal
// to the window; a whole frame is then due.
void reshape(int w, int h);

// How often a mode's line is drawn: at most once a screen refresh where
// only the last line shows, after the frame if one is due or inside it; at
// every motion event where the fan of all lines is the point.
enum class line_pace { after_frame, in_frame, each_event };

// A display and a motion callback: one way of drawing the aiming line; and
// whether they are the default mode's (choose_presentation).
struct handlers {
    void (*display)();
    void (*motion)(int x, int y);
    line_pace pace;
    bool boxes;
};

// Indexed by the mode number; 0 is the default pair.
extern const handlers modes[7];

#endif
