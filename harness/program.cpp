/*
 * Starts the program under test as a child process, finds its window, drives it and reads its
 * pixels and properties back over X. Two displays matter: view() is the one the window lives on,
 * while x_ is the outer server, which takes the pointer and keys and, for a nested run, supplies
 * the pixels. wait_window has to succeed first, because it finds the win_ that the window calls
 * act on. Input and window requests return without waiting for the program to react; wait_picture
 * and wait_still watch for the result by repeating grab().
 */
#include "program.h"

#include "deadline.h"
#include "session.h"
#include "text_file.h"
#include "window_tree.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace xh {

namespace {
// Tells apart the logs of programs started by one test process; the pid in the name does so
// between processes.
int started = 0;
} // namespace

// A nested run forces from_screen_, since win_ is then an id on the inner server and means nothing
// on x_'s connection, from which grab() reads.
app::app(xserver& x, const std::string& exe, const run_options& opt)
    : x_(x), in_(opt.in), from_screen_(opt.from_screen || opt.in)
{
    log_ = artifact_dir() + "/rollanza." + std::to_string(getpid()) + "." + std::to_string(++started) + ".log";
    child_setup s;
    s.argv = {exe};
    s.argv.insert(s.argv.end(), opt.args.begin(), opt.args.end());
    // The nested display wins over opt.display, and the server's own name is used when neither is
    // given.
    s.env = {"DISPLAY=" + (in_ ? in_->display() : !opt.display.empty() ? opt.display : x.name())};
    if (in_ && !in_->xauthority().empty())
        s.env.push_back("XAUTHORITY=" + in_->xauthority());
    if (!opt.gallium.empty())
        s.env.push_back("GALLIUM_DRIVER=" + opt.gallium);
    s.env.insert(s.env.end(), opt.env.begin(), opt.env.end());
    s.output = log_;
    process_ = child(s);
}

// Killed at once: a test that ends with the program still running has
// no more use for it.
app::~app() { process_.end(std::chrono::milliseconds(0)); }

Display* app::view() const { return in_ ? in_->inner_dpy() : x_.dpy(); }

// The deadline is handed whole to both waits, first for the window and then for its painting, so a
// call may last about twice as long.
bool app::wait_window(std::chrono::milliseconds deadline)
{
    Display* dpy = nullptr;
    const bool mapped = poll(
        [&] {
            if (!running() || !(dpy = view()))
                return false;
            win_ = find_titled(dpy, "Rollanza");
            XWindowAttributes a;
            // IsViewable also requires every ancestor to be mapped: a window mapped inside a frame
            // that is not yet shown does not pass.
            return win_ && XGetWindowAttributes(dpy, win_, &a) && a.map_state == IsViewable;
        },
        deadline);
    if (!mapped)
        return false;
    image last;
    // Painted once the table's green shows in a corner.
    return wait_picture([](const image& img) { return img.at(2, 2).g > 100; }, last, deadline);
}

void app::move(int x, int y)
{
    int wx, wy, w, h;
    geometry(wx, wy, w, h);
    // Both terms are in the outer server's coordinates, as geometry() has already added a nested
    // display's origin.
    x_.move(wx + x, wy + y);
}

namespace {
// A pixel's channel in 8 bits: a 16-bit screen's 5 or 6 widened, their top
// bits repeated below, so that a full channel reads 255.
std::uint8_t channel(unsigned long pixel, unsigned long mask)
{
    // With no bit set, the search for the lowest one below would have nothing to stop at.
    if (!mask)
        return 0;
    int shift = 0, bits = 0;
    while (!(mask >> shift & 1))
        ++shift;
    while (bits < 32 && (mask >> (shift + bits) & 1))
        ++bits;
    const unsigned long v = (pixel & mask) >> shift;
    // Wider channels keep their top 8 bits: of 10 bits, 1023 becomes 255.
    if (bits >= 8)
        return static_cast<std::uint8_t>(v >> (bits - 8));
    // For 5 bits, 31 gives 248 | 7 = 255 and 16 gives 128 | 4 = 132; for 6 bits, 63 gives 252 | 3
    // = 255.
    return static_cast<std::uint8_t>(v << (8 - bits) | v >> std::max(0, 2 * bits - 8));
}

// The pixels of an image the server gave, which is then freed; empty
// where it gave none.
image taken(XImage* xi)
{
    image img;
    if (!xi)
        return img;
    img.w = xi->width;
    img.h = xi->height;
    img.px.resize(static_cast<size_t>(img.w) * img.h * 3);
    size_t i = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const unsigned long p = XGetPixel(xi, x, y);
            img.px[i++] = channel(p, xi->red_mask);
            img.px[i++] = channel(p, xi->green_mask);
            img.px[i++] = channel(p, xi->blue_mask);
        }
    // Frees the pixel data along with the structure, so xi must not be read after this.
    XDestroyImage(xi);
    return img;
}
} // namespace

image app::grab() const
{
    image img;
    Display* dpy = x_.dpy();
    XWindowAttributes a;
    if (!win_ || !view() || !XGetWindowAttributes(view(), win_, &a))
        return img;
    XImage* xi = nullptr;
    if (from_screen_) {
        int x, y, w, h;
        geometry(x, y, w, h);
        const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
        // The server refuses a rectangle that leaves the root window, so it is not asked for one.
        // On a screen 1280 wide, a window 800 wide at x = 500 ends at 1300 and yields an empty
        // image.
        if (x < 0 || y < 0 || x + w > sw || y + h > sh)
            return img; // partly off the screen: not all of it shows
        xi = XGetImage(dpy, DefaultRootWindow(dpy), x, y, a.width, a.height, AllPlanes, ZPixmap);
    } else {
        xi = XGetImage(dpy, win_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    }
    return taken(xi);
}

image grab_window(Display* dpy, unsigned long win)
{
    XWindowAttributes a;
    if (!win || !dpy || !XGetWindowAttributes(dpy, win, &a))
        return {};
    return taken(XGetImage(dpy, win, 0, 0, a.width, a.height, AllPlanes, ZPixmap));
}

std::string app::output() const { return file_text(log_); }

std::string app::title() const
{
    char* name = nullptr;
    std::string t;
    if (win_ && XFetchName(view(), win_, &name) && name) {
        t = name;
        XFree(name);
    }
    return t;
}

namespace {
// The whole of a property: its type, and its items as Xlib hands them (longs for 32-bit ones).
std::vector<unsigned char> property_bytes(Display* dpy, Window w, const char* name, int& format, unsigned long& items)
{
    Atom type;
    unsigned long after;
    unsigned char* data = nullptr;
    std::vector<unsigned char> out;
    items = 0;
    // The length is counted in 32-bit units, so up to 4 MB is read; anything beyond that is left
    // out.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1 << 20, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success && data && type != None) {
        // Xlib stores each 32-bit item in a long: where that is 8 bytes, three items fill 24
        // bytes, not 12.
        const size_t size = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
        out.assign(data, data + items * size);
    }
    if (data)
        XFree(data);
    return out;
}
} // namespace

std::vector<unsigned long> app::cardinals(const char* property) const
{
    int format = 0;
    unsigned long n = 0;
    const std::vector<unsigned char> bytes = property_bytes(view(), win_, property, format, n);
    std::vector<unsigned long> out;
    // A missing property has format 0 and so gives an empty list. The mask drops the upper half of
    // a 64-bit long, which may be filled with copies of the sign bit.
    if (format == 32)
        for (unsigned long i = 0; i < n; ++i)
            out.push_back(reinterpret_cast<const unsigned long*>(bytes.data())[i] & 0xffffffffUL);
    return out;
}

std::string app::property_type(const char* property) const
{
    Atom type = None;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    Display* dpy = view();
    // A length of 0 asks for the type without the contents; type stays None where the property
    // does not exist. Xlib may still allocate a buffer, hence the XFree.
    XGetWindowProperty(dpy, win_, XInternAtom(dpy, property, False), 0, 0, False, AnyPropertyType, &type, &format, &n,
                       &after, &data);
    if (data)
        XFree(data);
    std::string name;
    if (type != None)
        if (char* const text = XGetAtomName(dpy, type)) {
            name = text;
            XFree(text);
        }
    return name;
}

std::vector<std::string> app::strings(const char* property) const
{
    int format = 0;
    unsigned long n = 0;
    const std::vector<unsigned char> bytes = property_bytes(view(), win_, property, format, n);
    std::vector<std::string> out;
    if (format != 8)
        return out;
    std::string cur;
    for (const unsigned char c : bytes) {
        if (c) {
            cur += static_cast<char>(c);
        } else {
            out.push_back(cur);
            cur.clear();
        }
    }
    // The last string may lack its closing zero byte. The bytes a, 0, 0, b give "a", "" and "b",
    // while a closing zero adds no empty string.
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

void app::geometry(int& x, int& y, int& w, int& h) const
{
    Display* dpy = view();
    XWindowAttributes a{};
    x = y = w = h = 0;
    if (!dpy)
        return;
    XGetWindowAttributes(dpy, win_, &a);
    Window child;
    // The attributes' own x and y are relative to the parent, which may be a window manager's
    // frame, so the window's corner is translated to the root instead.
    XTranslateCoordinates(dpy, win_, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    w = a.width;
    h = a.height;
    // Xwayland's root is the compositor's output, shown in its outer window.
    if (in_) {
        // An inner position of (20, 30) with the origin at (100, 50) becomes (120, 80).
        int ox, oy;
        in_->origin(ox, oy);
        x += ox;
        y += oy;
    }
}

void app::key(const char* keysym_name)
{
    // In a session the compositor gives the focus, as to a user's keyboard.
    if (!in_)
        XSetInputFocus(x_.dpy(), win_, RevertToParent, CurrentTime);
    x_.key(keysym_name);
}

void app::resize(int w, int h)
{
    XResizeWindow(view(), win_, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // Returns once the server has handled the request; the program may not have redrawn yet.
    XSync(view(), False);
}

void app::move_window(int x, int y)
{
    XMoveWindow(view(), win_, x, y);
    XSync(view(), False);
}

void app::destroy_window()
{
    // win_ keeps the id, so later calls that use it name a window that is gone.
    XDestroyWindow(view(), win_);
    XSync(view(), False);
}

void app::close()
{
    Display* dpy = view();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win_;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    XSendEvent(dpy, win_, False, NoEventMask, &e);
    XSync(dpy, False);
}

void app::expose()
{
    int x, y, w, h;
    geometry(x, y, w, h);
    cover(0, 0, w, h);
}

void app::cover(int x, int y, int w, int h) const
{
    Display* dpy = view();
    int wx, wy, ww, wh;
    geometry(wx, wy, ww, wh);
    XSetWindowAttributes a{};
    // Keeps a window manager from framing or placing the cover.
    a.override_redirect = True;
    a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    const Window over = XCreateWindow(dpy, DefaultRootWindow(dpy), wx + x, wy + y, static_cast<unsigned>(w),
                                      static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, over);
    // Sends the buffered requests before the pause; otherwise the cover might not be up while the
    // thread sleeps.
    XSync(dpy, False);
    // As long as a hand takes to move it off.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XDestroyWindow(dpy, over);
    XSync(dpy, False);
}

bool app::wait_picture(const std::function<bool(const image&)>& pred, image& last,
                       std::chrono::milliseconds deadline) const
{
    return poll(
        [&] {
            last = grab();
            // pred is never given an empty picture, so it may index pixels; last holds the newest
            // grab even when the wait fails.
            return !last.empty() && pred(last);
        },
        deadline);
}

image app::wait_still(std::chrono::milliseconds deadline) const
{
    image prev = grab();
    image cur;
    poll(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            cur = grab();
            const bool same = cur == prev;
            // Each grab is compared with the one just before it: pictures A, B, B end the wait at
            // the third. At the deadline the latest grab is returned, still or not.
            prev = cur;
            return same;
        },
        deadline);
    return cur;
}

std::string program_path()
{
    const char* other = std::getenv("ROLLANZA_PROGRAM");
    // A variable that is set but empty counts as unset.
    return other && *other ? other : ROLLANZA_EXE;
}

std::string artifact_dir()
{
    const std::string dir = ROLLANZA_ARTIFACTS;
    // The result is ignored because the directory usually exists already; only the last part of
    // the path is created.
    mkdir(dir.c_str(), 0755);
    return dir;
}

} // namespace xh
