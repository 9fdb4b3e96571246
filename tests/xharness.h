#ifndef ROLLANZA_XHARNESS_H
#define ROLLANZA_XHARNESS_H

// Drives the real program in a private X server: starts Xvfb and rollanza,
// sends pointer and key events through XTest, reads the window back as
// pixels. Every wait polls with a deadline.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;

namespace xh {

struct rgb {
    int r, g, b;
    bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const rgb& o) const { return !(*this == o); }
};
std::string str(const rgb& c);

struct image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px; // r, g, b rows from the top
    rgb at(int x, int y) const;
    bool empty() const { return w == 0; }
    bool operator==(const image& o) const { return w == o.w && h == o.h && px == o.px; }
    // Number of pixels that differ from o.
    long diff(const image& o) const;
};
bool save_png(const image& img, const std::string& path);
// An RGB picture from a PNG file; empty when it cannot be read.
image load_png(const std::string& path);

// Polls pred until it holds or the deadline passes; returns its last answer.
bool poll(const std::function<bool()>& pred, std::chrono::milliseconds deadline = std::chrono::seconds(10));

// How a server starts. By default the harness connects at once and the
// server never resets. A bare one is left to the program as its first
// client, as under xinit or xvfb-run: it resets when its last client
// leaves, and the harness connects only when told to.
struct server_setup {
    int w = 1024, h = 768;
    bool bare = false;
    std::vector<std::string> args; // more of Xvfb's options
};

// A private Xvfb; the server picks its own display number.
class xserver {
public:
    explicit xserver(int w = 1024, int h = 768) : xserver(server_setup{w, h, false, {}}) {}
    explicit xserver(const server_setup& setup);
    ~xserver();
    xserver(const xserver&) = delete;
    xserver& operator=(const xserver&) = delete;

    // Opens the harness's connection to a bare server; true once it has one.
    bool connect();
    bool ok() const { return dpy_ != nullptr; }
    bool started() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    Display* dpy() const { return dpy_; }
    pid_t pid() const { return pid_; }

    void move(int x, int y);            // root coordinates
    void button(int b, bool press);
    void key(const char* keysym_name);  // press and release
    void sync();

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* dpy_ = nullptr;
};

class session;
class app;

struct run_options {
    std::vector<std::string> args;     // after the program name
    std::string gallium;               // GALLIUM_DRIVER, empty for the default
    std::vector<std::string> env;      // extra NAME=value
    bool from_screen = false;          // grab what the screen shows, as a compositor paints it
    const session* in = nullptr;       // a Wayland session to run in, through its Xwayland
};

// A Wayland compositor in a window of the outer X server, as a nested
// session, with Xwayland for X clients: mutter (GNOME's) or weston. Its
// runtime folder and socket are its own. Input goes into the outer server,
// as a user's devices reach a compositor, and what it shows is read from
// there; the Xwayland server is only asked where a window is.
class session {
public:
    enum kind { mutter, weston };
    session(xserver& outer, kind k);
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Empty once the compositor runs; else what is missing or went wrong.
    const std::string& trouble() const { return trouble_; }
    kind which() const { return kind_; }
    const std::string& display() const { return display_; } // Xwayland's
    const std::string& xauthority() const { return xauthority_; }
    pid_t compositor() const { return pid_; }
    // A process of the session by its command name, once it runs: "Xwayland"
    // (weston starts it for the first client), "mutter" or "weston".
    pid_t process(const char* comm) const;
    // A connection to Xwayland, opened at the first call that finds it running.
    Display* xwayland_dpy() const;
    // Where the compositor's window lies on the outer server.
    void origin(int& x, int& y) const;
    // A command run against Xwayland (wmctrl), with its exit status.
    int run_against(const std::string& command) const;

    // Gives a's window the pointer and the keys, as a user's click on its
    // title bar does, and leaves the pointer parked.
    void focus(const app& a) const;
    // The pointer off a's window, inside the compositor's output: weston
    // paints the pointer into the picture, where it would hide or add pixels.
    void park(const app& a) const;

private:
    xserver& outer_;
    kind kind_;
    pid_t pid_ = -1;
    std::string dir_, log_, display_, xauthority_, trouble_;
    mutable Display* xwl_ = nullptr;
};

// A window manager on a server, a compositing manager, or both, ended at
// destruction.
class desktop {
public:
    enum kind { i3, openbox_xcompmgr, xcompmgr_alone };
    desktop(xserver& x, kind k);
    ~desktop();
    desktop(const desktop&) = delete;
    desktop& operator=(const desktop&) = delete;

    // Whether the window manager, and the compositor if any, have taken the screen.
    bool ready() const { return ready_; }
    // The compositing manager's process, or -1 when there is none.
    pid_t compositor() const { return compositor_; }

private:
    std::vector<pid_t> pids_;
    pid_t compositor_ = -1;
    std::string config_;
    bool ready_ = false;
};

// User and system CPU seconds a process has used, all its threads, from /proc.
double process_cpu_seconds(pid_t pid);
// How often a process has gone to sleep and been woken, all its threads:
// a timer that keeps firing shows here, however little it draws.
long process_wakeups(pid_t pid);

// Counts the updates a window's client puts to the X server, and their
// pixels, from a connection of its own. Each swap, and each flush of
// drawing into the front buffer, sends the whole window, which XDamage
// reports as one rectangle covering all of it: an update of its own. A
// frame sent as boxes comes as several rectangles at once; those less than
// 8 ms apart (half a refresh at 60 Hz) are one update.
class damage_counter {
public:
    damage_counter(const std::string& display, unsigned long window);
    ~damage_counter();
    damage_counter(const damage_counter&) = delete;
    damage_counter& operator=(const damage_counter&) = delete;

    bool ok() const { return ok_; }
    long count() const { return count_; }
    // Of those, the updates of the whole window.
    long whole() const { return whole_; }
    // Pixels sent in all the updates.
    long long pixels() const { return pixels_; }
    long window_pixels() const { return static_cast<long>(w_) * h_; }

private:
    Display* dpy_;
    bool ok_ = false;
    int w_ = 0, h_ = 0;
    std::atomic<long> count_{0}, whole_{0};
    std::atomic<long long> pixels_{0};
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// The requests of every client that set a window's property or map a
// window, in the order the X server takes them, through its RECORD
// extension: what no look at the window afterwards can tell apart when
// both went out in one flush.
class request_log {
public:
    struct request {
        bool map; // else a property change
        unsigned long window, property;
    };

    explicit request_log(const std::string& display);
    ~request_log();
    request_log(const request_log&) = delete;
    request_log& operator=(const request_log&) = delete;

    bool ok() const { return ok_; }
    std::vector<request> requests() const;
    // An atom by name, from the log's own connection.
    unsigned long atom(const char* name) const;

private:
    Display* control_ = nullptr;
    Display* data_ = nullptr;
    unsigned long context_ = 0;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<request> log_;
    std::thread reader_;
};

// The program under test, started on a server; killed at destruction if it
// still runs.
class app {
public:
    app(xserver& x, const std::string& exe, const run_options& opt = {});
    ~app();
    app(const app&) = delete;
    app& operator=(const app&) = delete;

    // Waits for the window titled "Rollanza" to be mapped and painted. Under
    // a window manager it is found inside the manager's frame, as the
    // top-level's descendant that carries WM_STATE.
    bool wait_window(std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // Waits for the process to end; returns its wait status, or -1 if it runs on.
    int wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    bool running();

    unsigned long window() const { return win_; }
    image grab() const;
    // What the program wrote to its standard output and error.
    std::string output() const;
    std::string title() const;
    // A property of the window as 32-bit values, or as text; empty when it has none.
    std::vector<unsigned long> cardinals(const char* property) const;
    std::vector<std::string> strings(const char* property) const;
    // The name of a property's type, such as "CARDINAL"; empty when it has none.
    std::string property_type(const char* property) const;
    void geometry(int& x, int& y, int& w, int& h) const; // in root coordinates
    void resize(int w, int h);
    // Covers the window with another and takes it away again, as a user's
    // other window that is moved off it: the window system asks for a frame.
    void expose();

    // Pointer in window coordinates, wherever the window now is.
    void move(int x, int y);
    void press(int b = 1) { x_.button(b, true); }
    void release(int b = 1) { x_.button(b, false); }
    // A key pressed and released with the keyboard focus on the window.
    void key(const char* keysym_name);

    // Polls grab() until pred holds; leaves the last picture in last.
    bool wait_picture(const std::function<bool(const image&)>& pred, image& last,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    // Waits until two grabs in a row, some time apart, are equal.
    image wait_still(std::chrono::milliseconds deadline = std::chrono::seconds(20)) const;

    // User and system CPU seconds the process has used, every thread.
    double cpu_seconds() const { return process_cpu_seconds(pid_); }
    long wakeups() const { return process_wakeups(pid_); }
    pid_t pid() const { return pid_; }
    long rss_kib() const;
    long threads() const;
    long peak_rss_kib() const;

private:
    // Where the window lives: the test's server, or the session's Xwayland.
    Display* view() const;

    xserver& x_;
    const session* in_;
    bool from_screen_;
    pid_t pid_ = -1;
    unsigned long win_ = 0;
    int status_ = -1;
    std::string log_;
};

// The build's rollanza, or the one ROLLANZA_PROGRAM names.
std::string program_path();
// Where failing tests keep their screenshots.
std::string artifact_dir();

} // namespace xh

#endif
