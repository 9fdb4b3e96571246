#ifndef ROLLANZA_REFRESH_H
#define ROLLANZA_REFRESH_H

// The refresh rate of the monitor that holds the window's middle, followed
// as the window moves and the monitors change (refresh.cpp).

// Xlib's event, named by its tag: main.cpp cannot see Xlib's types beside
// the toolkit's Display callback.
union _XEvent;

// With the window's context current, as the program starts: reads the
// monitors and the window's place, which waits for the server's answers,
// and asks for the server's notices of the monitors' changes. Once, before
// the main loop.
void follow_monitors();

// An event the toolkit read: the window's moves and the monitors' notices
// are taken from it; what no notice carries, a new mode's timings or a
// place inside a window manager's frame, is asked for without waiting.
void monitor_event(const _XEvent& e);

// The frame period of that monitor, in milliseconds, as far as the server
// has told; 60 Hz where it tells no rate. Looks for the answers asked for
// without waiting.
float monitor_period_ms();

#endif
