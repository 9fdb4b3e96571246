// Presenting, through GLX and Xlib: the way boxes go out chosen once, the
// swap, and the gate on frames in flight. Apart from the other sources,
// whose display callback is named like Xlib's Display type.

#include "present.h"
#include "flat_runs.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <utility>

namespace {
Display* dpy() { return glXGetCurrentDisplay(); }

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

// The window's pixels, as far as the program reads back and sends them
// itself: red, green and blue of 8 bits in a 32-bit word, which GL reads as
// RGBA with red and blue swapped, or of 5, 6 and 5 bits in 16, as GL packs
// them; and whether GL reads rows top down.
enum class pixels { other, rgb888_in_32, rgb565 };
pixels window_pixels(Display* d, Window win, int& depth)
{
    if (!lists_extension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_MESA_pack_invert"))
        return pixels::other;
    XWindowAttributes a;
    {
        const x_trap t(d, x_trap::kind::quiet);
        if (!XGetWindowAttributes(d, win, &a))
            return pixels::other;
    }
    const Visual* const v = a.visual;
    if (!v || v->c_class != TrueColor)
        return pixels::other;
    int n = 0, bits = 0;
    XPixmapFormatValues* const formats = XListPixmapFormats(d, &n);
    for (int i = 0; formats && i < n; ++i)
        if (formats[i].depth == a.depth)
            bits = formats[i].bits_per_pixel;
    if (formats)
        XFree(formats);
    depth = a.depth;
    if (bits == 32 && v->red_mask == 0xff0000 && v->green_mask == 0xff00 && v->blue_mask == 0xff)
        return pixels::rgb888_in_32;
    if (bits == 16 && a.depth == 16 && v->red_mask == 0xf800 && v->green_mask == 0x07e0 && v->blue_mask == 0x001f)
        return pixels::rgb565;
    return pixels::other;
}
} // namespace

presenter presenter::for_current_context(int w, int h)
{
    presenter p;
    Display* const d = dpy();
    if (!d)
        return p;
    // Boxes, at the costs and with the edges of the renderer that draws them.
    const auto boxes = [&p] {
        const char* const renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        p._boxes = true;
        p._costs = box_costs_for(renderer);
        p._exact_edges = ::exact_edges(renderer);
    };
    // An indirect context draws in the server, as an agent with an old GLX
    // of its own gives it (GLX 1.2, its own Mesa): a swap there sends every
    // pixel of the window on to the user's screen, rectangles of one colour
    // go as what they are.
    if (!glXIsDirect(d, glXGetCurrentContext())) {
        const Window win = glXGetCurrentDrawable();
        int depth = 0;
        if (window_pixels(d, win, depth) == pixels::rgb888_in_32 && depth == 24)
            if (fill_out fills = fill_out::for_current_context(d, win, w, h, fill_out::format::rgb888_in_32)) {
                boxes();
                p._out = std::move(fills);
            }
        return p;
    }
    const char* const extensions = glXQueryExtensionsString(d, DefaultScreen(d));
    const auto query = reinterpret_cast<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    unsigned accelerated = 1;
    const bool answered = query && query(GLX_RENDERER_ACCELERATED_MESA, &accelerated);
    if (!boxes_path(extensions, answered, accelerated))
        return p;
    boxes();
    const copy_out copy = copy_out::for_current_context();
    p._out = copy;
    const Window win = glXGetCurrentDrawable();
    int depth = 0;
    switch (window_pixels(d, win, depth)) {
    case pixels::other:
        p._copies_share = image_out::server_shares(d);
        return p;
    case pixels::rgb565:
        // Where the server shares memory, Mesa's copy puts these pixels as
        // cheaply as the program could.
        p._copies_share = image_out::server_shares(d);
        if (!p._copies_share)
            if (fill_out fills = fill_out::for_current_context(d, win, w, h, fill_out::format::rgb565))
                p._out = std::move(fills);
        return p;
    case pixels::rgb888_in_32:
        break;
    }
    image_out images(d, win, depth, copy);
    // Over the connection, rectangles where the window keeps 24 bits of
    // each word and GL gives a buffer of the program's own to draw into.
    if (!images.shares() && depth == 24)
        if (fill_out fills = fill_out::for_current_context(d, win, w, h, fill_out::format::rgb888_in_32)) {
            p._out = std::move(fills);
            return p;
        }
    images.reshape(h);
    p._out = std::move(images);
    return p;
}

presenter::~presenter()
{
    // Once the toolkit has closed the display no context is current, and
    // the server dropped the answer with the connection.
    if (dpy())
        for (; _gate.waiting(); _gate.answered(0))
            xcb_discard_reply(XGetXCBConnection(dpy()), static_cast<unsigned>(_gate.oldest()));
}

presenter::presenter() = default;

presenter::presenter(presenter&& o) noexcept { swap_with(o); }

presenter& presenter::operator=(presenter&& o) noexcept
{
    presenter taken(std::move(o));
    swap_with(taken);
    return *this;
}

void presenter::swap_with(presenter& o) noexcept
{
    std::swap(_boxes, o._boxes);
    std::swap(_costs, o._costs);
    std::swap(_exact_edges, o._exact_edges);
    std::swap(_out, o._out);
    std::swap(_copies_share, o._copies_share);
    std::swap(_gate, o._gate);
    std::swap(_waited, o._waited);
    std::swap(_bytes, o._bytes);
    std::swap(_now_ms, o._now_ms);
}

void presenter::reshape(int w, int h)
{
    if (fill_out* const fills = std::get_if<fill_out>(&_out))
        fills->reshape(w, h);
    else if (image_out* const images = std::get_if<image_out>(&_out))
        images->reshape(h);
}

void presenter::scissor(const pixel_box& b) const
{
    if (const fill_out* const fills = std::get_if<fill_out>(&_out))
        return fills->scissor(b);
    glScissor(b.x0, b.y0, b.width(), b.height());
}

swap_kept presenter::swap(bool probe, int cue_x, int cue_y)
{
    rgb8 corner, cue;
    if (probe) {
        corner = pixel(GL_BACK, 0, 0);
        cue = pixel(GL_BACK, cue_x, cue_y);
    }
    {
        const x_trap t(dpy(), x_trap::kind::presenting);
        glXSwapBuffers(dpy(), glXGetCurrentDrawable());
    }
    _waited = shares_like_mesa();
    if (!_waited) {
        GLint view[4] = {};
        glGetIntegerv(GL_VIEWPORT, view);
        _bytes += flat_runs::image_bytes(view[2], view[3]);
    }
    swap_kept kept;
    if (!probe)
        return kept;
    kept.known = true;
    kept.back = pixel(GL_BACK, cue_x, cue_y) == cue;
    // Reading the front buffer reads the window, as drawing there does.
    if (!sends_boxes()) {
        const front_drawing front;
        kept.front = pixel(GL_FRONT, 0, 0) == corner;
    }
    return kept;
}

void presenter::send(const pixel_box* boxes, int n)
{
    // A window manager may have resized the window since the boxes were
    // drawn; the server may refuse what is sent, and the refusal turns into
    // a whole frame next.
    const x_trap t(dpy(), x_trap::kind::presenting);
    // What crosses to the server where the sending did not wait: a fill's
    // requests, or each box's pixels, as an image's.
    struct sending {
        const pixel_box* boxes;
        int n;
        long& bytes;
        bool copies_wait; // Mesa's, as it puts through memory shared with the server
        long pixels() const
        {
            long sum = 0;
            for (const pixel_box* b = boxes; b < boxes + n; ++b)
                if (!b->empty())
                    sum += flat_runs::image_bytes(b->width(), b->height());
            return sum;
        }
        bool operator()(copy_out& c) const
        {
            c.send(boxes, n);
            if (!copies_wait)
                bytes += pixels();
            return copies_wait;
        }
        bool operator()(image_out& i) const
        {
            const bool waited = i.send(boxes, n);
            if (!waited)
                bytes += pixels();
            return waited;
        }
        bool operator()(fill_out& f) const
        {
            bytes += f.send(boxes, n);
            return false;
        }
    };
    _waited = std::visit(sending{boxes, n, _bytes, shares_like_mesa()}, _out);
}

void presenter::ask()
{
    const int now_ms = _now_ms;
    Display* const d = dpy();
    if (!d)
        return;
    const long bytes = _bytes;
    _bytes = 0;
    xcb_connection_t* const c = XGetXCBConnection(d);
    if (_waited) {
        // The sending's own round trip answered every question before it.
        _waited = false;
        for (; _gate.waiting(); _gate.answered(now_ms))
            xcb_discard_reply(c, static_cast<unsigned>(_gate.oldest()));
        return;
    }
    if (_gate.full())
        xcb_discard_reply(c, static_cast<unsigned>(_gate.newest()));
    // Xlib hands xcb what it has queued first, so the question follows the
    // frame, and one write sends both.
    _gate.asked(xcb_get_input_focus(c).sequence, bytes, now_ms);
    xcb_flush(c);
}

bool presenter::may_send()
{
    const int now_ms = _now_ms;
    Display* const d = dpy();
    if (!_gate.waiting() || !d)
        return true;
    xcb_connection_t* const c = XGetXCBConnection(d);
    const bool answered = _gate.take_answers(now_ms, [c](unsigned long question) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(c, static_cast<unsigned>(question), &reply, &error))
            return false;
        std::free(reply);
        std::free(error);
        return true;
    });
    // The server's errors come before the answer, and xcb holds them for
    // Xlib, whose handler notes each in its trap's book as Xlib reads them:
    // read them now.
    if (answered)
        XEventsQueued(d, QueuedAfterReading);
    return _gate.open(now_ms);
}

bool presenter::take_refusal() { return take_x_refusal(); }

presenter::front_drawing::front_drawing() : _trap(dpy(), x_trap::kind::presenting) { glDrawBuffer(GL_FRONT); }

presenter::front_drawing::~front_drawing() { glDrawBuffer(GL_BACK); }
