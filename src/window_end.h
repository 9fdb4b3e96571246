#ifndef ROLLANZA_WINDOW_END_H
#define ROLLANZA_WINDOW_END_H

// Another client destroyed the window: the program ends as when the window
// is closed, with status 0.
[[noreturn]] void end_with_the_window();

#endif
