// Boxes put into the window as images, through Xlib and MIT-SHM.

#include "image_out.h"
#include "window_pixels.h"

#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>

namespace {
// Boxes read back go out in pieces of at most this many pixels, from memory
// the server shares, which holds several pieces before the server must have
// read them, or else from the program's own buffer.
const int piece_pixels = 1 << 16, shared_pixels = 1 << 18;
// Mesa's software copy flushes the renderer and waits for the server at
// every box, tens of microseconds; a box read back and put costs its
// pixels and a request, at twice the cost a pixel of Mesa's shared
// memory. Boxes this large go through Mesa.
const long mesa_from = 40000;

// Memory of shared_pixels shared with the server: attached as it is made,
// where the server takes it (a server across a network refuses it), and
// let go as it goes, on the server while a display is current.
class shared_segment {
public:
    explicit shared_segment(Display* d)
    {
        if (!XShmQueryExtension(d))
            return;
        _info.shmid = shmget(IPC_PRIVATE, shared_pixels * sizeof(std::uint32_t), IPC_CREAT | 0600);
        if (_info.shmid < 0)
            return;
        void* const at = shmat(_info.shmid, nullptr, 0);
        if (at != reinterpret_cast<void*>(-1)) {
            _info.shmaddr = static_cast<char*>(at);
            _info.readOnly = True;
            bool refused = false;
            {
                // Quiet: a refusal here changes how pixels go out, not what
                // the screen shows. The round trip brings it inside the trap.
                const x_trap t(d, x_trap::kind::quiet);
                XShmAttach(d, &_info);
                XSync(d, False);
                refused = t.refused();
            }
            if (refused)
                shmdt(at);
            else
                _pixels = static_cast<std::uint32_t*>(at);
        }
        // Gone once both have detached, at the latest when the program ends.
        shmctl(_info.shmid, IPC_RMID, nullptr);
    }
    ~shared_segment()
    {
        if (!_pixels)
            return;
        if (Display* const d = glXGetCurrentDisplay()) {
            const x_trap t(d, x_trap::kind::quiet);
            XShmDetach(d, &_info);
        }
        shmdt(_pixels);
    }
    shared_segment(const shared_segment&) = delete;
    shared_segment& operator=(const shared_segment&) = delete;

    // Where the memory lies here; null where the server did not take it.
    std::uint32_t* pixels() const { return _pixels; }
    // What an image put from it names, as MIT-SHM asks.
    XShmSegmentInfo* info() { return &_info; }

private:
    XShmSegmentInfo _info{};
    std::uint32_t* _pixels = nullptr;
};
} // namespace

struct image_out::held {
    held(Display* d, Window w, int depth_)
        : gc(d, w), depth(depth_), segment(d),
          own(segment.pixels() ? nullptr : std::make_unique<std::uint32_t[]>(piece_pixels))
    {
    }

    const window_gc gc;
    const int depth;
    shared_segment segment;
    const std::unique_ptr<std::uint32_t[]> own;
};

bool image_out::server_shares(Display* d) { return shared_segment(d).pixels() != nullptr; }

image_out::image_out(Display* d, unsigned long window, int depth, copy_out copy)
    : _held(std::make_unique<held>(d, window, depth)), _copy(copy)
{
}

image_out::~image_out() = default;
image_out::image_out(image_out&&) noexcept = default;
image_out& image_out::operator=(image_out&&) noexcept = default;

bool image_out::shares() const { return _held->segment.pixels() != nullptr; }

bool image_out::send(const pixel_box* boxes, int n)
{
    Display* const d = glXGetCurrentDisplay();
    const GLXDrawable win = glXGetCurrentDrawable();
    held& h = *_held;
    std::uint32_t* const shared = h.segment.pixels();
    const bool sharing = shared != nullptr;
    std::uint32_t* const buffer = sharing ? shared : h.own.get();
    const int room = sharing ? shared_pixels : piece_pixels;
    const rows_top_down top_down;
    bool waited = false;
    int used = 0;
    for (const pixel_box* b = boxes; b < boxes + n; ++b) {
        if (b->empty())
            continue;
        if (b->area() >= mesa_from) {
            _copy.send(*b);
            // Mesa waits for the server where it shares memory as we do.
            waited = sharing;
            continue;
        }
        waited = false;
        const int w = b->width(), rows = std::max(1, piece_pixels / w);
        for (int y = b->y0; y < b->y1; y += rows) {
            const int r = std::min(rows, b->y1 - y), count = w * r;
            // The server may still be reading what the shared buffer holds;
            // the program's own is sent before the put returns.
            if (used + count > room) {
                XSync(d, False);
                used = 0;
            }
            std::uint32_t* const at = buffer + used;
            read_window_order(b->x0, y, w, r, at);
            XImage image = window_image(rgb888_in_32(h.depth), w, r, at);
            image.obdata = reinterpret_cast<char*>(h.segment.info());
            const int top = _height - y - r;
            if (sharing) {
                XShmPutImage(d, win, h.gc.get(), &image, 0, 0, b->x0, top, w, r, False);
                used += count;
            } else {
                XPutImage(d, win, h.gc.get(), &image, 0, 0, b->x0, top, w, r);
            }
        }
    }
    if (used > 0) {
        XSync(d, False);
        waited = true;
    }
    return waited;
}
