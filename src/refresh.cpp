// The screen's refresh rate, from XRandR. Apart from the other sources,
// whose display callback is named like Xlib's Display type.

#include "pace.h"

#include <GL/glx.h>
#include <X11/extensions/Xrandr.h>

double window_refresh_hz()
{
    Display* const dpy = glXGetCurrentDisplay();
    const Window win = glXGetCurrentDrawable();
    int event_base, error_base, major = 0, minor = 0;
    if (!dpy || !win || !XRRQueryExtension(dpy, &event_base, &error_base) || !XRRQueryVersion(dpy, &major, &minor)
        || major * 100 + minor < 103)
        return 0.0;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, win, &a))
        return 0.0;
    int cx, cy;
    Window child;
    XTranslateCoordinates(dpy, win, a.root, a.width / 2, a.height / 2, &cx, &cy, &child);
    XRRScreenResources* const res = XRRGetScreenResourcesCurrent(dpy, a.root);
    if (!res)
        return 0.0;
    double hz = 0.0;
    for (int i = 0; i < res->ncrtc && hz == 0.0; ++i) {
        XRRCrtcInfo* const crtc = XRRGetCrtcInfo(dpy, res, res->crtcs[i]);
        if (!crtc)
            continue;
        const bool on_it = crtc->mode != None && cx >= crtc->x && cy >= crtc->y
                        && cx < crtc->x + static_cast<int>(crtc->width) && cy < crtc->y + static_cast<int>(crtc->height);
        for (int m = 0; on_it && m < res->nmode; ++m) {
            const XRRModeInfo& mode = res->modes[m];
            if (mode.id == crtc->mode)
                hz = mode_refresh_hz(mode.dotClock, mode.hTotal, mode.vTotal, mode.modeFlags & RR_Interlace,
                                     mode.modeFlags & RR_DoubleScan);
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(res);
    return hz;
}
