// The refresh rate of the monitor the window is on, from XRandR: read as
// the program starts, then followed through the server's notices of the
// monitors' changes and of the window's own moves, with no call that waits
// for the server. Apart from the other sources, whose display callback is
// named like Xlib's Display type.

#include "refresh.h"
#include "monitors.h"
#include "x_trap.h"

#include <GL/glx.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

mode_line line_of(const XRRModeInfo& m)
{
    return {m.id, m.dotClock, m.hTotal, m.vTotal, (m.modeFlags & RR_Interlace) != 0, (m.modeFlags & RR_DoubleScan) != 0};
}

mode_line line_of(const xcb_randr_mode_info_t& m)
{
    return {m.id, m.dot_clock, m.htotal, m.vtotal, (m.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) != 0,
            (m.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) != 0};
}

// A question asked through xcb, whose answer is looked for without
// waiting: one of a kind at a time, asked again once answered where what
// it asks about changed meanwhile.
struct question {
    bool asked = false, again = false;
    unsigned sequence = 0;
};

// The monitors, the window's place on them and the frame period of the one
// that holds its middle.
class monitor_watch {
public:
    void start(Display* d, Window w);
    void take(const XEvent& e);
    float period_ms()
    {
        look();
        return _period_ms;
    }

private:
    void ask_place();
    void ask_modes();
    bool may_ask(question& q);
    void asked(question& q, unsigned sequence);
    bool answered(question& q, void*& reply);
    void look();
    void settle();

    Display* _d = nullptr;
    xcb_connection_t* _c = nullptr;
    Window _win = 0, _root = 0;
    int _randr_event = -1; // XRandR's first event, once its notices are asked for
    monitors _screen;
    question _place, _modes;
    float _period_ms = frame_period_ms(0.0);
};

void monitor_watch::start(Display* d, Window w)
{
    // A monitor unplugged while it asks refuses what it asks after that:
    // the rate is then that of a server that reports none. A window
    // destroyed meanwhile ends the program (x_trap.h).
    const x_trap t(d, x_trap::kind::quiet);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return;
    Window root = 0, parent = a.root, child = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) && children)
        XFree(children);
    int x = 0, y = 0;
    if (!XTranslateCoordinates(d, w, a.root, 0, 0, &x, &y, &child))
        return;
    _d = d;
    _c = XGetXCBConnection(d);
    _win = w;
    _root = a.root;
    _screen.window(x, y, a.width, a.height, a.border_width, parent != a.root, static_cast<unsigned>(NextRequest(d) - 1));

    int event_base, error_base, major = 0, minor = 0;
    if (!XRRQueryExtension(d, &event_base, &error_base) || !XRRQueryVersion(d, &major, &minor)
        || major * 100 + minor < 103)
        return;
    XRRScreenResources* const res = XRRGetScreenResourcesCurrent(d, a.root);
    if (!res)
        return;
    std::vector<mode_line> modes;
    for (int m = 0; m < res->nmode; ++m)
        modes.push_back(line_of(res->modes[m]));
    _screen.learn(modes);
    for (int i = 0; i < res->ncrtc; ++i)
        if (XRRCrtcInfo* const c = XRRGetCrtcInfo(d, res, res->crtcs[i])) {
            _screen.crtc(res->crtcs[i], c->x, c->y, c->width, c->height, c->mode);
            XRRFreeCrtcInfo(c);
        }
    XRRFreeScreenResources(res);
    settle();
    // xcb asks for an extension's number, and waits, at its first request
    // of it: asked here, the questions about new modes wait for nothing.
    const xcb_query_extension_reply_t* const randr = xcb_get_extension_data(_c, &xcb_randr_id);
    if (!randr || !randr->present)
        return;
    // The screen's own notice is not asked for: its size says nothing of
    // rates, the CRTCs' notices come with it, and what Xlib would have a
    // client do with it (XRRUpdateConfiguration) waits for the server.
    XRRSelectInput(d, w, RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    _randr_event = event_base;
}

void monitor_watch::take(const XEvent& e)
{
    if (!_d)
        return;
    const unsigned serial = static_cast<unsigned>(e.xany.serial);
    if (e.type == ConfigureNotify && e.xconfigure.window == _win) {
        const XConfigureEvent& c = e.xconfigure;
        if (!_screen.configured(c.x, c.y, c.width, c.height, c.border_width, c.send_event, serial))
            ask_place();
    } else if (e.type == ReparentNotify && e.xreparent.window == _win) {
        const XReparentEvent& r = e.xreparent;
        if (!_screen.reparented(r.parent != _root, r.x, r.y, serial))
            ask_place();
    } else if (_randr_event >= 0 && e.type == _randr_event + RRNotify) {
        const int subtype = reinterpret_cast<const XRRNotifyEvent&>(e).subtype;
        if (subtype == RRNotify_CrtcChange) {
            const XRRCrtcChangeNotifyEvent& c = reinterpret_cast<const XRRCrtcChangeNotifyEvent&>(e);
            _screen.crtc(c.crtc, c.x, c.y, c.width, c.height, c.mode, (c.rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0);
            if (!_screen.knows(c.mode))
                ask_modes();
        } else if (subtype == RRNotify_OutputChange) {
            if (!_screen.knows(reinterpret_cast<const XRROutputChangeNotifyEvent&>(e).mode))
                ask_modes();
        }
    } else {
        return;
    }
    settle();
}

bool monitor_watch::may_ask(question& q)
{
    q.again = q.asked;
    return !q.asked;
}

void monitor_watch::asked(question& q, unsigned sequence)
{
    q.asked = true;
    q.sequence = sequence;
    xcb_flush(_c);
}

void monitor_watch::ask_place()
{
    if (may_ask(_place))
        asked(_place, xcb_translate_coordinates(_c, _win, _root, 0, 0).sequence);
}

void monitor_watch::ask_modes()
{
    if (may_ask(_modes))
        asked(_modes, xcb_randr_get_screen_resources_current(_c, _root).sequence);
}

// Takes the answer to q where it has come, without waiting. An error in
// its place (the window or the screen's resources gone meanwhile) leaves
// the next notice to tell.
bool monitor_watch::answered(question& q, void*& reply)
{
    xcb_generic_error_t* error = nullptr;
    reply = nullptr;
    if (!q.asked || !xcb_poll_for_reply(_c, q.sequence, &reply, &error))
        return false;
    std::free(error);
    q.asked = false;
    return true;
}

void monitor_watch::look()
{
    void* reply = nullptr;
    if (answered(_place, reply)) {
        if (const auto* const r = static_cast<const xcb_translate_coordinates_reply_t*>(reply))
            _screen.placed(r->dst_x, r->dst_y, _place.sequence);
        std::free(reply);
        if (std::exchange(_place.again, false))
            ask_place();
        settle();
    }
    if (answered(_modes, reply)) {
        if (const auto* const r = static_cast<const xcb_randr_get_screen_resources_current_reply_t*>(reply)) {
            const xcb_randr_mode_info_t* const m = xcb_randr_get_screen_resources_current_modes(r);
            std::vector<mode_line> modes;
            for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(r); ++i)
                modes.push_back(line_of(m[i]));
            _screen.learn(modes);
        }
        std::free(reply);
        if (std::exchange(_modes.again, false))
            ask_modes();
        settle();
    }
}

// The period follows the monitor under the window's middle; while that
// monitor's new mode's timings are still to come, it stays.
void monitor_watch::settle()
{
    if (const std::optional<double> hz = _screen.hz())
        _period_ms = frame_period_ms(*hz);
}

// One for the process, as Xlib's XNextEvent, which hands it the events
// the toolkit reads, is one (window_end.cpp).
monitor_watch watch;

} // namespace

void follow_monitors()
{
    Display* const dpy = glXGetCurrentDisplay();
    const Window win = glXGetCurrentDrawable();
    if (dpy && win)
        watch.start(dpy, win);
}

void monitor_event(const XEvent& e) { watch.take(e); }

float monitor_period_ms() { return watch.period_ms(); }
