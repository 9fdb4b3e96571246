/*
 * Runs a program under test against X servers of its own, and lets a test drive, watch and measure
 * it. Xvfb is started first, a window manager or a nested compositor may be put on it, and then
 * the program is launched with its output going to a log. Input goes in through the outer server,
 * while window queries go to the server that holds the window, which in a session is the
 * compositor's Xwayland. Methods that use the window need wait_window() to have found it first.
 * Waiting is done by polling with a deadline, and failures come back as empty, false or negative
 * values.
 */
#include "xharness.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/record.h>
#include <X11/Xproto.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace xh {

using clock_type = std::chrono::steady_clock;

std::string str(const rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

rgb image::at(int x, int y) const
{
    // Outside the image each part is -1, which no stored byte can give, so a test for a colour
    // fails there instead of matching black.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {-1, -1, -1};
    const std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
    return {p[0], p[1], p[2]};
}

// Counts pixels, not bytes: a pixel that differs in two channels adds one. Images of different
// size count as wholly different, so a 2x2 image against a 3x3 one gives 4.
long image::diff(const image& o) const
{
    if (w != o.w || h != o.h)
        return static_cast<long>(w) * h;
    long n = 0;
    for (size_t i = 0; i < px.size(); i += 3)
        n += px[i] != o.px[i] || px[i + 1] != o.px[i + 1] || px[i + 2] != o.px[i + 2];
    return n;
}

bool save_png(const image& img, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports an error by jumping back to this setjmp with a nonzero value. The block is
    // then skipped and ok is still false, since it is set as the last step.
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, img.w, img.h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Rows are packed without padding, so in an image 100 wide row 2 starts at byte 2 * 100 *
        // 3 = 600.
        for (int y = 0; y < img.h; ++y)
            png_write_row(png, const_cast<png_bytep>(&img.px[static_cast<size_t>(y) * img.w * 3]));
        png_write_end(png, nullptr);
        ok = true;
    }
    // Reached after success and after an error jump alike, so the structs and the file are
    // released on both paths.
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return ok;
}

image load_png(const std::string& path)
{
    image img;
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&p, path.c_str()))
        return img;
    // The format has to be set between the two read calls: the buffer size below is worked out
    // from it, and the second call converts to it.
    p.format = PNG_FORMAT_RGB;
    img.px.resize(PNG_IMAGE_SIZE(p));
    if (!png_image_finish_read(&p, nullptr, img.px.data(), 0, nullptr)) {
        img.px.clear();
        return img;
    }
    // The size is set only once the pixels are in, so a failed read does not return dimensions
    // without data.
    img.w = static_cast<int>(p.width);
    img.h = static_cast<int>(p.height);
    return img;
}

// The condition is tried at least once, even with a deadline of zero. The deadline does not
// interrupt it, so a slow condition can make the call run longer.
bool poll(const std::function<bool()>& pred, std::chrono::milliseconds deadline)
{
    const auto end = clock_type::now() + deadline;
    for (;;) {
        if (pred())
            return true;
        // Checked after the condition, so there is one last try past the deadline. With 12 ms and
        // an instant condition the tries fall at about 0, 5, 10 and 15 ms.
        if (clock_type::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {
// Counts the programs launched by this process, so that each gets a log file of its own.
int started = 0;

std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Xlib's default handler ends the process on any error; a test would then
// leave its server and program behind. Errors here only fail the request.
int ignore_error(Display*, XErrorEvent*) { return 0; }
} // namespace

namespace {
// Whether display n is taken, by a live server or a stale lock.
bool display_taken(int n)
{
    const std::string num = std::to_string(n);
    return access(("/tmp/.X" + num + "-lock").c_str(), F_OK) == 0 || access(("/tmp/.X11-unix/X" + num).c_str(), F_OK) == 0;
}

// A display number for a test's server, above the ones a compositor's
// Xwayland takes for itself: those count up from the lowest free number and
// give up after fifty taken ones, so servers of tests running side by side
// must leave the low numbers alone.
int free_display()
{
    // Tests in different processes begin at different places: pid 1234 gives 1234 % 700 = 534 and
    // so display 734. The range is 200 to 899.
    static int next = 200 + static_cast<int>(getpid() % 700);
    for (int tries = 0; tries < 800; ++tries) {
        const int n = next;
        // Moves on before the number is checked, so a later call does not offer the same one again
        // at once. After 899 it wraps to 200, and 800 tries cover all 700 numbers.
        next = next + 1 >= 900 ? 200 : next + 1;
        if (!display_taken(n))
            return n;
    }
    return -1;
}
} // namespace

// Tries up to ten display numbers. If none works, name_ stays empty and no connection is opened.
xserver::xserver(const server_setup& setup)
{
    const std::string screen = std::to_string(setup.w) + "x" + std::to_string(setup.h) + "x24";
    // Another test may take the same number between the look and the start.
    for (int attempt = 0; attempt < 10 && name_.empty(); ++attempt) {
        const int display = free_display();
        if (display < 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        // The child inherits the pipe's write end across exec, so Xvfb can be told its descriptor
        // number as text.
        const std::string fd = std::to_string(fds[1]), number = ":" + std::to_string(display);
        // The array holds pointers into number, fd, screen and setup.args, so those strings must
        // stay alive and unchanged until the exec.
        std::vector<const char*> argv = {"Xvfb", number.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                                         "-nolisten", "tcp"};
        // Without this option an X server resets itself when its last client leaves. A bare server
        // keeps that behaviour, and gets no connection from here below.
        if (!setup.bare)
            argv.push_back("-noreset");
        for (const std::string& a : setup.args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlive the test
            close(fds[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp("Xvfb", const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        // The parent has to drop its copy of the write end. With it open, the read below would
        // never see the end of the pipe if Xvfb died without writing.
        close(fds[1]);
        // Xvfb writes its display number once it accepts connections.
        std::string written;
        char c;
        // Ends at the newline or when the pipe closes. A server on display 734 writes "734", which
        // becomes the name ":734".
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            written += c;
        close(fds[0]);
        if (!written.empty()) {
            name_ = ":" + written;
        } else {
            // A pipe closed without a number means this server did not come up. It is reaped here
            // and pid_ reset, so the destructor does not signal a pid that is no longer ours, and
            // the next attempt takes another number.
            int status;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    if (!name_.empty() && !setup.bare)
        connect();
}

bool xserver::connect()
{
    // Calling this again keeps the connection already open. A bare server is connected to only by
    // such a call.
    if (!dpy_ && started()) {
        dpy_ = XOpenDisplay(name_.c_str());
        // The handler is global to Xlib, so it covers the connections that other objects here open
        // as well.
        XSetErrorHandler(ignore_error);
    }
    return ok();
}

xserver::~xserver()
{
    // Closed while the server still runs, since Xlib by default ends the process when it finds a
    // connection lost.
    if (dpy_)
        XCloseDisplay(dpy_);
    if (pid_ > 0) {
        // SIGTERM lets Xvfb remove its lock file and socket. SIGKILL, sent after five seconds,
        // would leave them behind.
        kill(pid_, SIGTERM);
        int status;
        if (!poll([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
}

void xserver::move(int x, int y)
{
    // Screen -1 means the one the pointer is on. The sync that follows waits until the server has
    // handled the event, so the next step of a test comes after it.
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
}

void xserver::button(int b, bool press)
{
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(b), press, CurrentTime);
    XSync(dpy_, False);
}

void xserver::key(const char* keysym_name)
{
    const KeySym sym = XStringToKeysym(keysym_name);
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    // Upper-case letters need the shift level of their key.
    const bool shift = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym;
    const KeyCode shift_code = XKeysymToKeycode(dpy_, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent(dpy_, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(dpy_, shift_code, False, CurrentTime);
    XSync(dpy_, False);
}

void xserver::sync() { XSync(dpy_, False); }

// A program in a session has its window on the nested Xwayland, so pictures of it are taken from
// the outer screen, whatever from_screen says.
app::app(xserver& x, const std::string& exe, const run_options& opt)
    : x_(x), in_(opt.in), from_screen_(opt.from_screen || opt.in)
{
    // Named before the fork, so the child that writes the log and the parent that reads it agree.
    // The second program of process 4321 gets rollanza.4321.2.log.
    log_ = artifact_dir() + "/rollanza." + std::to_string(getpid()) + "." + std::to_string(++started) + ".log";
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setenv("DISPLAY", in_ ? in_->display().c_str() : x.name().c_str(), 1);
        if (in_ && !in_->xauthority().empty())
            setenv("XAUTHORITY", in_->xauthority().c_str(), 1);
        if (!opt.gallium.empty())
            setenv("GALLIUM_DRIVER", opt.gallium.c_str(), 1);
        // Set after the variables above, so an entry of the test's own, such as one for DISPLAY,
        // wins over them.
        for (const std::string& e : opt.env)
            putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const std::string& a : opt.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        // A failed exec shows up as exit code 127. _exit leaves the child without flushing buffers
        // or running exit handlers copied from the test.
        _exit(127);
    }
}

app::~app()
{
    // running() is false once the process has been reaped, which keeps the kill away from a pid
    // that may since belong to another process.
    if (running()) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
}

// Reaps the process as a side effect. The system hands out the exit status once, so it is kept in
// status_, where -1 stands for not yet ended.
bool app::running()
{
    if (pid_ <= 0 || status_ != -1)
        return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

// Returns the raw wait status, so an exit code of 3 reads as 768, or -1 if the program still runs
// at the deadline.
int app::wait_exit(std::chrono::milliseconds deadline)
{
    poll([&] { return !running(); }, deadline);
    return status_;
}

namespace {
bool titled(Display* dpy, Window w, const char* title)
{
    char* name = nullptr;
    bool match = false;
    if (XFetchName(dpy, w, &name) && name) {
        match = std::strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

std::vector<Window> children(Display* dpy, Window w)
{
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n) && kids) {
        out.assign(kids, kids + n);
        XFree(kids);
    }
    return out;
}

// Asks for zero items: the server still names the property's type, and None as the type means the
// property is absent.
bool has_property(Display* dpy, Window w, Atom property)
{
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    const int ok = XGetWindowProperty(dpy, w, property, 0, 0, False, AnyPropertyType, &type, &format, &n, &after, &data);
    if (data)
        XFree(data);
    return ok == Success && type != None;
}

// The client window inside a frame: the descendant with WM_STATE, which a
// window manager sets on the windows it manages.
Window client_in(Display* dpy, Window w, Atom wm_state)
{
    // The window itself is tried before its children, so a managed window without a frame is found
    // too. The search then goes depth first and ends at the first match.
    if (has_property(dpy, w, wm_state))
        return w;
    for (const Window c : children(dpy, w))
        if (const Window found = client_in(dpy, c, wm_state))
            return found;
    return 0;
}

// A top-level window with the title, as on a bare server, or the client
// with the title in a window manager's frame.
Window find_titled(Display* dpy, const char* title)
{
    const Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
    for (const Window top : children(dpy, DefaultRootWindow(dpy))) {
        if (titled(dpy, top, title))
            return top;
        const Window client = client_in(dpy, top, wm_state);
        if (client && titled(dpy, client, title))
            return client;
    }
    return 0;
}
} // namespace

// The connection to the server that holds the program's window. Window ids and atoms belong to
// that server, so calls with win_ must go through here, while input goes through x_.
Display* app::view() const { return in_ ? in_->xwayland_dpy() : x_.dpy(); }

bool app::wait_window(std::chrono::milliseconds deadline)
{
    Display* dpy = nullptr;
    const bool mapped = poll(
        [&] {
            // In a session the connection can still be null, so it is asked for anew on each try.
            // The wait gives no early result when the program ends: each later try fails until the
            // deadline.
            if (!running() || !(dpy = view()))
                return false;
            win_ = find_titled(dpy, "Rollanza");
            XWindowAttributes a;
            // Viewable means that the window and its ancestors are all mapped, so a window inside
            // an unmapped frame does not pass yet.
            return win_ && XGetWindowAttributes(dpy, win_, &a) && a.map_state == IsViewable;
        },
        deadline);
    if (!mapped)
        return false;
    // The second stage gets the full deadline again, so the call can take about twice the time
    // asked for.
    image last;
    // Painted once the table's green shows in a corner.
    return wait_picture([](const image& img) { return img.at(2, 2).g > 100; }, last, deadline);
}

// Takes window coordinates: with the window at 100, 50 on the outer screen, move(5, 5) puts the
// pointer at 105, 55.
void app::move(int x, int y)
{
    int wx, wy, w, h;
    geometry(wx, wy, w, h);
    x_.move(wx + x, wy + y);
}

// Gives an empty image on any failure, which wait_picture() takes as not ready yet.
image app::grab() const
{
    image img;
    Display* dpy = x_.dpy();
    XWindowAttributes a;
    if (!win_ || !view() || !XGetWindowAttributes(view(), win_, &a))
        return img;
    XImage* xi = nullptr;
    // The root window shows what is on the screen, with whatever a compositor or another window
    // puts there. Reading the window itself gets its own picture.
    if (from_screen_) {
        int x, y, w, h;
        geometry(x, y, w, h);
        const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
        // XGetImage also refuses an area that reaches beyond the root window.
        if (x < 0 || y < 0 || x + w > sw || y + h > sh)
            return img; // partly off the screen: not all of it shows
        xi = XGetImage(dpy, DefaultRootWindow(dpy), x, y, a.width, a.height, AllPlanes, ZPixmap);
    } else {
        xi = XGetImage(dpy, win_, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    }
    if (!xi)
        return img;
    img.w = a.width;
    img.h = a.height;
    img.px.resize(static_cast<size_t>(img.w) * img.h * 3);
    size_t i = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            // The shifts fit a screen with red, green and blue in the low three bytes, in that
            // order. A pixel of 0x3366cc gives 51, 102 and 204.
            const unsigned long p = XGetPixel(xi, x, y);
            img.px[i++] = static_cast<std::uint8_t>((p & xi->red_mask) >> 16);
            img.px[i++] = static_cast<std::uint8_t>((p & xi->green_mask) >> 8);
            img.px[i++] = static_cast<std::uint8_t>(p & xi->blue_mask);
        }
    XDestroyImage(xi);
    return img;
}

// Reads the log afresh on each call, so it can be used while the program is still writing.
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
    // The length is counted in units of 32 bits, so 1 << 20 allows 4 MiB of data.
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1 << 20, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) == Success && data && type != None) {
        // Where long has 8 bytes, four 32-bit items fill 32 bytes, not 16. Sizing them by format /
        // 8 would cut the copy in half.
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
    // The mask drops whatever the upper half of a long holds, so an item with all 32 bits set
    // reads as 4294967295. Other formats, and an absent property, give an empty list.
    if (format == 32)
        for (unsigned long i = 0; i < n; ++i)
            out.push_back(reinterpret_cast<const unsigned long*>(bytes.data())[i] & 0xffffffffUL);
    return out;
}

// Asks for no data, just the type, and returns an empty string if the property is absent.
std::string app::property_type(const char* property) const
{
    Atom type = None;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    Display* dpy = view();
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
    // A zero byte ends a string, and empty strings in between are kept: a, 0, 0, b gives "a", ""
    // and "b".
    for (const unsigned char c : bytes) {
        if (c) {
            cur += static_cast<char>(c);
        } else {
            out.push_back(cur);
            cur.clear();
        }
    }
    // The last string may come without its zero byte, so "a", 0, "b" and "a", 0, "b", 0 give the
    // same two strings.
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Gives the position on the outer screen, where input and screen pictures work. Without a
// connection all four values are 0.
void app::geometry(int& x, int& y, int& w, int& h) const
{
    Display* dpy = view();
    XWindowAttributes a{};
    x = y = w = h = 0;
    if (!dpy)
        return;
    XGetWindowAttributes(dpy, win_, &a);
    Window child;
    // A window manager may have put the window in a frame, and then its own x and y count from
    // that frame. Translating its corner to the root gives the real place.
    XTranslateCoordinates(dpy, win_, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    w = a.width;
    h = a.height;
    // Xwayland's root is the compositor's output, shown in its outer window.
    if (in_) {
        // A window at 50, 60 in Xwayland, with the compositor's window at 10, 20, lies at 60, 80
        // on the outer screen.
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
    XSync(view(), False);
}

// Covers the window and uncovers it again, which makes the server ask for a repaint where it has
// not kept the hidden contents.
void app::expose()
{
    Display* dpy = view();
    int x, y, w, h;
    geometry(x, y, w, h);
    XSetWindowAttributes a{};
    // Keeps a window manager from framing or moving the cover.
    a.override_redirect = True;
    a.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    const Window cover = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    // The cover stays up for about 100 ms, so mapping and destroying it do not fall together.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
}

bool app::wait_picture(const std::function<bool(const image&)>& pred, image& last,
                       std::chrono::milliseconds deadline) const
{
    return poll(
        [&] {
            // Written on each try, so after a timeout the caller holds the last picture and can
            // save or compare it. The condition does not get to see empty ones.
            last = grab();
            return !last.empty() && pred(last);
        },
        deadline);
}

// Waits for two pictures in a row, at least 150 ms apart, to be equal. At the deadline it returns
// the latest one, so a result does not prove that the picture stood still.
image app::wait_still(std::chrono::milliseconds deadline) const
{
    image prev = grab();
    image cur;
    poll(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            cur = grab();
            const bool same = cur == prev;
            prev = cur;
            return same;
        },
        deadline);
    return cur;
}

namespace {
std::string proc_file(pid_t pid, const char* name) { return file_text("/proc/" + std::to_string(pid) + "/" + name); }

// A number from the text of a /proc status file; -1 where it has none.
long status_field(const std::string& status, const char* field)
{
    std::istringstream in(status);
    std::string line;
    // The field is matched at the start of a line and should include its colon. In "VmRSS:   1234
    // kB" the number parser skips the blanks and stops at the unit, giving 1234. An empty text, as
    // from a process that is gone, gives -1.
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}
} // namespace

double process_cpu_seconds(pid_t pid)
{
    const std::string stat = proc_file(pid, "stat");
    // Fields after the parenthesised command name; utime and stime are the 12th and 13th.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    // The last parenthesis counts, since a command name may hold one itself: in "42 (a) b) S 1"
    // the fields start at S. Two characters skip the parenthesis and the blank.
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long ut = 0, st = 0;
    for (int i = 1; i <= 13 && in >> field; ++i) {
        if (i == 12)
            ut = std::stoul(field);
        if (i == 13)
            st = std::stoul(field);
    }
    // The values are clock ticks: 250 and 50 at 100 ticks a second make 3.0 seconds.
    return static_cast<double>(ut + st) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Adds up the voluntary context switches of the threads alive now. A thread that has ended takes
// its count with it, so a later total can be lower.
long process_wakeups(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    long n = 0;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const long switches = status_field(file_text(dir + "/" + e->d_name + "/status"), "voluntary_ctxt_switches:");
        // A thread may end between the listing and the read; its status is then -1 and adds
        // nothing.
        if (switches > 0)
            n += switches;
    }
    closedir(d);
    return n;
}

// Opens a connection of its own. Once the reader thread runs, that thread alone uses it until the
// destructor has joined it. On a failed setup ok_ is not set and no thread starts.
damage_counter::damage_counter(const std::string& display, unsigned long window) : dpy_(XOpenDisplay(display.c_str()))
{
    int event_base, error_base;
    XWindowAttributes a;
    if (!dpy_ || !XDamageQueryExtension(dpy_, &event_base, &error_base) || !XGetWindowAttributes(dpy_, window, &a))
        return;
    w_ = a.width;
    h_ = a.height;
    // Raw rectangles bring an event for each piece of damage, even where the area was already
    // damaged, so repeated painting of one place is counted.
    XDamageCreate(dpy_, window, XDamageReportRawRectangles);
    XSync(dpy_, False);
    // A new damage object first reports what the window already shows.
    while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
    }
    ok_ = true;
    reader_ = std::thread([this, event_base] {
        bool in_boxes = false; // the last rectangle was part of a frame sent as boxes
        Time last = 0;
        while (!stop_) {
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type != event_base + XDamageNotify)
                    continue;
                const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
                const bool whole = d.area.width == w_ && d.area.height == h_;
                pixels_ += static_cast<long long>(d.area.width) * d.area.height;
                // Turns rectangles into frames. A full-size one is a frame by itself; partial ones
                // belong together while each comes less than 8 ms after the one before. Boxes at
                // 100, 103 and 106 ms are one frame, a box at 120 starts the second, and a full
                // update at 121 is the third.
                if (whole || !in_boxes || d.timestamp - last >= 8)
                    ++count_;
                whole_ += whole;
                in_boxes = !whole;
                last = d.timestamp;
            }
            // XPending does not block, so the loop comes back here and notices stop_ within about
            // a millisecond when no events arrive.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

damage_counter::~damage_counter()
{
    // The thread has to be joined before the connection it reads from is closed.
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
    if (dpy_)
        XCloseDisplay(dpy_);
}

// Recording takes over the connection it is enabled on, so a second one is needed to create,
// control and end it. It also keeps the reader thread and the caller on separate connections.
request_log::request_log(const std::string& display)
    : control_(XOpenDisplay(display.c_str())), data_(XOpenDisplay(display.c_str()))
{
    int major, minor;
    if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor))
        return;
    // Each range has one request as both its first and last, so just these two kinds are recorded
    // and not those numbered between them.
    XRecordRange* ranges[2] = {XRecordAllocRange(), XRecordAllocRange()};
    ranges[0]->core_requests.first = ranges[0]->core_requests.last = X_MapWindow;
    ranges[1]->core_requests.first = ranges[1]->core_requests.last = X_ChangeProperty;
    // Covers clients that connect later too, so the log can be set up before the program starts.
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, ranges, 2);
    XFree(ranges[0]);
    XFree(ranges[1]);
    // Requests on two connections have no order between them. The sync makes sure that the context
    // exists before data_ enables it.
    XSync(control_, False);
    // Called from XRecordProcessReplies on the reader thread. It captures nothing, so that it can
    // serve as a plain callback, and gets the log through self.
    const auto take = [](XPointer self, XRecordInterceptData* d) {
        auto* log = reinterpret_cast<request_log*>(self);
        // The length counts units of 4 bytes: 2 cover the window at byte 4, and the property at
        // byte 8 needs 3. Other categories, such as the start notice, carry no request.
        if (d->category == XRecordFromClient && d->data_len >= 2) {
            const unsigned char* r = d->data;
            // A client of the other byte order sends its numbers swapped, and the record passes
            // them on that way.
            const auto word = [&](int at) {
                std::uint32_t v;
                std::memcpy(&v, r + at, 4);
                return static_cast<unsigned long>(d->client_swapped ? __builtin_bswap32(v) : v);
            };
            std::lock_guard<std::mutex> lock(log->mutex_);
            if (r[0] == X_MapWindow)
                log->log_.push_back({true, word(4), 0});
            else if (r[0] == X_ChangeProperty && d->data_len >= 3)
                log->log_.push_back({false, word(4), word(8)});
        }
        // Each record belongs to the callback and must be freed, including those that are not
        // logged.
        XRecordFreeData(d);
    };
    if (!context_ || !XRecordEnableContextAsync(data_, context_, take, reinterpret_cast<XPointer>(this)))
        return;
    ok_ = true;
    reader_ = std::thread([this] {
        while (!stop_) {
            // Handles what has arrived and returns without waiting, so that stop_ is checked
            // between rounds.
            XRecordProcessReplies(data_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

request_log::~request_log()
{
    // The reader is stopped first, so that no callback runs while the context is taken down. The
    // context is then ended from the control connection, before either is closed.
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
    if (context_) {
        XRecordDisableContext(control_, context_);
        XRecordFreeContext(control_, context_);
        XSync(control_, False);
    }
    if (data_)
        XCloseDisplay(data_);
    if (control_)
        XCloseDisplay(control_);
}

std::vector<request_log::request> request_log::requests() const
{
    // Returns a copy made under the lock, since the reader thread may be adding entries at the
    // same time.
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

// Atoms are numbers of one server, so names are looked up on the recorded one to be comparable
// with the logged properties.
unsigned long request_log::atom(const char* name) const { return XInternAtom(control_, name, False); }

// These read the process as it is now. Once it is gone there is no such line and the result is -1.
long app::rss_kib() const { return status_field(proc_file(pid_, "status"), "VmRSS:"); }
long app::threads() const { return status_field(proc_file(pid_, "status"), "Threads:"); }
long app::peak_rss_kib() const { return status_field(proc_file(pid_, "status"), "VmHWM:"); }

namespace {
// Looks the program up in PATH and discards its output. A failed exec is not reported here; the
// caller finds out when the program's announcement does not come.
pid_t spawn(const std::string& display, const std::vector<const char*>& argv)
{
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> args;
        for (const char* a : argv)
            args.push_back(const_cast<char*>(a));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}
} // namespace

// Starts i3 alone, openbox with xcompmgr, or xcompmgr alone. ready_ becomes true once the last one
// started has announced itself.
desktop::desktop(xserver& x, kind k)
{
    Display* dpy = x.dpy();
    if (k == i3) {
        // No bar and no status program: only the tiling.
        char path[] = "/tmp/rollanza-i3-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0)
            return;
        const std::string conf = "# i3 config file (v4)\nfont pango:monospace 8\n";
        const bool written = write(fd, conf.data(), conf.size()) == static_cast<ssize_t>(conf.size());
        close(fd);
        // Kept before the write is judged, so the destructor removes the file even when writing
        // failed.
        config_ = path;
        if (!written)
            return;
        pids_.push_back(spawn(x.name(), {"i3", "-c", config_.c_str()}));
    } else if (k == openbox_xcompmgr) {
        pids_.push_back(spawn(x.name(), {"openbox", "--sm-disable"}));
    }
    // A manager announces itself on the root window once it runs.
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    // With xcompmgr alone there is no window manager to wait for. Otherwise the compositor starts
    // only after the manager has shown up.
    ready_ = k == xcompmgr_alone || poll([&] { return has_property(dpy, DefaultRootWindow(dpy), check); });
    if (ready_ && k != i3) {
        compositor_ = spawn(x.name(), {"xcompmgr", "-c"});
        pids_.push_back(compositor_);
        // A compositing manager owns the screen's compositing selection.
        const Atom cm = XInternAtom(dpy, "_NET_WM_CM_S0", False);
        ready_ = poll([&] { return XGetSelectionOwner(dpy, cm) != None; });
    }
}

desktop::~desktop()
{
    // Ends them in the order they were started, with up to five seconds each. The config file goes
    // last, when i3 can no longer need it.
    for (const pid_t pid : pids_) {
        kill(pid, SIGTERM);
        int status;
        if (!poll([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(5))) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    if (!config_.empty())
        unlink(config_.c_str());
}

namespace {
// The display number after marker in a log, as ":N"; empty before it shows.
std::string display_after(const std::string& log, const std::string& marker)
{
    // Takes the digits right after the first marker: "display :12, ready" with the marker "display
    // :" gives ":12". A marker without digits counts as not found.
    const size_t at = log.find(marker);
    if (at == std::string::npos)
        return "";
    size_t i = at + marker.size();
    std::string n;
    while (i < log.size() && std::isdigit(static_cast<unsigned char>(log[i])))
        n += log[i++];
    return n.empty() ? "" : ":" + n;
}
} // namespace

namespace {
// A process of a group with that command name, or of any name where comm
// is null; -1 where there is none.
pid_t group_member(pid_t group, const char* comm)
{
    // The kernel ends the comm file with a newline, so the wanted name needs one as well. It also
    // cuts names to 15 characters, so a longer one would not match.
    const std::string want = comm ? std::string(comm) + "\n" : "";
    DIR* d = opendir("/proc");
    pid_t found = -1;
    while (d && found < 0)
        if (const dirent* e = readdir(d)) {
            const pid_t p = std::atoi(e->d_name);
            // Entries that are not processes turn into 0 and are passed over. For a process that
            // has just gone getpgid gives -1, which matches no group.
            if (p > 0 && getpgid(p) == group && (!comm || proc_file(p, "comm") == want))
                found = p;
        } else {
            break;
        }
    if (d)
        closedir(d);
    return found;
}

// Lock files of X servers that died without removing them, with their
// sockets, as an X server itself removes them: a compositor's Xwayland
// takes them for live servers and, after fifty, gives up.
void clear_stale_locks()
{
    DIR* d = opendir("/tmp");
    while (d)
        if (const dirent* e = readdir(d)) {
            int n = -1;
            char tail[8] = {};
            // sscanf does not tell whether text after its last item matched, so the final letter
            // of "-lock" is read as an item of its own. A result of 2 then means that the name
            // matched up to there.
            if (std::sscanf(e->d_name, ".X%d-loc%1s", &n, tail) != 2 || n < 0)
                continue;
            const std::string lock = std::string("/tmp/") + e->d_name;
            const pid_t owner = std::atoi(file_text(lock).c_str());
            // Signal 0 only tests whether the process exists. Just ESRCH means it is gone; a live
            // server of another user gives EPERM and keeps its lock.
            if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) {
                unlink(lock.c_str());
                unlink(("/tmp/.X11-unix/X" + std::to_string(n)).c_str());
            }
        } else {
            break;
        }
    if (d)
        closedir(d);
}
} // namespace

// Each step that fails leaves its reason in trouble_ and returns. The destructor then cleans up as
// much as was set up by that point.
session::session(xserver& outer, kind k) : outer_(outer), kind_(k)
{
    const char* const needs[][2] = {{k == mutter ? "/usr/bin/mutter" : "/usr/bin/weston", k == mutter ? "mutter" : "weston"},
                                    {"/usr/bin/Xwayland", "xwayland"},
                                    {"/usr/bin/dbus-run-session", "dbus"},
                                    {"/usr/bin/wmctrl", "wmctrl"}};
    for (const auto& n : needs)
        if (access(n[0], X_OK) != 0) {
            trouble_ = std::string("needs the package ") + n[1] + " (apt-get install " + n[1] + ")";
            return;
        }
    clear_stale_locks();
    char dir[] = "/tmp/rollanza-session-XXXXXX";
    if (!mkdtemp(dir)) {
        trouble_ = "no runtime folder";
        return;
    }
    // Set only after the folder exists, since the destructor deletes whatever dir_ names.
    dir_ = dir;
    chmod(dir, 0700);
    log_ = dir_ + "/compositor.log";
    // weston's panel, with its launchers, is not needed here.
    const std::string ini = dir_ + "/weston.ini";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // compositor starts.
    std::ofstream(ini) << "[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n";
    const std::string socket = "wayland-rollanza";
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setsid(); // its own group: the bus, Xwayland and the compositor end together
        const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setenv("DISPLAY", outer_.name().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        // With this set, the compositor could pick the developer's own Wayland session instead of
        // the outer X server.
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("XAUTHORITY");
        const std::string socket_arg = "--wayland-display=" + socket, weston_socket = "--socket=" + socket;
        if (k == mutter) {
            // Both compositors get an output of 1024 by 768. The limit in park() depends on that
            // width.
            setenv("MUTTER_DEBUG_DUMMY_MODE_SPECS", "1024x768", 1);
            execlp("dbus-run-session", "dbus-run-session", "--", "mutter", "--nested", "--wayland", socket_arg.c_str(),
                   static_cast<char*>(nullptr));
        } else {
            const std::string config = "--config=" + ini;
            execlp("weston", "weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland", weston_socket.c_str(),
                   "--width=1024", "--height=768", config.c_str(), static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    const std::string marker = k == mutter ? "Using public X11 display :" : "xserver listening on display :";
    // Reads the whole log again on each try until the compositor has written its display number.
    // On a timeout the log goes into the message, to show what it said.
    if (!poll([&] { return !(display_ = display_after(file_text(log_), marker)).empty(); }, std::chrono::seconds(30))) {
        trouble_ = "the compositor never offered an X display: " + file_text(log_);
        return;
    }
    if (k == mutter) {
        // Clients of mutter's Xwayland need its authority file.
        poll([&] {
            DIR* d = opendir(dir_.c_str());
            if (!d)
                return false;
            // The rest of the name differs from run to run, so only the first 21 characters are
            // compared.
            while (const dirent* e = readdir(d))
                if (std::strncmp(e->d_name, ".mutter-Xwaylandauth.", 21) == 0)
                    xauthority_ = dir_ + "/" + e->d_name;
            closedir(d);
            return !xauthority_.empty();
        });
    }
    // The compositor's window on the outer server.
    if (!poll([&] { int x, y; origin(x, y); return x >= 0; })) {
        trouble_ = "the compositor's window never showed";
        return;
    }
}

session::~session()
{
    // Closed before its server ends, for the same reason as in the destructor of xserver.
    if (xwl_)
        XCloseDisplay(xwl_);
    if (pid_ > 0) {
        // The compositor first, alone: ended with the group, or once its
        // Xwayland has gone, mutter leaves its X lock files behind.
        const pid_t compositor = process(kind_ == mutter ? "mutter" : "weston");
        if (compositor > 0) {
            kill(compositor, SIGTERM);
            // Under mutter the child is dbus-run-session, so the compositor cannot be waited for
            // and is looked at from outside. weston is the child itself and stays a zombie until
            // reaped, so state Z counts as ended.
            poll([&] { return kill(compositor, 0) != 0 || proc_file(compositor, "stat").find(") Z") != std::string::npos; },
                 std::chrono::seconds(5));
        }
        // Then the whole group, given the time to end.
        kill(-pid_, SIGTERM);
        int status;
        poll([&] {
            // Reaps the leader, which would otherwise remain in the group as a zombie and keep the
            // search below from coming up empty.
            waitpid(pid_, &status, WNOHANG);
            return group_member(pid_, nullptr) < 0;
        }, std::chrono::seconds(5));
        kill(-pid_, SIGKILL); // what would not end
        waitpid(pid_, &status, 0);
    }
    if (!dir_.empty())
        [[maybe_unused]] const int removed = std::system(("rm -rf '" + dir_ + "'").c_str());
}

// Opened on first use and then kept. A failed try leaves xwl_ null, so the next call tries again.
Display* session::xwayland_dpy() const
{
    if (!xwl_ && !display_.empty()) {
        // Xlib takes the authority file from the environment, so the variable is set just for the
        // open. Afterwards it is removed, not put back to an earlier value.
        if (!xauthority_.empty())
            setenv("XAUTHORITY", xauthority_.c_str(), 1);
        xwl_ = XOpenDisplay(display_.c_str());
        unsetenv("XAUTHORITY");
    }
    return xwl_;
}

pid_t session::process(const char* comm) const { return group_member(pid_, comm); }

// Takes the largest visible top-level window on the outer server for the compositor's, so small
// helper windows do not matter. Both values are -1 while none shows.
void session::origin(int& x, int& y) const
{
    x = y = -1;
    Display* dpy = outer_.dpy();
    long best = 0;
    for (const Window w : children(dpy, DefaultRootWindow(dpy))) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && static_cast<long>(a.width) * a.height > best) {
            best = static_cast<long>(a.width) * a.height;
            x = a.x;
            y = a.y;
        }
    }
}

// The variables stand before the command in the shell line, so they hold for its first program
// alone. Returns the raw status: an exit code of 1 reads as 256.
int session::run_against(const std::string& command) const
{
    std::string env = "DISPLAY=" + display_;
    if (!xauthority_.empty())
        env += " XAUTHORITY=" + xauthority_;
    return std::system((env + " " + command + " >/dev/null 2>&1").c_str());
}

void session::focus(const app& a) const
{
    // The compositor sees motion only once the pointer has come in from
    // outside its window, and mutter passes a new window no hover motion
    // before it has been clicked. Under weston the press on the title bar
    // starts a move once its window manager, a client of Xwayland, hears
    // of it: a release sent sooner would leave the move running. So the
    // button is held until the window follows the pointer a few pixels,
    // and let go where it started.
    int x, y, w, h;
    a.geometry(x, y, w, h);
    // The far corner is outside the compositor's window as long as the outer screen is larger. The
    // next move then enters it, and the one after goes to 10 pixels above the client, on its title
    // bar.
    outer_.move(DisplayWidth(outer_.dpy(), 0) - 10, DisplayHeight(outer_.dpy(), 0) - 10);
    outer_.move(x + w / 2, y + h / 2);
    outer_.move(x + w / 2, y - 10);
    outer_.button(1, true);
    if (kind_ == weston) {
        // The starting place is kept, since geometry() overwrites x in the loop. With x0 = 300 and
        // w = 400 the pointer goes from 500 to 506, and the window has followed once it is at 306.
        const int x0 = x;
        poll([&] {
            outer_.move(x0 + w / 2 + 6, y - 10);
            a.geometry(x, y, w, h);
            return x == x0 + 6;
        }, std::chrono::seconds(5));
        outer_.move(x0 + w / 2, y - 10);
        poll([&] { a.geometry(x, y, w, h); return x == x0; }, std::chrono::seconds(5));
    }
    outer_.button(1, false);
    park(a);
}

void session::park(const app& a) const
{
    int x, y, w, h, ox, oy;
    a.geometry(x, y, w, h);
    origin(ox, oy);
    // Puts the pointer 30 pixels right of the window but keeps it in the compositor's output. With
    // ox = 100 the limit is 1120: a right edge at 900 gives 930, one at 1100 gives 1120.
    outer_.move(std::min(x + w + 30, ox + 1020), y + h / 2);
}

std::string program_path()
{
    const char* other = std::getenv("ROLLANZA_PROGRAM");
    // An empty variable counts as not set and falls back to the built program.
    return other && *other ? other : ROLLANZA_EXE;
}

std::string artifact_dir()
{
    const std::string dir = ROLLANZA_ARTIFACTS;
    // Fails without harm when the folder is already there. It makes one level only, so the parent
    // folder must exist.
    mkdir(dir.c_str(), 0755);
    return dir;
}

} // namespace xh
