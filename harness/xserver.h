#ifndef ROLLANZA_XSERVER_H
#define ROLLANZA_XSERVER_H

// A private X server for a test, Xvfb, or Xorg with its dummy driver where
// the test needs monitors, and the pointer and keys it is driven by,
// through XTest.

#include "child.h"

#include <cstddef>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace xh {

// How a server starts. By default the harness connects at once and the
// server never resets. A bare one is left to the program as its first
// client, as under xinit or xvfb-run: it resets when its last client
// leaves, and the harness connects only when told to.
// A monitor: its size and refresh rate.
struct monitor {
    int w, h;
    double hz;
};

struct server_setup {
    int w = 1024, h = 768;
    bool bare = false;
    std::vector<std::string> args; // more of the server's options
    // Where there are any, the server is Xorg with its dummy driver, its
    // outputs set by xrandr as a desktop's are: one a monitor, side by side
    // from the left at the top, each in a mode of its size and rate. The
    // screen grows to hold them; w and h are Xvfb's alone. A bare server's
    // are left as the driver starts them.
    std::vector<monitor> monitors = {};
};

// A private Xvfb, or Xorg; the server picks its own display number.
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
    pid_t pid() const { return server_.pid(); }

    // Gives monitor i (counted from the left) a mode of its size at hz,
    // made and added to its output where it is new, as xrandr --newmode,
    // --addmode and --output ... --mode do; false where xrandr failed.
    bool set_rate(std::size_t i, double hz);

    void move(int x, int y);            // root coordinates
    void button(int b, bool press);
    void key(const char* keysym_name);  // press and release
    void sync();

private:
    // Ends the server and gives up the claim on its number.
    void end_server();
    // Xorg's arguments for display n, with its configuration and log in a
    // folder of its own; the monitors set once it accepts connections.
    std::vector<std::string> xorg_argv(int n);
    bool set_monitors();
    // xrandr on this server with these arguments; false where it failed.
    bool xrandr(const std::vector<std::string>& args) const;
    // The name of a mode w by h at hz, made and added to output i where new.
    std::string mode_for(std::size_t i, int w, int h, double hz);

    child server_;
    int claim_ = -1; // the lock that claims the display number
    std::string name_;
    Display* dpy_ = nullptr;
    std::vector<monitor> monitors_;
    std::string xorg_dir_;             // Xorg's configuration and log
    std::vector<std::string> made_;    // the modes made, as "name", and added, as "output name"
};

// A display number for another server a test starts (an agent, a remote
// desktop's own), claimed among the test processes as the harness's own
// servers' are: the claim's descriptor is set and held until closed.
// Returns the number, or -1.
int claim_display(int& claim);

} // namespace xh

#endif
