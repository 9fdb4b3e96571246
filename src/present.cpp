// Presenting, through GLX and Xlib. Apart from the other sources, whose
// display callback is named like Xlib's Display type.

#include "present.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>

#include <cstdio>
#include <cstdlib>

namespace {
PFNGLXCOPYSUBBUFFERMESAPROC copy_sub_buffer = nullptr;

// The requests whose errors are the program's to take, as serial numbers:
// the server answers an error long after the request, so a trap remembers
// which requests it covered instead of waiting for the answers (GDK's error
// traps work the same way). A few spans are enough: older ones have been
// answered by the time their slot comes round again.
struct span {
    unsigned long first = 1, last = 0;
    bool holds(unsigned long s) const { return first <= s && s <= last; }
};
span spans[16];
unsigned next_span = 0;
unsigned long open_from = 0; // nonzero while a trap is open
bool refused = false;

int on_x_error(Display* dpy, XErrorEvent* e)
{
    bool trapped = open_from && e->serial >= open_from;
    for (const span& s : spans)
        trapped = trapped || s.holds(e->serial);
    if (trapped) {
        refused = true;
        return 0;
    }
    char what[160] = "", code[16], request[64] = "";
    XGetErrorText(dpy, e->error_code, what, sizeof what);
    std::snprintf(code, sizeof code, "%d", e->request_code);
    XGetErrorDatabaseText(dpy, "XRequest", code, code, request, sizeof request);
    std::fprintf(stderr, "rollanza: the X server refused %s: %s\n", request, what);
    std::fflush(stderr);
    std::_Exit(1);
}

void open_trap(Display* d) { open_from = NextRequest(d); }
void close_trap(Display* d)
{
    const unsigned long last = NextRequest(d) - 1;
    if (open_from && last >= open_from)
        spans[next_span++ % (sizeof spans / sizeof spans[0])] = span{open_from, last};
    open_from = 0;
}

// The session ended, the server died or a remote link dropped. Xlib would
// print its own lines and exit; there is nothing to save, only to say so.
int on_lost_display(Display* dpy)
{
    std::fprintf(stderr, "rollanza: display '%s' went away\n", DisplayString(dpy));
    std::fflush(stderr);
    std::_Exit(1);
}

// What the server refuses in its lifetime is noted, not fatal.
class trap {
public:
    explicit trap(Display* d) : _d(d) { open_trap(d); }
    ~trap() { close_trap(_d); }
    trap(const trap&) = delete;
    trap& operator=(const trap&) = delete;

private:
    Display* _d;
};

Display* dpy() { return glXGetCurrentDisplay(); }

// The server's size of the window against the size the program drew for.
bool window_is(int w, int h)
{
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    return XGetGeometry(dpy(), glXGetCurrentDrawable(), &root, &x, &y, &width, &height, &border, &depth)
           && static_cast<int>(width) == w && static_cast<int>(height) == h;
}

// A pixel of a buffer, in GL's window coordinates.
struct rgb8 {
    GLubyte c[4] = {};
    bool operator==(const rgb8& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};
rgb8 pixel(GLenum buffer, int x, int y)
{
    rgb8 p;
    glReadBuffer(buffer);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.c);
    glReadBuffer(GL_BACK);
    return p;
}
} // namespace

void watch_display()
{
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_lost_display);
}

bool choose_presentation()
{
    Display* const d = dpy();
    if (!d)
        return false;
    const char* const extensions = glXQueryExtensionsString(d, DefaultScreen(d));
    const auto query = reinterpret_cast<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    unsigned accelerated = 1;
    const bool answered = query && query(GLX_RENDERER_ACCELERATED_MESA, &accelerated);
    if (!boxes_path(extensions, answered, accelerated))
        return false;
    copy_sub_buffer = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    return copy_sub_buffer != nullptr;
}

swap_kept swap_frame(bool probe, int w, int h, int cue_x, int cue_y)
{
    rgb8 corner, cue;
    if (probe) {
        corner = pixel(GL_BACK, 0, 0);
        cue = pixel(GL_BACK, cue_x, cue_y);
    }
    {
        const trap t(dpy());
        glXSwapBuffers(dpy(), glXGetCurrentDrawable());
    }
    swap_kept kept;
    // Reading the front buffer reads the window, as drawing there does.
    if (probe && begin_front(w, h)) {
        kept.known = true;
        kept.front = pixel(GL_FRONT, 0, 0) == corner;
        kept.back = pixel(GL_BACK, cue_x, cue_y) == cue;
        end_front();
    }
    return kept;
}

void present_boxes(const pixel_box* boxes, int n)
{
    // A window manager may have resized the window since the boxes were
    // drawn; the server may refuse the copy, and the trap turns that into
    // a whole frame next.
    const trap t(dpy());
    const GLXDrawable win = glXGetCurrentDrawable();
    for (int i = 0; i < n; ++i)
        if (!boxes[i].empty())
            copy_sub_buffer(dpy(), win, boxes[i].x0, boxes[i].y0, boxes[i].width(), boxes[i].height());
}

// Mesa's software renderers read the window into the front buffer at the
// size the server gives at that moment, into a buffer of the size they
// took when they last set up the window's buffers: at the first drawing
// after a swap or a flush of the front buffer. A window grown in between
// overruns it (a crash in Xlib's XGetSubImage); one shrunk in between makes
// the server refuse the read. With the server grabbed no other client can
// resize the window from the check to the read and the flush, and where
// the server's size differs from the one the program drew for, the
// renderer's may too: then nothing is drawn there until the whole frames
// the resize brings.
bool begin_front(int w, int h)
{
    Display* const d = dpy();
    open_trap(d);
    XGrabServer(d);
    if (window_is(w, h))
        return true;
    end_front();
    return false;
}

void end_front()
{
    // The toolkit flushes the ungrab with its next look for events, before
    // it waits for any.
    Display* const d = dpy();
    XUngrabServer(d);
    close_trap(d);
}

bool take_refusal()
{
    const bool was = refused;
    refused = false;
    return was;
}
