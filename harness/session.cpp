#include "session.h"

#include "deadline.h"
#include "program.h"
#include "text_file.h"
#include "window_tree.h"

#include <X11/Xauth.h>
#include <X11/Xlib.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace xh {

namespace {
// The display number after marker in a log, as ":N"; empty before it shows.
std::string display_after(const std::string& log, const std::string& marker)
{
    const size_t at = log.find(marker);
    if (at == std::string::npos)
        return "";
    size_t i = at + marker.size();
    std::string n;
    while (i < log.size() && std::isdigit(static_cast<unsigned char>(log[i])))
        n += log[i++];
    return n.empty() ? "" : ":" + n;
}

// The cookie an authority file holds for a display, "MIT-MAGIC-COOKIE-1"
// with its bytes; empty where it holds none.
struct cookie {
    std::string name, data;
};

cookie read_cookie(const std::string& file, const std::string& display)
{
    cookie c;
    FILE* f = file.empty() ? nullptr : std::fopen(file.c_str(), "rb");
    if (!f)
        return c;
    const std::string number = display.substr(display.find(':') + 1);
    while (Xauth* a = XauReadAuth(f)) {
        const std::string n(a->number, a->number_length);
        if (c.name.empty() && std::string(a->name, a->name_length) == "MIT-MAGIC-COOKIE-1" && (n.empty() || n == number)) {
            c.name.assign(a->name, a->name_length);
            c.data.assign(a->data, a->data_length);
        }
        XauDisposeAuth(a);
    }
    std::fclose(f);
    return c;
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
            if (std::sscanf(e->d_name, ".X%d-loc%1s", &n, tail) != 2 || n < 0)
                continue;
            const std::string lock = std::string("/tmp/") + e->d_name;
            const pid_t owner = std::atoi(file_text(lock).c_str());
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
    dir_ = dir;
    chmod(dir, 0700);
    log_ = dir_ + "/compositor.log";
    // weston's panel, with its launchers, is not needed here.
    const std::string ini = dir_ + "/weston.ini";
    std::ofstream(ini) << "[core]\nidle-time=0\n[shell]\npanel-position=none\nlocking=false\n";
    const std::string socket = "wayland-rollanza";
    child_setup s;
    s.own_group = true; // the bus, Xwayland and the compositor end together
    s.output = log_;
    s.env = {"DISPLAY=" + outer_.name(), "XDG_RUNTIME_DIR=" + dir_};
    s.unset = {"WAYLAND_DISPLAY", "XAUTHORITY"};
    if (k == mutter) {
        s.env.push_back("MUTTER_DEBUG_DUMMY_MODE_SPECS=1024x768");
        s.argv = {"dbus-run-session", "--", "mutter", "--nested", "--wayland", "--wayland-display=" + socket};
    } else {
        s.argv = {"weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland", "--socket=" + socket,
                  "--width=1024", "--height=768", "--config=" + ini};
    }
    group_ = child(s);
    const std::string marker = k == mutter ? "Using public X11 display :" : "xserver listening on display :";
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
    if (xwl_)
        XCloseDisplay(xwl_);
    // The compositor first, alone: ended with the group, or once its
    // Xwayland has gone, mutter leaves its X lock files behind.
    const pid_t compositor = process(kind_ == mutter ? "mutter" : "weston");
    if (compositor > 0) {
        kill(compositor, SIGTERM);
        const std::string stat = "/proc/" + std::to_string(compositor) + "/stat";
        poll([&] { return kill(compositor, 0) != 0 || file_text(stat).find(") Z") != std::string::npos; },
             std::chrono::seconds(5));
    }
    group_.end();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

Display* session::xwayland_dpy() const
{
    if (!xwl_ && !display_.empty()) {
        // Handed to Xlib, not set in the environment, which other threads
        // read. Xlib keeps it for every display opened after, so it is
        // taken back at once; only this thread opens displays.
        const cookie c = read_cookie(xauthority_, display_);
        if (!c.name.empty())
            XSetAuthorization(const_cast<char*>(c.name.data()), static_cast<int>(c.name.size()),
                              const_cast<char*>(c.data.data()), static_cast<int>(c.data.size()));
        xwl_ = XOpenDisplay(display_.c_str());
        if (!c.name.empty())
            XSetAuthorization(nullptr, 0, nullptr, 0);
    }
    return xwl_;
}

pid_t session::process(const char* comm) const { return group_.member(comm); }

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

int session::run_against(const std::vector<std::string>& argv) const
{
    child_setup s;
    s.argv = argv;
    s.env = {"DISPLAY=" + display_};
    if (!xauthority_.empty())
        s.env.push_back("XAUTHORITY=" + xauthority_);
    return run(s);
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
    outer_.move(DisplayWidth(outer_.dpy(), 0) - 10, DisplayHeight(outer_.dpy(), 0) - 10);
    outer_.move(x + w / 2, y + h / 2);
    outer_.move(x + w / 2, y - 10);
    outer_.button(1, true);
    if (kind_ == weston) {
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
    outer_.move(std::min(x + w + 30, ox + 1020), y + h / 2);
}

} // namespace xh
