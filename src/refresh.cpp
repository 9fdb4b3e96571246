// The screen's refresh rate, from XRandR. Apart from the other sources,
// whose display callback is named like Xlib's Display type.

#include "pace.h"
#include "x_trap.h"

#include <GL/glx.h>
#include <X11/extensions/Xrandr.h>

namespace {
double refresh_hz(Display* dpy, Window win)
{
    int event_base, error_base, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor)
        || major * 100 + minor < 103)
        return 0.0;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a))
        return 0.0;
    int x = 0, y = 0;
    Window child;
    if (!XTranslateCoordinates(dpy, win, a.root, 0, 0, &x, &y, &child))
        return 0.0;
    XRRScreenResources* const res = XRRGetScreenResourcesCurrent(dpy, a.root);
    if (!res)
        return 0.0;
    std::vector<screen_crtc> crtcs;
    for (int i = 0; i < res->ncrtc; ++i)
        if (XRRCrtcInfo* const c = XRRGetCrtcInfo(dpy, res, res->crtcs[i])) {
            crtcs.push_back({c->x, c->y, c->width, c->height, c->mode});
            XRRFreeCrtcInfo(c);
        }
    std::vector<mode_line> modes;
    for (int m = 0; m < res->nmode; ++m) {
        const XRRModeInfo& mi = res->modes[m];
        modes.push_back({mi.id, mi.dotClock, mi.hTotal, mi.vTotal, (mi.modeFlags & RR_Interlace) != 0,
                         (mi.modeFlags & RR_DoubleScan) != 0});
    }
    XRRFreeScreenResources(res);
    return refresh_under(crtcs, modes, x, y, a.width, a.height);
}
} // namespace

// A monitor unplugged while it asks refuses what it asks after that: the
// answer is then the rate of a server that reports none. A window destroyed
// meanwhile ends the program (x_trap.h).
double window_refresh_hz()
{
    Display* const dpy = glXGetCurrentDisplay();
    const Window win = glXGetCurrentDrawable();
    if (!dpy || !win)
        return 0.0;
    const x_trap t(dpy, x_trap::kind::quiet);
    return refresh_hz(dpy, win);
}
