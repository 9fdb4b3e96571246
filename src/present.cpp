// Presenting, through GLX and Xlib. Apart from the other sources, whose
// display callback is named like Xlib's Display type.

#include "present.h"
#include "flat_runs.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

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
#ifndef GL_PACK_INVERT_MESA
#define GL_PACK_INVERT_MESA 0x8758
#endif

// Boxes read back go out in pieces of at most this many pixels, from memory
// the server shares where it can, so it reads the pixels where they lie,
// and which holds several pieces before the server must have read them;
// else from the program's own buffer, sent over the connection.
const int piece_pixels = 1 << 16, shared_pixels = 1 << 18;
// Filled, a box is cut in pieces of at most this many pixels: rectangles
// merge down the rows of a piece, not across two.
const int fill_pixels = 1 << 18;
// What a window of depth 24 keeps of a 32-bit pixel.
const std::uint32_t rgb_planes = 0xffffffu;

// The window's pixels from GL's quickest read, red first: blue first.
void to_window_order(std::uint32_t* p, int count)
{
    for (std::uint32_t* const end = p + count; p < end; ++p)
        *p = (*p & 0xff00ff00u) | (*p >> 16 & 0xffu) | (*p & 0xffu) << 16;
}

// An image of 32-bit pixels in the window's order, w by h, at data.
XImage window_image(int depth, int w, int h, std::uint32_t* data)
{
    XImage image{};
    image.format = ZPixmap;
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = depth;
    image.bits_per_pixel = 32;
    image.red_mask = 0xff0000;
    image.green_mask = 0xff00;
    image.blue_mask = 0xff;
    image.width = w;
    image.height = h;
    image.bytes_per_line = 4 * w;
    image.data = reinterpret_cast<char*>(data);
    XInitImage(&image);
    return image;
}

// Whether the window's pixels are what GL reads as RGBA with red and blue
// swapped, 32 bits a pixel, and GL can read its rows top down: then boxes
// are read back and put into the window directly.
bool puts_pixels(Display* d, Window win, int& depth)
{
    if (!lists_extension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_MESA_pack_invert"))
        return false;
    XWindowAttributes a;
    {
        const x_trap t(d, x_trap::kind::quiet);
        if (!XGetWindowAttributes(d, win, &a))
            return false;
    }
    const Visual* const v = a.visual;
    if (!v || v->c_class != TrueColor || v->red_mask != 0xff0000 || v->green_mask != 0xff00 || v->blue_mask != 0xff)
        return false;
    int n = 0;
    XPixmapFormatValues* const formats = XListPixmapFormats(d, &n);
    bool whole_words = false;
    for (int i = 0; formats && i < n; ++i)
        if (formats[i].depth == a.depth)
            whole_words = formats[i].bits_per_pixel == 32;
    if (formats)
        XFree(formats);
    depth = a.depth;
    return whole_words;
}
} // namespace

// A frame's rectangles, gathered from all its boxes so that each colour is
// set once and filled in one request.
struct presenter::fill_out {
    struct coloured {
        std::uint32_t pixel;
        XRectangle r;
    };
    flat_runs runs;
    std::vector<coloured> rects;
    std::vector<XRectangle> one_colour;
};

presenter presenter::for_current_context(int height)
{
    presenter p;
    p._height = height;
    Display* const d = dpy();
    if (!d)
        return p;
    const char* const extensions = glXQueryExtensionsString(d, DefaultScreen(d));
    const auto query = reinterpret_cast<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    unsigned accelerated = 1;
    const bool answered = query && query(GLX_RENDERER_ACCELERATED_MESA, &accelerated);
    if (!boxes_path(extensions, answered, accelerated))
        return p;
    p._mesa_copy = reinterpret_cast<copy_sub_buffer>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    const char* const renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    p._costs = box_costs_for(renderer);
    p._exact_edges = ::exact_edges(renderer);
    const Window win = glXGetCurrentDrawable();
    if (puts_pixels(d, win, p._depth)) {
        p._display = d;
        {
            const x_trap t(d, x_trap::kind::quiet);
            p._gc = XCreateGC(d, win, 0, nullptr);
        }
        if (!p.share()) {
            // Filled only where the window keeps 24 bits of each word.
            if (p._depth == 24)
                p._fills = std::make_unique<fill_out>();
            p._own = std::make_unique<std::uint32_t[]>(p._fills ? fill_pixels : piece_pixels);
        }
    }
    return p;
}

// Shares memory with the server, and whether it could. A server across a
// network cannot attach it, and refuses.
bool presenter::share()
{
    Display* const d = _display;
    if (!XShmQueryExtension(d))
        return false;
    XShmSegmentInfo shared{};
    shared.shmid = shmget(IPC_PRIVATE, shared_pixels * sizeof(std::uint32_t), IPC_CREAT | 0600);
    if (shared.shmid < 0)
        return false;
    void* const at = shmat(shared.shmid, nullptr, 0);
    if (at != reinterpret_cast<void*>(-1)) {
        shared.shmaddr = static_cast<char*>(at);
        shared.readOnly = True;
        bool refused = false;
        {
            // Quiet: a refusal here changes how pixels go out, not what the
            // screen shows. The round trip brings it inside the trap.
            const x_trap t(d, x_trap::kind::quiet);
            XShmAttach(d, &shared);
            XSync(d, False);
            refused = t.refused();
        }
        if (refused) {
            shmdt(at);
        } else {
            _shm_segment = shared.shmseg;
            _shm_id = shared.shmid;
            _shared = static_cast<std::uint32_t*>(at);
        }
    }
    // Gone once both have detached, at the latest when the program ends.
    shmctl(shared.shmid, IPC_RMID, nullptr);
    return _shared != nullptr;
}

presenter::~presenter()
{
    Display* const d = _display;
    // Once the toolkit has closed the display no context is current, and
    // the server freed its side of both with the connection.
    if (_gate.waiting() && glXGetCurrentDisplay())
        for (frame_gate& g = _gate; g.waiting(); g.answered(0))
            xcb_discard_reply(XGetXCBConnection(glXGetCurrentDisplay()), static_cast<unsigned>(g.oldest()));
    if (d && glXGetCurrentDisplay() == d) {
        const x_trap t(d, x_trap::kind::quiet);
        if (_shared) {
            XShmSegmentInfo shared{};
            shared.shmseg = _shm_segment;
            XShmDetach(d, &shared);
        }
        if (_gc)
            XFreeGC(d, static_cast<GC>(_gc));
    }
    if (_shared)
        shmdt(_shared);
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
    std::swap(_mesa_copy, o._mesa_copy);
    std::swap(_costs, o._costs);
    std::swap(_exact_edges, o._exact_edges);
    std::swap(_height, o._height);
    std::swap(_display, o._display);
    std::swap(_gc, o._gc);
    std::swap(_depth, o._depth);
    std::swap(_shm_segment, o._shm_segment);
    std::swap(_shm_id, o._shm_id);
    std::swap(_shared, o._shared);
    std::swap(_own, o._own);
    std::swap(_fills, o._fills);
    std::swap(_gate, o._gate);
    std::swap(_waited, o._waited);
    std::swap(_bytes, o._bytes);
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
    _waited = false;
    if (_fills) {
        glPixelStorei(GL_PACK_INVERT_MESA, 1);
        _fills->rects.clear();
        for (const pixel_box* b = boxes; b < boxes + n; ++b)
            if (!b->empty())
                send_fills(*b);
        glPixelStorei(GL_PACK_INVERT_MESA, 0);
        std::vector<fill_out::coloured>& all = _fills->rects;
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.pixel < b.pixel; });
        std::vector<XRectangle>& one = _fills->one_colour;
        for (std::size_t i = 0; i < all.size();) {
            one.clear();
            const std::uint32_t pixel = all[i].pixel;
            for (; i < all.size() && all[i].pixel == pixel; ++i)
                one.push_back(all[i].r);
            XSetForeground(dpy(), static_cast<GC>(_gc), pixel);
            XFillRectangles(dpy(), glXGetCurrentDrawable(), static_cast<GC>(_gc), one.data(), static_cast<int>(one.size()));
            _bytes += flat_runs::colour_bytes + flat_runs::rect_bytes * static_cast<long>(one.size());
        }
        return;
    }
    const GLXDrawable win = glXGetCurrentDrawable();
    const auto copy = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(_mesa_copy);
    // Mesa's software copy flushes the renderer and waits for the server at
    // every box, tens of microseconds; a box read back and put costs its
    // pixels and a request, at twice the cost a pixel of Mesa's shared
    // memory. Large boxes go through Mesa.
    const long mesa_from = 40000;
    glPixelStorei(GL_PACK_INVERT_MESA, 1);
    XShmSegmentInfo shared{};
    shared.shmseg = _shm_segment;
    shared.shmid = _shm_id;
    shared.shmaddr = reinterpret_cast<char*>(_shared);
    shared.readOnly = True;
    const bool sharing = _shared != nullptr;
    std::uint32_t* const buffer = sharing ? _shared : _own.get();
    const int room = sharing ? shared_pixels : piece_pixels;
    int used = 0;
    for (int i = 0; i < n; ++i) {
        const pixel_box& b = boxes[i];
        if (b.empty())
            continue;
        if (!_gc || b.area() >= mesa_from) {
            copy(dpy(), win, b.x0, b.y0, b.width(), b.height());
            _waited = shares_like_mesa();
            if (!_waited)
                _bytes += flat_runs::image_bytes(b.width(), b.height());
            continue;
        }
        _waited = false;
        const int rows = std::max(1, piece_pixels / b.width());
        for (int y = b.y0; y < b.y1; y += rows) {
            const int h = std::min(rows, b.y1 - y), count = b.width() * h;
            // The server may still be reading what the shared buffer holds;
            // the program's own is sent before the put returns.
            if (used + count > room) {
                XSync(dpy(), False);
                used = 0;
            }
            std::uint32_t* const at = buffer + used;
            // GL's quickest read, red first; the window's pixels hold blue first.
            glReadPixels(b.x0, y, b.width(), h, GL_RGBA, GL_UNSIGNED_BYTE, at);
            to_window_order(at, count);
            XImage image = window_image(_depth, b.width(), h, at);
            image.obdata = reinterpret_cast<char*>(&shared);
            const int x = b.x0, top = _height - y - h;
            if (sharing) {
                XShmPutImage(dpy(), win, static_cast<GC>(_gc), &image, 0, 0, x, top, b.width(), h, False);
                used += count;
            } else {
                XPutImage(dpy(), win, static_cast<GC>(_gc), &image, 0, 0, x, top, b.width(), h);
                _bytes += flat_runs::image_bytes(b.width(), h);
            }
        }
    }
    glPixelStorei(GL_PACK_INVERT_MESA, 0);
    if (used > 0) {
        XSync(dpy(), False);
        _waited = true;
    }
}

// A box read back in pieces and cut into rectangles of one colour, which
// wait for the frame's other boxes, and images, which go out at once.
void presenter::send_fills(const pixel_box& b)
{
    const int w = b.width(), rows = std::max(1, fill_pixels / w);
    std::uint32_t* const at = _own.get();
    for (int y = b.y0; y < b.y1; y += rows) {
        const int h = std::min(rows, b.y1 - y), top = _height - y - h;
        glReadPixels(b.x0, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, at);
        to_window_order(at, w * h);
        flat_runs& runs = _fills->runs;
        runs.cut(at, w, h, w, rgb_planes);
        for (const flat_runs::rect& r : runs.rects())
            _fills->rects.push_back({r.pixel, XRectangle{static_cast<short>(b.x0 + r.x), static_cast<short>(top + r.y),
                                                         static_cast<unsigned short>(r.w),
                                                         static_cast<unsigned short>(r.h)}});
        for (const flat_runs::rows& i : runs.images()) {
            XImage image = window_image(_depth, w, i.y1 - i.y0, at + static_cast<std::ptrdiff_t>(i.y0) * w);
            XPutImage(dpy(), glXGetCurrentDrawable(), static_cast<GC>(_gc), &image, 0, 0, b.x0, top + i.y0, w,
                      i.y1 - i.y0);
            _bytes += flat_runs::image_bytes(w, i.y1 - i.y0);
        }
    }
}

void presenter::ask(int now_ms)
{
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

bool presenter::may_send(int now_ms)
{
    Display* const d = dpy();
    if (!_gate.waiting() || !d)
        return true;
    bool answered = false;
    while (_gate.waiting()) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(XGetXCBConnection(d), static_cast<unsigned>(_gate.oldest()), &reply, &error))
            break;
        std::free(reply);
        std::free(error);
        _gate.answered(now_ms);
        answered = true;
    }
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
