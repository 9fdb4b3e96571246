// Boxes as rectangles of one colour, through Xlib, from a framebuffer
// object of the program's own.

#include "fill_out.h"
#include "flat_runs.h"
#include "present.h"
#include "window_pixels.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {
// A box is cut in pieces of at most this many pixels: rectangles merge
// down the rows of a piece, not across two.
const int fill_pixels = 1 << 18;

template <class F> F gl_function(const char* name)
{
    return reinterpret_cast<F>(glXGetProcAddress(reinterpret_cast<const GLubyte*>(name)));
}
} // namespace

// The buffer drawn into, the size of the window, kept by the program: a
// framebuffer object with one colour buffer, bound while it lives.
class own_buffer {
public:
    own_buffer()
        : _gen_framebuffers(gl_function<PFNGLGENFRAMEBUFFERSPROC>("glGenFramebuffers")),
          _delete_framebuffers(gl_function<PFNGLDELETEFRAMEBUFFERSPROC>("glDeleteFramebuffers")),
          _bind_framebuffer(gl_function<PFNGLBINDFRAMEBUFFERPROC>("glBindFramebuffer")),
          _gen_renderbuffers(gl_function<PFNGLGENRENDERBUFFERSPROC>("glGenRenderbuffers")),
          _delete_renderbuffers(gl_function<PFNGLDELETERENDERBUFFERSPROC>("glDeleteRenderbuffers")),
          _bind_renderbuffer(gl_function<PFNGLBINDRENDERBUFFERPROC>("glBindRenderbuffer")),
          _storage(gl_function<PFNGLRENDERBUFFERSTORAGEPROC>("glRenderbufferStorage")),
          _attach(gl_function<PFNGLFRAMEBUFFERRENDERBUFFERPROC>("glFramebufferRenderbuffer")),
          _status(gl_function<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus"))
    {
    }
    ~own_buffer()
    {
        // Once the toolkit has closed the window no context is current, and
        // the buffer went with it.
        if (!_framebuffer || !glXGetCurrentContext())
            return;
        _bind_framebuffer(GL_FRAMEBUFFER, 0);
        _delete_framebuffers(1, &_framebuffer);
        _delete_renderbuffers(1, &_colour);
    }
    own_buffer(const own_buffer&) = delete;
    own_buffer& operator=(const own_buffer&) = delete;

    // Whether GL has framebuffer objects: GL 3.0, or the extension.
    static bool offered()
    {
        const char* const version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const char* const extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        return (version && version[0] >= '3' && version[1] == '.')
               || lists_extension(extensions, "GL_ARB_framebuffer_object");
    }

    // Made w by h, of the internal format given, and bound for drawing and
    // reading; whether GL took it.
    bool make(int w, int h, GLenum internal)
    {
        _internal = internal;
        _gen_framebuffers(1, &_framebuffer);
        _gen_renderbuffers(1, &_colour);
        _bind_framebuffer(GL_FRAMEBUFFER, _framebuffer);
        resize(w, h);
        _attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colour);
        return _status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void resize(int w, int h)
    {
        GLint most = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &most);
        _bind_renderbuffer(GL_RENDERBUFFER, _colour);
        // A window larger than GL can draw is drawn as far as it can.
        _storage(GL_RENDERBUFFER, _internal, std::clamp(w, 1, std::max(most, 1)), std::clamp(h, 1, std::max(most, 1)));
    }

private:
    const PFNGLGENFRAMEBUFFERSPROC _gen_framebuffers;
    const PFNGLDELETEFRAMEBUFFERSPROC _delete_framebuffers;
    const PFNGLBINDFRAMEBUFFERPROC _bind_framebuffer;
    const PFNGLGENRENDERBUFFERSPROC _gen_renderbuffers;
    const PFNGLDELETERENDERBUFFERSPROC _delete_renderbuffers;
    const PFNGLBINDRENDERBUFFERPROC _bind_renderbuffer;
    const PFNGLRENDERBUFFERSTORAGEPROC _storage;
    const PFNGLFRAMEBUFFERRENDERBUFFERPROC _attach;
    const PFNGLCHECKFRAMEBUFFERSTATUSPROC _status;
    GLuint _framebuffer = 0, _colour = 0;
    GLenum _internal = GL_RGBA8;
};

// What sending as rectangles holds: the graphics context, the buffer drawn
// into, what boxes are read back into and cut, and a frame's rectangles,
// gathered from all its boxes so that each colour is set once and filled
// in one request.
struct fill_out::held {
    held(Display* d, Window w, format f)
        : gc(d, w), sixteen(f == format::rgb565), pixels(std::make_unique<std::uint32_t[]>(fill_pixels)),
          narrow(sixteen ? std::make_unique<std::uint16_t[]>(fill_pixels) : nullptr)
    {
    }

    // Rows top first, in the window's pixels, w by h from the buffer's row
    // top: into pixels, and for 16 bits into narrow too, as images take them.
    void read(int x0, int top, int w, int h)
    {
        if (!sixteen)
            return read_window_order(x0, top, w, h, pixels.get());
        // GL's 5, 6 and 5 bits, red highest, are the window's 16; rows of
        // an odd width are two bytes short of a word.
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glReadPixels(x0, top, w, h, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, narrow.get());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        std::copy(narrow.get(), narrow.get() + static_cast<std::ptrdiff_t>(w) * h, pixels.get());
    }

    // Rows y0 <= y < y1 of the piece just read, w wide, put at (x, top + y0).
    void put(Display* d, Window win, int x, int top, int w, int y0, int y1)
    {
        const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(y0) * w;
        XImage image = sixteen ? window_image(rgb565, w, y1 - y0, narrow.get() + from)
                               : window_image(rgb888_in_32(24), w, y1 - y0, pixels.get() + from);
        XPutImage(d, win, gc.get(), &image, 0, 0, x, top + y0, w, y1 - y0);
        bytes += flat_runs::image_header_bytes + static_cast<long>(image.bytes_per_line) * (y1 - y0);
    }

    // A box read back in pieces and cut into rectangles of one colour,
    // which wait for the frame's other boxes, and images, which go out at
    // once. The buffer holds the picture's rows top first, as the window.
    void cut(Display* d, Window win, const pixel_box& b)
    {
        const int w = b.width(), rows = std::max(1, fill_pixels / w), bottom = height - b.y0;
        const std::uint32_t planes = sixteen ? 0xffffu : rgb_planes;
        for (int top = height - b.y1; top < bottom; top += rows) {
            const int h = std::min(rows, bottom - top);
            read(b.x0, top, w, h);
            runs.cut(pixels.get(), w, h, w, planes);
            for (const flat_runs::rect& r : runs.rects())
                rects.push_back({r.pixel, XRectangle{static_cast<short>(b.x0 + r.x), static_cast<short>(top + r.y),
                                                     static_cast<unsigned short>(r.w), static_cast<unsigned short>(r.h)}});
            for (const flat_runs::rows& i : runs.images())
                put(d, win, b.x0, top, w, i.y0, i.y1);
        }
    }

    // Every colour once, its rectangles in one request.
    void fill(Display* d, Window win)
    {
        std::sort(rects.begin(), rects.end(), [](const coloured& a, const coloured& b) { return a.pixel < b.pixel; });
        for (std::size_t i = 0; i < rects.size();) {
            one_colour.clear();
            const std::uint32_t pixel = rects[i].pixel;
            for (; i < rects.size() && rects[i].pixel == pixel; ++i)
                one_colour.push_back(rects[i].r);
            XSetForeground(d, gc.get(), pixel);
            XFillRectangles(d, win, gc.get(), one_colour.data(), static_cast<int>(one_colour.size()));
            bytes += flat_runs::colour_bytes + flat_runs::rect_bytes * static_cast<long>(one_colour.size());
        }
    }

    struct coloured {
        std::uint32_t pixel;
        XRectangle r;
    };
    const window_gc gc;
    const bool sixteen;
    own_buffer buffer;
    bool own = false; // whether buffer is the one drawn into, or the back buffer
    int height = 0;
    const std::unique_ptr<std::uint32_t[]> pixels;
    const std::unique_ptr<std::uint16_t[]> narrow;
    flat_runs runs;
    std::vector<coloured> rects;
    std::vector<XRectangle> one_colour;
    long bytes = 0; // of the requests of the frame being sent
};

fill_out::fill_out() = default;
fill_out::~fill_out() = default;
fill_out::fill_out(fill_out&&) noexcept = default;
fill_out& fill_out::operator=(fill_out&&) noexcept = default;

fill_out fill_out::for_current_context(Display* d, unsigned long window, int w, int h, format pixels)
{
    fill_out f;
    // An indirect context has no framebuffer objects (GLX's protocol has
    // none), but its back buffer is the server's, which takes the window's
    // size as the server resizes the window: never swapped, it is the
    // buffer drawn into.
    const bool own = own_buffer::offered();
    if (!own && glXIsDirect(d, glXGetCurrentContext()))
        return f;
    auto held = std::make_unique<fill_out::held>(d, window, pixels);
    if (own && !held->buffer.make(w, h, pixels == format::rgb565 ? GL_RGB565 : GL_RGBA8))
        return f;
    held->own = own;
    held->height = h;
    f._held = std::move(held);
    return f;
}

void fill_out::scissor(const pixel_box& b) const { glScissor(b.x0, _held->height - b.y1, b.width(), b.height()); }

void fill_out::reshape(int w, int h)
{
    if (_held->own)
        _held->buffer.resize(w, h);
    _held->height = h;
}

long fill_out::send(const pixel_box* boxes, int n)
{
    Display* const d = glXGetCurrentDisplay();
    const GLXDrawable win = glXGetCurrentDrawable();
    held& h = *_held;
    h.rects.clear();
    h.bytes = 0;
    for (const pixel_box* b = boxes; b < boxes + n; ++b)
        if (!b->empty())
            h.cut(d, win, *b);
    h.fill(d, win);
    return h.bytes;
}
