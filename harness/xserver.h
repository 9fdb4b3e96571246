#ifndef ROLLANZA_XSERVER_H
#define ROLLANZA_XSERVER_H

// A private X server for a test, Xvfb, and the pointer and keys it is
// driven by, through XTest.

#include "child.h"

#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace xh {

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
    pid_t pid() const { return server_.pid(); }

    void move(int x, int y);            // root coordinates
    void button(int b, bool press);
    void key(const char* keysym_name);  // press and release
    void sync();

private:
    // Ends the server and gives up the claim on its number.
    void end_server();

    child server_;
    int claim_ = -1; // the lock that claims the display number
    std::string name_;
    Display* dpy_ = nullptr;
};

// A display number for another server a test starts (an agent, a remote
// desktop's own), claimed among the test processes as the harness's own
// servers' are: the claim's descriptor is set and held until closed.
// Returns the number, or -1.
int claim_display(int& claim);

} // namespace xh

#endif
