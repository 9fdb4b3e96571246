/*
 * Walks the server's window tree to find a window by its WM_NAME. The search takes the root's
 * children in turn, trying each one's own title, then that of its first descendant carrying
 * WM_STATE.
 */
#include "window_tree.h"

#include <X11/Xlib.h>

#include <cstring>

namespace xh {

std::vector<unsigned long> children(Display* dpy, unsigned long w)
{
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    std::vector<unsigned long> out;
    // Xlib allocates the list, so it is copied and freed here; a failed query or a childless
    // window gives an empty vector.
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n) && kids) {
        out.assign(kids, kids + n);
        XFree(kids);
    }
    return out;
}

bool has_property(Display* dpy, unsigned long w, unsigned long property)
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // Reads zero bytes of the value: the type is enough, as the request succeeds with type None
    // when the property is absent.
    const int ok = XGetWindowProperty(dpy, w, property, 0, 0, False, AnyPropertyType, &type, &format, &n, &after, &data);
    if (data)
        XFree(data);
    return ok == Success && type != None;
}

namespace {

bool titled(Display* dpy, Window w, const char* title)
{
    char* name = nullptr;
    bool match = false;
    if (XFetchName(dpy, w, &name) && name) {
        match = std::strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

// The client window inside a frame: the descendant with WM_STATE, which a
// window manager sets on the windows it manages.
Window client_in(Display* dpy, Window w, Atom wm_state)
{
    if (has_property(dpy, w, wm_state))
        return w;
    for (const Window c : children(dpy, w))
        if (const Window found = client_in(dpy, c, wm_state))
            return found;
    return 0;
}

} // namespace

unsigned long find_titled(Display* dpy, const char* title)
{
    const Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
    // XQueryTree lists children bottom-most first, so of two top-level windows sharing the title
    // the lower is returned.
    for (const Window top : children(dpy, DefaultRootWindow(dpy))) {
        if (titled(dpy, top, title))
            return top;
        const Window client = client_in(dpy, top, wm_state);
        if (client && titled(dpy, client, title))
            return client;
    }
    return 0;
}

} // namespace xh
