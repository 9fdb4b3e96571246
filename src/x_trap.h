#ifndef ROLLANZA_X_TRAP_H
#define ROLLANZA_X_TRAP_H

// The program's handlers of X errors and the traps that make an error of a
// request another client can make fail (a window resized, a monitor
// unplugged) something noted rather than the end. Xlib has one
// error handler a process, so one book of traps serves every file that
// talks to the server.

// Xlib's display, named by its tag: the GL sources that hold a trap cannot
// see Xlib's Display type beside the toolkit's Display callback.
struct _XDisplay;

// The program's handlers, from the moment the display is open. An error
// that names the window drawn into as gone (BadWindow, BadDrawable), trapped
// or not, ends the program as closing the window does, with status 0 and
// nothing said (window_end.h). Other trapped errors are noted; any other
// error, and a display that went away, end the program with one line and
// status 1. Setting them again changes nothing.
void watch_display();

// While it lives, the toolkit makes the window and its context, which a
// server whose GLX cannot serve them refuses: any X error no other trap
// takes then ends the program at once with the line given and status 1.
// Xlib's own handler would call exit, whose toolkit handler closes the
// window through GLX and waits for ever on a lock the failing call holds.
class start_trap {
public:
    explicit start_trap(const char* line);
    ~start_trap();
    start_trap(const start_trap&) = delete;
    start_trap& operator=(const start_trap&) = delete;
};

// The requests made while it lives are trapped. Of presenting requests (a
// swap, boxes sent, drawing into the front buffer) a refusal makes the screen's
// picture unknown; of the others what was asked simply did not happen. One
// trap inside another is a mistake in the program, and ends it there.
class x_trap {
public:
    enum class kind { quiet, presenting };
    x_trap(_XDisplay* d, kind k);
    ~x_trap();
    x_trap(const x_trap&) = delete;
    x_trap& operator=(const x_trap&) = delete;

    // Whether the server refused a request made inside it, of those it has
    // answered so far: after a round trip inside it (XSync), of any.
    bool refused() const;

private:
    _XDisplay* _d;
};

// Whether the server refused anything presented since the last call. The
// presenter is its one reader, as it makes every presenting request.
bool take_x_refusal();

#endif
