#ifndef ROLLANZA_SESSION_H
#define ROLLANZA_SESSION_H

// A nested Wayland session for a test, the program running in it through
// Xwayland.

#include "child.h"
#include "nested.h"
#include "xserver.h"

#include <string>
#include <vector>

namespace xh {

class app;

// A Wayland compositor in a window of the outer X server, as a nested
// session, with Xwayland for X clients: mutter (GNOME's) or weston. Its
// runtime folder and socket are its own. Input goes into the outer server,
// as a user's devices reach a compositor, and what it shows is read from
// there; the Xwayland server is only asked where a window is.
class session : public nested_display {
public:
    enum kind { mutter, weston };
    session(xserver& outer, kind k);
    ~session() override;
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // Empty once the compositor runs; else what is missing or went wrong.
    const std::string& trouble() const { return trouble_; }
    kind which() const { return kind_; }
    const std::string& display() const override { return display_; } // Xwayland's
    const std::string& xauthority() const override { return xauthority_; }
    pid_t compositor() const { return group_.pid(); }
    // A process of the session by its command name, once it runs: "Xwayland"
    // (weston starts it for the first client), "mutter" or "weston".
    pid_t process(const char* comm) const;
    // A connection to Xwayland, opened at the first call that finds it
    // running, with the session's authority handed to Xlib.
    Display* xwayland_dpy() const;
    Display* inner_dpy() const override { return xwayland_dpy(); }
    // Where the compositor's window lies on the outer server.
    void origin(int& x, int& y) const override;
    // A command run against Xwayland (wmctrl), with its wait status.
    int run_against(const std::vector<std::string>& argv) const;

    // Gives a's window the pointer and the keys, as a user's click on its
    // title bar does, and leaves the pointer parked.
    void focus(const app& a) const;
    // The pointer off a's window, inside the compositor's output: weston
    // paints the pointer into the picture, where it would hide or add pixels.
    void park(const app& a) const;

private:
    xserver& outer_;
    kind kind_;
    std::string dir_, log_, display_, xauthority_, trouble_;
    child group_; // the compositor's process group: its bus, Xwayland and itself
    mutable Display* xwl_ = nullptr;
};

} // namespace xh

#endif
