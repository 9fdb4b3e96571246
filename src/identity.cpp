// How the program meets the desktop. Its window tells who it is as the
// toolkit first maps it: its class, for docks and task switchers to match
// it with the menu entry, the process id, for a "force quit", and the
// program's icons. Xlib is kept apart from the other sources, whose
// display callback is named like Xlib's Display type; nothing here is
// called by them.

#include "x_trap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <unistd.h>

namespace {
// 48, 64 and 128 pixel icons, each its width, height and ARGB pixels;
// Xlib takes 32-bit properties as longs.
const unsigned long icons[] = {
#include "icons.inc"
};

// A property the server refuses only goes missing: the program runs on. A
// window another client destroyed at once ends the program instead, as
// its errors name the window drawn into (x_trap.h).
void identify(Display* dpy, Window win)
{
    watch_display();
    const x_trap t(dpy, x_trap::kind::quiet);
    char name[] = "rollanza", cls[] = "Rollanza";
    XClassHint hint{name, cls};
    XSetClassHint(dpy, win, &hint);
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icons), sizeof icons / sizeof icons[0]);
}
} // namespace

// The toolkit creates and maps its window inside glutCreateWindow, with no
// class set and no way to set one in between. ICCCM wants WM_CLASS before
// the first map, and some window managers (openbox) read it only then, so
// the toolkit's call to Xlib's XMapWindow binds to this one, which sets the
// window's identity first. The program maps no other window.
extern "C" int XMapWindow(Display* dpy, Window win)
{
    using map_window = int (*)(Display*, Window);
    static const map_window xlib = reinterpret_cast<map_window>(dlsym(RTLD_NEXT, "XMapWindow"));
    identify(dpy, win);
    return xlib ? xlib(dpy, win) : 0;
}
