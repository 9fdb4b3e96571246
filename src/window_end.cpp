// The end of the window: another client may destroy it, a script or a
// tool that embeds windows. The toolkit takes no notice and would run on
// with no window, so the program ends as it does when the window is
// closed. Xlib is kept apart from the other sources, whose display
// callback is named like Xlib's Display type.

#include "window_end.h"
#include "refresh.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// The toolkit's exit handler would destroy the window again, an error the
// server answers, so the program ends without it: the server frees what
// the program held there as the connection closes, and the shared memory
// goes once the server has let it go too.
void end_with_the_window()
{
    std::fflush(nullptr);
    std::_Exit(0);
}

namespace {
Bool any_event(Display*, XEvent*, XPointer) { return True; }
} // namespace

// The toolkit takes every event through Xlib's XNextEvent, which binds to
// this one: the notice that the window drawn into was destroyed ends the
// program; the window's moves and the monitors' notices, which the toolkit
// passes over, go to the monitors' watch (refresh.h); everything is handed
// on. Should Xlib's own not be found
// after this one, XIfEvent that takes any event waits for the next one as
// it would.
extern "C" int XNextEvent(Display* dpy, XEvent* event)
{
    using next_event = int (*)(Display*, XEvent*);
    static const next_event xlib = reinterpret_cast<next_event>(dlsym(RTLD_NEXT, "XNextEvent"));
    const int r = xlib ? xlib(dpy, event) : XIfEvent(dpy, event, any_event, nullptr);
    if (event->type == DestroyNotify && event->xdestroywindow.window == event->xdestroywindow.event
        && event->xdestroywindow.window == glXGetCurrentDrawable())
        end_with_the_window();
    monitor_event(*event);
    return r;
}
