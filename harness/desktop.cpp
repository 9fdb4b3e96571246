#include "desktop.h"

#include "deadline.h"
#include "window_tree.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <unistd.h>

namespace xh {

void desktop::start(const xserver& x, std::vector<std::string> argv)
{
    child_setup s;
    s.argv = std::move(argv);
    s.env = {"DISPLAY=" + x.name()};
    processes_.emplace_back(s);
}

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
        config_ = path;
        if (!written)
            return;
        start(x, {"i3", "-c", config_});
    } else if (k == openbox_xcompmgr) {
        start(x, {"openbox", "--sm-disable"});
    }
    // A manager announces itself on the root window once it runs.
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    ready_ = k == xcompmgr_alone || poll([&] { return has_property(dpy, DefaultRootWindow(dpy), check); });
    if (ready_ && k != i3) {
        start(x, {"xcompmgr", "-c"});
        compositor_ = processes_.back().pid();
        // A compositing manager owns the screen's compositing selection.
        const Atom cm = XInternAtom(dpy, "_NET_WM_CM_S0", False);
        ready_ = poll([&] { return XGetSelectionOwner(dpy, cm) != None; });
    }
}

desktop::~desktop()
{
    // The window manager first, then the compositor, as a session ends.
    for (child& c : processes_)
        c.end();
    if (!config_.empty())
        unlink(config_.c_str());
}

} // namespace xh
