#ifndef ROLLANZA_REMOTE_H
#define ROLLANZA_REMOTE_H

// Remote desktops for a test, each showing in the test's own server as on
// a user's screen: x2go's agent, and xpra's server with its client. The
// program runs on the desktop's own display; input goes into the outer
// server, where the user's devices are, and what the user sees is read
// from there.

#include "child.h"
#include "nested.h"
#include "xserver.h"

#include <string>

namespace xh {

class app;

// x2go's X server, nxagent, as a desktop in a window of the outer server
// (-D), as x2go runs it on the far machine: it draws what its clients
// draw and forwards it to the user's screen, through its own X connection.
// Its XTEST does not deliver keys: they go into the outer server, where
// its desktop shows at its window's place.
class nx_agent : public nested_display {
public:
    // A desktop w by h on outer; its connection to the user's screen goes
    // to screen where that names a display (a relay's), else to outer.
    nx_agent(xserver& outer, int w, int h, const std::string& screen = {});
    ~nx_agent() override;
    nx_agent(const nx_agent&) = delete;
    nx_agent& operator=(const nx_agent&) = delete;

    // Empty once the agent shows its desktop; else what went wrong.
    const std::string& trouble() const { return trouble_; }
    const std::string& display() const override { return display_; }
    const std::string& xauthority() const override { return none_; }
    Display* inner_dpy() const override { return dpy_; }
    void origin(int& x, int& y) const override;
    pid_t pid() const { return agent_.pid(); }
    // Its desktop's window on the outer server, where the user sees it.
    unsigned long window() const;

private:
    xserver& outer_;
    std::string display_, none_, log_, trouble_;
    int claim_ = -1;
    child agent_;
    Display* dpy_ = nullptr;
};

// xpra: its server, with an Xvfb of its own where the program runs, and
// its client, attached over TCP from the outer server, which shows each
// window of the server's as a window of its own there.
class xpra_desktop : public nested_display {
public:
    // The server's screen w by h.
    xpra_desktop(xserver& outer, int w, int h);
    ~xpra_desktop() override;
    xpra_desktop(const xpra_desktop&) = delete;
    xpra_desktop& operator=(const xpra_desktop&) = delete;

    // Empty once the client is attached; else what is missing or went wrong.
    const std::string& trouble() const { return trouble_; }
    const std::string& display() const override { return display_; } // the server's
    const std::string& xauthority() const override { return none_; }
    Display* inner_dpy() const override { return dpy_; }
    // Where the client shows the server's root, at its window of the
    // program's; -1 until it shows it.
    void origin(int& x, int& y) const override;
    // Gives the client's window of a's the keyboard, as a user's click
    // does, and waits until xpra's server has given it to a's window there:
    // until then xpra sends keys nowhere. Whether it has.
    bool focus(const app& a) const;

private:
    xserver& outer_;
    std::string dir_, display_, none_, trouble_;
    int claim_ = -1;
    child server_, client_;
    Display* dpy_ = nullptr;
};

} // namespace xh

#endif
