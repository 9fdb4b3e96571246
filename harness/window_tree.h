#ifndef ROLLANZA_WINDOW_TREE_H
#define ROLLANZA_WINDOW_TREE_H

// Finding windows in a server's tree, with or without a window manager's
// frames around them.

#include <vector>

typedef struct _XDisplay Display;

namespace xh {

std::vector<unsigned long> children(Display* dpy, unsigned long w);
bool has_property(Display* dpy, unsigned long w, unsigned long property);
// A top-level window with the title, as on a bare server, or the client
// with the title in a window manager's frame; 0 where there is none.
unsigned long find_titled(Display* dpy, const char* title);

} // namespace xh

#endif
