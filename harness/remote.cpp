#include "remote.h"

#include "deadline.h"
#include "program.h"
#include "text_file.h"
#include "window_tree.h"

#include <X11/Xlib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace xh {

namespace {
// The largest window shown on the root, and where it lies: a desktop's
// window on a bare server.
Window largest_shown(Display* dpy, int& x, int& y)
{
    x = y = -1;
    Window best = 0;
    long area = 0;
    for (const Window w : children(dpy, DefaultRootWindow(dpy))) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable && static_cast<long>(a.width) * a.height > area) {
            area = static_cast<long>(a.width) * a.height;
            best = w;
            x = a.x;
            y = a.y;
        }
    }
    return best;
}

// A top-level window whose title begins with prefix, and where it lies.
Window titled_from(Display* dpy, const char* prefix, int& x, int& y)
{
    x = y = -1;
    for (const Window w : children(dpy, DefaultRootWindow(dpy))) {
        char* name = nullptr;
        bool match = false;
        if (XFetchName(dpy, w, &name) && name) {
            match = std::strncmp(name, prefix, std::strlen(prefix)) == 0;
            XFree(name);
        }
        XWindowAttributes a;
        if (match && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) {
            Window child;
            XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
            return w;
        }
    }
    return 0;
}

// A connection to a display that now takes them, with errors only failing
// their requests, as on the harness's own servers.
Display* opened(const std::string& name)
{
    Display* const d = XOpenDisplay(name.c_str());
    if (d)
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return d;
}

// A TCP port on 127.0.0.1 free as it is asked.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = -1;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}
} // namespace

nx_agent::nx_agent(xserver& outer, int w, int h, const std::string& screen) : outer_(outer)
{
    if (access("/usr/bin/nxagent", X_OK) != 0) {
        trouble_ = "needs the package nxagent (apt-get install nxagent)";
        return;
    }
    const int n = claim_display(claim_);
    if (n < 0) {
        trouble_ = "no display number";
        return;
    }
    display_ = ":" + std::to_string(n);
    log_ = artifact_dir() + "/nxagent." + std::to_string(getpid()) + "." + std::to_string(n) + ".log";
    child_setup s;
    s.argv = {"nxagent", display_, "-ac", "-nolisten", "tcp", "-noreset", "-D",
              "-geometry", std::to_string(w) + "x" + std::to_string(h) + "+0+0"};
    s.env = {"DISPLAY=" + (screen.empty() ? outer.name() : screen)};
    s.output = log_;
    agent_ = child(s);
    if (!poll([&] { return agent_.running() && (dpy_ || (dpy_ = opened(display_))); }, std::chrono::seconds(30))) {
        trouble_ = "the agent never took a connection: " + file_text(log_);
        return;
    }
    if (!poll([&] { int x, y; origin(x, y); return x >= 0; }, std::chrono::seconds(30)))
        trouble_ = "the agent's desktop never showed: " + file_text(log_);
}

nx_agent::~nx_agent()
{
    if (dpy_)
        XCloseDisplay(dpy_);
    agent_.end();
    if (claim_ >= 0)
        close(claim_);
}

void nx_agent::origin(int& x, int& y) const { largest_shown(outer_.dpy(), x, y); }

unsigned long nx_agent::window() const
{
    int x, y;
    return largest_shown(outer_.dpy(), x, y);
}

xpra_desktop::xpra_desktop(xserver& outer, int w, int h) : outer_(outer)
{
    for (const char* p : {"/usr/bin/xpra", "/usr/bin/Xvfb"})
        if (access(p, X_OK) != 0) {
            trouble_ = std::string("needs ") + p + " (apt-get install xpra python3-gi-cairo python3-pil)";
            return;
        }
    char dir[] = "/tmp/rollanza-xpra-XXXXXX";
    if (!mkdtemp(dir)) {
        trouble_ = "no runtime folder";
        return;
    }
    dir_ = dir;
    chmod(dir, 0700);
    const int n = claim_display(claim_);
    const int port = free_port();
    if (n < 0 || port < 0) {
        trouble_ = "no display number or port";
        return;
    }
    display_ = ":" + std::to_string(n);
    const std::string tcp = "127.0.0.1:" + std::to_string(port);
    // Nothing the program does not need: no sound, bus, notifications,
    // printing or mDNS, each of which xpra would otherwise start or look for.
    const std::vector<std::string> quiet = {"--mdns=no", "--pulseaudio=no", "--notifications=no", "--speaker=off",
                                            "--microphone=off", "--webcam=no", "--clipboard=no", "--bell=no",
                                            "--printing=no", "--file-transfer=no", "--socket-dirs=" + dir_};
    child_setup s;
    s.argv = {"xpra", "start", display_, "--daemon=no", "--start=", "--exit-with-children=no", "--dbus-launch=",
              "--dbus-proxy=no", "--systemd-run=no", "--html=off", "--av-sync=no", "--bind-tcp=" + tcp,
              "--xvfb=Xvfb +extension GLX +extension Composite -screen 0 " + std::to_string(w) + "x" + std::to_string(h)
                  + "x24+32 -nolisten tcp -noreset"};
    s.argv.insert(s.argv.end(), quiet.begin(), quiet.end());
    s.env = {"XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_};
    s.unset = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY"};
    s.output = dir_ + "/server.log";
    s.own_group = true; // xpra and its Xvfb end together
    server_ = child(s);
    if (!poll([&] { return server_.running() && file_text(s.output).find("xpra is ready") != std::string::npos; },
              std::chrono::seconds(60))) {
        trouble_ = "the xpra server never got ready: " + file_text(s.output);
        return;
    }
    dpy_ = opened(display_);
    child_setup c;
    c.argv = {"xpra", "attach", "tcp://" + tcp + "/", "--opengl=no", "--tray=no"};
    c.argv.insert(c.argv.end(), quiet.begin(), quiet.end());
    c.env = {"DISPLAY=" + outer.name(), "XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_};
    c.unset = {"XAUTHORITY", "WAYLAND_DISPLAY"};
    c.output = dir_ + "/client.log";
    c.own_group = true;
    client_ = child(c);
    if (!dpy_ || !poll([&] { return client_.running() && file_text(c.output).find("Attached to") != std::string::npos; },
                       std::chrono::seconds(60)))
        trouble_ = "the xpra client never attached: " + file_text(c.output) + file_text(s.output);
}

xpra_desktop::~xpra_desktop()
{
    client_.end();
    if (dpy_)
        XCloseDisplay(dpy_);
    server_.end();
    if (claim_ >= 0)
        close(claim_);
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool xpra_desktop::focus(const app& a) const
{
    if (!dpy_)
        return false;
    // The client tells its server of a focus it gains: a window mapped
    // again is a new window of the client's, and a focus it already had
    // is news to neither. So the focus goes to the root and back to the
    // client's window, again while the server has not followed.
    auto asked = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    return poll([&] {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(dpy_, &focused, &revert);
        if (focused == a.window())
            return true;
        int x, y;
        const Window client = titled_from(outer_.dpy(), "Rollanza", x, y);
        if (client && std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(500)) {
            XSetInputFocus(outer_.dpy(), PointerRoot, RevertToPointerRoot, CurrentTime);
            XSetInputFocus(outer_.dpy(), client, RevertToParent, CurrentTime);
            XSync(outer_.dpy(), False);
            asked = std::chrono::steady_clock::now();
        }
        return false;
    }, std::chrono::seconds(20));
}

void xpra_desktop::origin(int& x, int& y) const
{
    int cx, cy, sx = 0, sy = 0;
    x = y = -1;
    if (!titled_from(outer_.dpy(), "Rollanza", cx, cy) || !dpy_)
        return;
    if (const Window w = find_titled(dpy_, "Rollanza")) {
        Window child;
        XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &sx, &sy, &child);
    }
    x = cx - sx;
    y = cy - sy;
}

} // namespace xh
