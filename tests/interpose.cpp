// For the window tests only, preloaded into the program. It can make the X
// server refuse one request for certain, at a point a test chooses, so that
// what the program does with a refusal can be watched, and it can make the
// renderer say it is accelerated, so that a GPU's path is drawn on Mesa's
// software renderers (ROLLANZA_PRETEND=accelerated), and it can make the
// screen's refresh as slow as a test needs (ROLLANZA_REFRESH_HZ=10: every
// mode XRandR reports has that rate). ROLLANZA_REFUSE names where a request
// is refused:
//   copy:N     the Nth copy of a box (glXCopySubBufferMESA, or the program's
//              own put of pixels, XShmPutImage or XPutImage, or its fill of
//              one colour's rectangles, XFillRectangles), inside its trap,
//              counted from the start, the aiming line's included
//   copy@FILE  the first such copy once the file FILE exists, which the
//              library then removes: the test says when, and sees when it
//              was done
//   swap:N, swap@FILE  the same, of a swap
//   property   the window's identity, as its icon is set
//   crtc       XRandR's look at a monitor, as the refresh rate is read
//   shm        the sharing of memory with the server, as across a network
//   untrapped  the toolkit's first look for events after the first swap,
//              outside any trap
//   context    a GLX question inside the toolkit's making the context
//              current, as Mesa's library asks it, with a reply awaited:
//              as a server whose GLX cannot serve a direct context refuses
//              Mesa's question about the drawable's kind, under the lock the
//              GLX dispatcher holds through the call
// The refused request is a property change on window 0, which no server
// has, so the error is BadWindow of X_ChangeProperty; for context, a GLX
// vendor's request of a vendor no server knows. Where ROLLANZA_COUNTS
// names a file, it counts there what the program presents and shares, the
// triangles it draws, in whole frames and in boxes, the pixels it reads
// back, the timers it sets, the clicks it takes and the frames the window
// system asks for, the questions it asks the server and what became of
// them, and every wait for the server's answer once the main loop began;
// with ROLLANZA_CLOCK=test
// as well, the toolkit's elapsed time is the one the test writes there
// (interposed_counts.h).

#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "interposed_counts.h"

#include <GL/freeglut_std.h>
#include <X11/Xlibint.h>
#include <GL/glxproto.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <sys/auxv.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
const char* where() { return std::getenv("ROLLANZA_REFUSE") ? std::getenv("ROLLANZA_REFUSE") : ""; }
bool asked(const char* what) { return std::strcmp(where(), what) == 0; }

template <class F> F next(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

interposed_counts* counts()
{
    static interposed_counts* const c = map_counts(std::getenv("ROLLANZA_COUNTS"));
    return c;
}
void count(std::atomic<long> interposed_counts::*what)
{
    if (counts())
        ++(counts()->*what);
}

// Whether the call came from the program itself, not from a library such
// as Mesa, which shares and puts memory of its own.
bool from_program(void* caller)
{
    Dl_info c, program;
    return dladdr(caller, &c) && dladdr(reinterpret_cast<void*>(getauxval(AT_PHDR)), &program)
           && c.dli_fbase == program.dli_fbase;
}

// The program presents something: whether GL's logic operation is still
// enabled. Drawn into the front buffer, a line is flushed with it on, as
// Mesa puts the buffer; those puts are Mesa's.
void presenting()
{
    static const auto is_enabled = reinterpret_cast<GLboolean (*)(GLenum)>(dlsym(RTLD_DEFAULT, "glIsEnabled"));
    if (counts() && is_enabled && is_enabled(GL_COLOR_LOGIC_OP))
        count(&interposed_counts::logic_op_presented);
}

using change_property = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);

void refused_request(Display* d)
{
    static const auto real = next<change_property>("XChangeProperty");
    const unsigned char none[] = {0};
    real(d, None, XA_WM_NAME, XA_STRING, 8, PropModeReplace, none, 1);
}

// A GLX request no server serves, its reply awaited as Mesa's library
// awaits one: the server's error reaches the error handler there.
// (Xlib's request macros name the display dpy.)
void refused_glx_question(Display* dpy)
{
    int major = 0, event = 0, error = 0;
    if (!XQueryExtension(dpy, "GLX", &major, &event, &error))
        return;
    LockDisplay(dpy);
    xGLXVendorPrivateWithReplyReq* req;
    GetReq(GLXVendorPrivateWithReply, req);
    req->reqType = static_cast<CARD8>(major);
    req->glxCode = X_GLXVendorPrivateWithReply;
    req->vendorCode = 0x7fff0000;
    req->contextTag = 0;
    xReply reply;
    _XReply(dpy, &reply, 0, False);
    UnlockDisplay(dpy);
    SyncHandle();
}

bool swapped = false, untrapped_sent = false, making_current = false;
int copies = 0, swaps = 0;

// Whether this request, of the kind named, is the one to refuse: the one
// numbered so (kind:N), or the first once the test's file exists (kind@FILE).
bool nth(const char* kind, int& count)
{
    const std::size_t n = std::strlen(kind);
    if (std::strncmp(where(), kind, n) != 0)
        return false;
    if (where()[n] == ':')
        return ++count == std::atoi(where() + n + 1);
    return where()[n] == '@' && unlink(where() + n + 1) == 0;
}

// Mesa puts a frame into the window with these too, but only within a swap
// or a copy, whose requests are counted there.
bool in_mesa = false;

void put(Display* d, std::atomic<long> interposed_counts::*what, void* caller)
{
    if (in_mesa)
        return;
    if (from_program(caller))
        count(what);
    if (nth("copy", copies))
        refused_request(d);
}

// The pixels the program itself sends to the window, whichever way.
void sent(long pixels, void* caller)
{
    if (counts() && !in_mesa && from_program(caller))
        counts()->sent_pixels += pixels;
}

using copy_sub_buffer = void (*)(Display*, GLXDrawable, int, int, int, int);
copy_sub_buffer real_copy = nullptr;

void copy(Display* d, GLXDrawable w, int x, int y, int width, int height)
{
    presenting();
    count(&interposed_counts::mesa_copies);
    if (static_cast<long>(width) * height < interposed_counts::small_copy_pixels)
        count(&interposed_counts::small_mesa_copies);
    if (counts())
        counts()->sent_pixels += static_cast<long>(width) * height;
    // Ahead of the copy, which waits for the server, as for a swap.
    if (nth("copy", copies))
        refused_request(d);
    in_mesa = true;
    real_copy(d, w, x, y, width, height);
    in_mesa = false;
}

using query_renderer = Bool (*)(int, unsigned*);
query_renderer real_query = nullptr;

Bool query(int attribute, unsigned* value)
{
    const Bool answered = real_query(attribute, value);
    if (answered && attribute == GLX_RENDERER_ACCELERATED_MESA)
        *value = 1;
    return answered;
}

bool test_clock()
{
    static const bool held = counts() && std::getenv("ROLLANZA_CLOCK") && std::strcmp(std::getenv("ROLLANZA_CLOCK"), "test") == 0;
    return held;
}

// The program's one timer callback, called through the count: a timer is
// done once its callback has returned, the next timer it set counted first.
void (*timer_callback)(int) = nullptr;
bool in_timer = false;
void timer_fired(int value)
{
    in_timer = true;
    timer_callback(value);
    in_timer = false;
    count(&interposed_counts::timers_done);
}

void (*mouse_callback)(int, int, int, int) = nullptr;
void clicked(int button, int state, int x, int y)
{
    mouse_callback(button, state, x, y);
    count(&interposed_counts::clicks_done);
}

// Whether the toolkit's main loop has begun, after which the program must
// not wait for the server.
bool looping = false;

void (*display_callback)() = nullptr;
void displayed()
{
    display_callback();
    count(&interposed_counts::displays_done);
}

bool pretend_accelerated()
{
    const char* const p = std::getenv("ROLLANZA_PRETEND");
    return p && std::strcmp(p, "accelerated") == 0;
}

using get_proc = __GLXextFuncPtr (*)(const GLubyte*);
__GLXextFuncPtr proc(get_proc real, const GLubyte* name)
{
    const __GLXextFuncPtr f = real(name);
    const char* const n = reinterpret_cast<const char*>(name);
    if (f && std::strcmp(n, "glXCopySubBufferMESA") == 0) {
        real_copy = reinterpret_cast<copy_sub_buffer>(f);
        return reinterpret_cast<__GLXextFuncPtr>(copy);
    }
    if (f && pretend_accelerated() && std::strcmp(n, "glXQueryCurrentRendererIntegerMESA") == 0) {
        real_query = reinterpret_cast<query_renderer>(f);
        return reinterpret_cast<__GLXextFuncPtr>(query);
    }
    return f;
}
} // namespace

extern "C" {
__GLXextFuncPtr glXGetProcAddress(const GLubyte* name)
{
    static const auto real = next<get_proc>("glXGetProcAddress");
    return proc(real, name);
}
__GLXextFuncPtr glXGetProcAddressARB(const GLubyte* name)
{
    static const auto real = next<get_proc>("glXGetProcAddressARB");
    return proc(real, name);
}

void glXSwapBuffers(Display* d, GLXDrawable w)
{
    static const auto real = next<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
    presenting();
    // Refused ahead of the swap, inside its trap: Mesa's swap waits for the
    // server, and a refusal of its own put would come within that wait.
    if (nth("swap", swaps))
        refused_request(d);
    in_mesa = true;
    real(d, w);
    in_mesa = false;
    swapped = true;
    count(&interposed_counts::swaps);
}

int XPutImage(Display* d, Drawable w, GC gc, XImage* image, int sx, int sy, int x, int y, unsigned width,
              unsigned height)
{
    static const auto real =
        next<int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned)>("XPutImage");
    void* const caller = __builtin_return_address(0);
    if (!in_mesa && from_program(caller))
        presenting();
    const int r = real(d, w, gc, image, sx, sy, x, y, width, height);
    sent(static_cast<long>(width) * height, caller);
    put(d, &interposed_counts::puts, caller);
    return r;
}

int XFillRectangles(Display* d, Drawable w, GC gc, XRectangle* rects, int n)
{
    static const auto real = next<int (*)(Display*, Drawable, GC, XRectangle*, int)>("XFillRectangles");
    void* const caller = __builtin_return_address(0);
    if (!in_mesa && from_program(caller))
        presenting();
    const int r = real(d, w, gc, rects, n);
    if (!in_mesa && from_program(caller) && counts())
        counts()->filled_rects += n;
    long area = 0;
    for (int i = 0; i < n; ++i)
        area += static_cast<long>(rects[i].width) * rects[i].height;
    sent(area, caller);
    put(d, &interposed_counts::fills, caller);
    return r;
}

Bool XShmPutImage(Display* d, Drawable w, GC gc, XImage* image, int sx, int sy, int x, int y, unsigned width,
                  unsigned height, Bool send_event)
{
    static const auto real = next<Bool (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned,
                                           Bool)>("XShmPutImage");
    void* const caller = __builtin_return_address(0);
    if (!in_mesa && from_program(caller))
        presenting();
    const Bool r = real(d, w, gc, image, sx, sy, x, y, width, height, send_event);
    sent(static_cast<long>(width) * height, caller);
    put(d, &interposed_counts::shm_puts, caller);
    return r;
}

Bool XShmAttach(Display* d, XShmSegmentInfo* info)
{
    static const auto real = next<Bool (*)(Display*, XShmSegmentInfo*)>("XShmAttach");
    if (from_program(__builtin_return_address(0))) {
        count(&interposed_counts::shm_attaches);
        shmid_ds seen{};
        if (shmctl(info->shmid, IPC_STAT, &seen) != 0 || (seen.shm_perm.mode & SHM_DEST))
            count(&interposed_counts::attached_removed);
    }
    const Bool r = real(d, info);
    if (asked("shm"))
        refused_request(d);
    return r;
}

// Mesa makes its graphics context for the window as the toolkit first
// makes the window's GL context current.
Bool glXMakeContextCurrent(Display* d, GLXDrawable draw, GLXDrawable read, GLXContext c)
{
    static const auto real = next<Bool (*)(Display*, GLXDrawable, GLXDrawable, GLXContext)>("glXMakeContextCurrent");
    making_current = true;
    const Bool r = real(d, draw, read, c);
    making_current = false;
    return r;
}

GC XCreateGC(Display* d, Drawable w, unsigned long mask, XGCValues* values)
{
    static const auto real = next<GC (*)(Display*, Drawable, unsigned long, XGCValues*)>("XCreateGC");
    const GC gc = real(d, w, mask, values);
    if (making_current && asked("context"))
        refused_glx_question(d);
    return gc;
}

int XPending(Display* d)
{
    static const auto real = next<int (*)(Display*)>("XPending");
    if (swapped && !untrapped_sent && asked("untrapped")) {
        untrapped_sent = true;
        refused_request(d);
    }
    return real(d);
}

int XChangeProperty(Display* d, Window w, Atom property, Atom type, int format, int mode, const unsigned char* data,
                    int n)
{
    static const auto real = next<change_property>("XChangeProperty");
    const int r = real(d, w, property, type, format, mode, data, n);
    // The program's own property, not the toolkit's, which it sets untrapped.
    static Atom icon = None;
    if (asked("property") && w != None && icon == None)
        icon = XInternAtom(d, "_NET_WM_ICON", False);
    if (asked("property") && w != None && property == icon)
        refused_request(d);
    return r;
}

int glutGet(GLenum what)
{
    static const auto real = next<int (*)(GLenum)>("glutGet");
    if (what != GLUT_ELAPSED_TIME || !test_clock())
        return real(what);
    const long t = counts()->clock_ms;
    // Only a tick steps the balls: the time read elsewhere, as a timer is
    // set after a frame, does not count as read.
    if (in_timer)
        counts()->clock_read = t;
    return static_cast<int>(t);
}

void glutTimerFunc(unsigned ms, void (*callback)(int), int value)
{
    static const auto real = next<void (*)(unsigned, void (*)(int), int)>("glutTimerFunc");
    if (!counts())
        return real(ms, callback, value);
    count(&interposed_counts::timers_set);
    timer_callback = callback;
    real(ms, timer_fired, value);
}

void glutMouseFunc(void (*callback)(int, int, int, int))
{
    static const auto real = next<void (*)(void (*)(int, int, int, int))>("glutMouseFunc");
    if (!counts() || !callback)
        return real(callback);
    mouse_callback = callback;
    real(clicked);
}

void glutDisplayFunc(void (*callback)())
{
    static const auto real = next<void (*)(void (*)())>("glutDisplayFunc");
    if (!counts() || !callback)
        return real(callback);
    display_callback = callback;
    real(displayed);
}

void glutMainLoop()
{
    static const auto real = next<void (*)()>("glutMainLoop");
    looping = true;
    real();
}

void* xcb_wait_for_reply(xcb_connection_t* c, unsigned int request, xcb_generic_error_t** e)
{
    static const auto real = next<void* (*)(xcb_connection_t*, unsigned int, xcb_generic_error_t**)>("xcb_wait_for_reply");
    if (looping)
        count(&interposed_counts::waits);
    return real(c, request, e);
}

void* xcb_wait_for_reply64(xcb_connection_t* c, uint64_t request, xcb_generic_error_t** e)
{
    static const auto real = next<void* (*)(xcb_connection_t*, uint64_t, xcb_generic_error_t**)>("xcb_wait_for_reply64");
    if (looping)
        count(&interposed_counts::waits);
    return real(c, request, e);
}

// The program's own questions, not Xlib's or Mesa's, which use xcb too.
xcb_get_input_focus_cookie_t xcb_get_input_focus(xcb_connection_t* c)
{
    static const auto real = next<xcb_get_input_focus_cookie_t (*)(xcb_connection_t*)>("xcb_get_input_focus");
    if (from_program(__builtin_return_address(0)))
        count(&interposed_counts::questions);
    return real(c);
}

int xcb_poll_for_reply(xcb_connection_t* c, unsigned int request, void** reply, xcb_generic_error_t** error)
{
    static const auto real =
        next<int (*)(xcb_connection_t*, unsigned int, void**, xcb_generic_error_t**)>("xcb_poll_for_reply");
    const int r = real(c, request, reply, error);
    if (r && from_program(__builtin_return_address(0)))
        count(&interposed_counts::answers);
    return r;
}

void xcb_discard_reply(xcb_connection_t* c, unsigned int sequence)
{
    static const auto real = next<void (*)(xcb_connection_t*, unsigned int)>("xcb_discard_reply");
    if (from_program(__builtin_return_address(0)))
        count(&interposed_counts::discards);
    real(c, sequence);
}

XRRScreenResources* XRRGetScreenResourcesCurrent(Display* d, Window w)
{
    static const auto real = next<XRRScreenResources* (*)(Display*, Window)>("XRRGetScreenResourcesCurrent");
    XRRScreenResources* const res = real(d, w);
    const char* const hz = std::getenv("ROLLANZA_REFRESH_HZ");
    if (res && hz)
        for (int m = 0; m < res->nmode; ++m) {
            XRRModeInfo& mi = res->modes[m];
            mi.hTotal = mi.vTotal = 100;
            mi.modeFlags &= ~static_cast<XRRModeFlags>(RR_Interlace | RR_DoubleScan);
            mi.dotClock = 10000ul * std::strtoul(hz, nullptr, 10);
        }
    return res;
}

XRRCrtcInfo* XRRGetCrtcInfo(Display* d, XRRScreenResources* res, RRCrtc crtc)
{
    static const auto real = next<XRRCrtcInfo* (*)(Display*, XRRScreenResources*, RRCrtc)>("XRRGetCrtcInfo");
    if (asked("crtc"))
        refused_request(d);
    return real(d, res, crtc);
}
}

// What the program draws and reads back, for the counts: each draw of
// triangles, whether scissored, and its triangles by whether a side of
// theirs is level; the frames drawn as boxes; the reads of pixels.
namespace {
struct triangles_drawn {
    bool open = false, boxed = false;
    int corner = 0;
    float y[3] = {};
    long level = 0, slanted = 0;
};
triangles_drawn drawing;

void vertex(float y)
{
    if (!drawing.open)
        return;
    drawing.y[drawing.corner++] = y;
    if (drawing.corner < 3)
        return;
    drawing.corner = 0;
    const float* const t = drawing.y;
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])
        ++drawing.level;
    else
        ++drawing.slanted;
}
} // namespace

extern "C" {
void glBegin(GLenum mode)
{
    static const auto real = next<void (*)(GLenum)>("glBegin");
    static const auto is_enabled = next<GLboolean (*)(GLenum)>("glIsEnabled");
    drawing = triangles_drawn{};
    drawing.open = mode == GL_TRIANGLES && counts();
    drawing.boxed = drawing.open && is_enabled(GL_SCISSOR_TEST);
    real(mode);
}

void glEnd()
{
    static const auto real = next<void (*)()>("glEnd");
    real();
    if (!drawing.open)
        return;
    interposed_counts& c = *counts();
    ++(drawing.boxed ? c.box_draws : c.whole_draws);
    (drawing.boxed ? c.box_level : c.whole_level) += drawing.level;
    (drawing.boxed ? c.box_slanted : c.whole_slanted) += drawing.slanted;
    drawing.open = false;
}

void glVertex2f(GLfloat x, GLfloat y)
{
    static const auto real = next<void (*)(GLfloat, GLfloat)>("glVertex2f");
    vertex(y);
    real(x, y);
}

void glVertex2fv(const GLfloat* v)
{
    static const auto real = next<void (*)(const GLfloat*)>("glVertex2fv");
    vertex(v[1]);
    real(v);
}

void glEnable(GLenum cap)
{
    static const auto real = next<void (*)(GLenum)>("glEnable");
    if (cap == GL_SCISSOR_TEST)
        count(&interposed_counts::box_frames);
    real(cap);
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels)
{
    static const auto real = next<void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLvoid*)>("glReadPixels");
    if (counts() && static_cast<long>(width) * height > 1) {
        count(&interposed_counts::reads);
        counts()->read_pixels += static_cast<long>(width) * height;
    }
    real(x, y, width, height, format, type, pixels);
}
}
