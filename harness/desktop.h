#ifndef ROLLANZA_DESKTOP_H
#define ROLLANZA_DESKTOP_H

// Window managers and a compositing manager on a test's server, as on a
// user's X desktop.

#include "child.h"
#include "xserver.h"

#include <string>
#include <vector>

namespace xh {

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
    void start(const xserver& x, std::vector<std::string> argv);

    std::vector<child> processes_;
    pid_t compositor_ = -1;
    std::string config_;
    bool ready_ = false;
};

} // namespace xh

#endif
