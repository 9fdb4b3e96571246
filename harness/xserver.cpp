#include "xserver.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace xh {

namespace {

// Xlib's default handler ends the process on any error; a test would then
// leave its server and program behind. Errors here only fail the request.
int ignore_error(Display*, XErrorEvent*) { return 0; }

// Whether display n is taken, by a live server or a stale lock.
bool display_taken(int n)
{
    const std::string num = std::to_string(n);
    return access(("/tmp/.X" + num + "-lock").c_str(), F_OK) == 0 || access(("/tmp/.X11-unix/X" + num).c_str(), F_OK) == 0;
}

// A display number for a test's server, above the ones a compositor's
// Xwayland takes for itself: those count up from the lowest free number and
// give up after fifty taken ones, so servers of tests running side by side
// must leave the low numbers alone. Test processes started at the same
// instant look at the same numbers at once, so each number is claimed
// first, by a lock on a file of its own that the claim holds while its
// server runs: the harness's processes never start two servers on one
// number. Returns the number and sets claim, or -1.
int free_display(int& claim)
{
    static int next = 200 + static_cast<int>(getpid() % 700);
    for (int tries = 0; tries < 800; ++tries) {
        const int n = next;
        next = next + 1 >= 900 ? 200 : next + 1;
        if (display_taken(n))
            continue;
        const int fd = open(("/tmp/.rollanza-display-" + std::to_string(n)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && !display_taken(n)) {
            claim = fd;
            return n;
        }
        close(fd);
    }
    return -1;
}

// Xorg with its dummy driver and nothing else: no input devices looked
// for (XTest's own remain), no virtual terminal, no GPU.
const char* const xorg_conf = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
EndSection
)";

std::string output_name(std::size_t i) { return "DUMMY" + std::to_string(i); }

} // namespace

std::vector<std::string> xserver::xorg_argv(int n)
{
    if (xorg_dir_.empty()) {
        char dir[] = "/tmp/rollanza-xorg-XXXXXX";
        if (!mkdtemp(dir))
            return {};
        xorg_dir_ = dir;
        std::ofstream(xorg_dir_ + "/xorg.conf") << xorg_conf;
        mkdir((xorg_dir_ + "/xorg.conf.d").c_str(), 0755);
    }
    // A configuration folder of its own, empty: the machine's own could name
    // devices and drivers.
    return {"Xorg", ":" + std::to_string(n), "-displayfd", "3", "-config", xorg_dir_ + "/xorg.conf", "-configdir",
            xorg_dir_ + "/xorg.conf.d", "-logfile", xorg_dir_ + "/log", "-novtswitch", "-sharevts", "-nolisten", "tcp"};
}

xserver::xserver(const server_setup& setup) : monitors_(setup.monitors)
{
    const std::string screen = std::to_string(setup.w) + "x" + std::to_string(setup.h) + "x24";
    // Another program may still take the number between the look and the
    // start, or the server die before it takes a connection.
    for (int attempt = 0; attempt < 10 && !started(); ++attempt) {
        const int display = free_display(claim_);
        int fds[2];
        if (display < 0 || pipe2(fds, O_CLOEXEC) != 0)
            return;
        child_setup s;
        // The server writes its display number to descriptor 3 once it accepts connections.
        if (!monitors_.empty())
            s.argv = xorg_argv(display);
        else
            s.argv = {"Xvfb", ":" + std::to_string(display), "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
        if (!setup.bare)
            s.argv.push_back("-noreset");
        s.argv.insert(s.argv.end(), setup.args.begin(), setup.args.end());
        s.pass_fd = fds[1];
        server_ = child(s);
        close(fds[1]);
        std::string written;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            written += c;
        close(fds[0]);
        if (!written.empty())
            name_ = ":" + written;
        if (started() && (setup.bare || (connect() && set_monitors())))
            return;
        name_.clear();
        end_server();
    }
}

int claim_display(int& claim) { return free_display(claim); }

void xserver::end_server()
{
    server_.end();
    if (claim_ >= 0)
        close(claim_);
    claim_ = -1;
    if (!xorg_dir_.empty()) {
        for (const char* f : {"/xorg.conf", "/log", "/log.old"})
            unlink((xorg_dir_ + f).c_str());
        rmdir((xorg_dir_ + "/xorg.conf.d").c_str());
        rmdir(xorg_dir_.c_str());
        xorg_dir_.clear();
    }
}

bool xserver::xrandr(const std::vector<std::string>& args) const
{
    child_setup s;
    s.argv = {"xrandr"};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.env = {"DISPLAY=" + name_};
    return run(s) == 0;
}

std::string xserver::mode_for(std::size_t i, int w, int h, double hz)
{
    char name[64];
    std::snprintf(name, sizeof name, "%dx%d_%g", w, h, hz);
    if (std::find(made_.begin(), made_.end(), name) == made_.end()) {
        // Blanking of 160 pixels a line and 32 lines a frame, the clock
        // whatever gives the rate.
        const int ht = w + 160, vt = h + 32;
        char clock[32];
        std::snprintf(clock, sizeof clock, "%.6f", hz * ht * vt / 1e6);
        if (!xrandr({"--newmode", name, clock, std::to_string(w), std::to_string(w + 16), std::to_string(w + 48),
                     std::to_string(ht), std::to_string(h), std::to_string(h + 3), std::to_string(h + 7), std::to_string(vt)}))
            return "";
        made_.push_back(name);
    }
    const std::string added = output_name(i) + " " + name;
    if (std::find(made_.begin(), made_.end(), added) == made_.end()) {
        if (!xrandr({"--addmode", output_name(i), name}))
            return "";
        made_.push_back(added);
    }
    return name;
}

bool xserver::set_monitors()
{
    std::vector<std::string> args;
    for (std::size_t i = 0; i < monitors_.size(); ++i) {
        const std::string mode = mode_for(i, monitors_[i].w, monitors_[i].h, monitors_[i].hz);
        if (mode.empty())
            return false;
        args.insert(args.end(), {"--output", output_name(i), "--mode", mode});
        if (i == 0)
            args.insert(args.end(), {"--pos", "0x0"});
        else
            args.insert(args.end(), {"--right-of", output_name(i - 1)});
    }
    return args.empty() || xrandr(args);
}

bool xserver::set_rate(std::size_t i, double hz)
{
    if (i >= monitors_.size())
        return false;
    const std::string mode = mode_for(i, monitors_[i].w, monitors_[i].h, hz);
    if (mode.empty() || !xrandr({"--output", output_name(i), "--mode", mode}))
        return false;
    monitors_[i].hz = hz;
    return true;
}

bool xserver::connect()
{
    if (!dpy_ && started()) {
        dpy_ = XOpenDisplay(name_.c_str());
        XSetErrorHandler(ignore_error);
    }
    return ok();
}

xserver::~xserver()
{
    if (dpy_)
        XCloseDisplay(dpy_);
    end_server();
}

void xserver::move(int x, int y)
{
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
}

void xserver::button(int b, bool press)
{
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(b), press, CurrentTime);
    XSync(dpy_, False);
}

void xserver::key(const char* keysym_name)
{
    const KeySym sym = XStringToKeysym(keysym_name);
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    // Upper-case letters need the shift level of their key.
    const bool shift = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym;
    const KeyCode shift_code = XKeysymToKeycode(dpy_, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent(dpy_, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(dpy_, shift_code, False, CurrentTime);
    XSync(dpy_, False);
}

void xserver::sync() { XSync(dpy_, False); }

} // namespace xh
