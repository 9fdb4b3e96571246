#ifndef ROLLANZA_PROGRAM_H
#define ROLLANZA_PROGRAM_H

// The program under test: started on a test's server or in a Wayland
// session, found by its window, driven as a user would, read back as pixels.

#include "child.h"
#include "image.h"
#include "nested.h"
#include "probes.h"
#include "xserver.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace xh {

struct run_options {
    std::vector<std::string> args;     // after the program name
    std::string gallium;               // GALLIUM_DRIVER, empty for the default
    std::vector<std::string> env;      // extra NAME=value
    bool from_screen = false;          // grab what the screen shows, as a compositor paints it
    const nested_display* in = nullptr; // a display nested in the server to run on: a Wayland session's Xwayland, an agent
    std::string display;               // DISPLAY, where not the server's own name, as over TCP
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
    int wait_exit(std::chrono::milliseconds deadline = std::chrono::seconds(10)) { return process_.wait_exit(deadline); }
    bool running() { return process_.running(); }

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
    // Moves the window to (x, y) in root coordinates, as another client
    // does: a script, or a window manager that keeps no frame.
    void move_window(int x, int y);
    // Covers the window with another and takes it away again, as a user's
    // other window that is moved off it: the window system asks for a frame.
    void expose();
    // The same over part of it: w by h at (x, y) in the window.
    void cover(int x, int y, int w, int h) const;
    // Destroys the window from the harness's connection, another client's.
    void destroy_window();
    // Asks the window to close, as a window manager's close button does
    // (WM_DELETE_WINDOW).
    void close();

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
    double cpu_seconds() const { return process_cpu_seconds(pid()); }
    long wakeups() const { return process_wakeups(pid()); }
    pid_t pid() const { return process_.pid(); }
    long rss_kib() const { return process_status(pid(), "VmRSS:"); }
    long threads() const { return process_status(pid(), "Threads:"); }
    long peak_rss_kib() const { return process_status(pid(), "VmHWM:"); }

private:
public:
    // Where the window lives: the test's server, or the nested display.
    Display* view() const;

private:

    xserver& x_;
    const nested_display* in_;
    bool from_screen_;
    std::string log_;
    child process_;
    unsigned long win_ = 0;
};

// The build's rollanza, or the one ROLLANZA_PROGRAM names.
std::string program_path();
// Where failing tests keep their screenshots.
std::string artifact_dir();

// A window's pixels, any client's, read from the server through dpy; empty
// where it cannot be read.
image grab_window(Display* dpy, unsigned long win);

} // namespace xh

#endif
