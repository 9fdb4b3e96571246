// X errors: the traps' book and the handlers that read it.

#include "x_trap.h"
#include "trap_book.h"
#include "window_end.h"

#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {
trap_book book;
// What a refusal says while the toolkit makes the window; null after.
const char* start_line = nullptr;

int on_x_error(Display* dpy, XErrorEvent* e)
{
    // A request about the window made after another client destroyed it,
    // before the notice of that was read: the window is gone either way.
    const XID drawn = glXGetCurrentDrawable();
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) && drawn && e->resourceid == drawn)
        end_with_the_window();
    if (book.take(e->serial) != x_error::fatal)
        return 0;
    if (start_line) {
        std::fprintf(stderr, "%s\n", start_line);
        std::fflush(stderr);
        std::_Exit(1);
    }
    char what[160] = "", code[16], request[64] = "";
    XGetErrorText(dpy, e->error_code, what, sizeof what);
    std::snprintf(code, sizeof code, "%d", e->request_code);
    XGetErrorDatabaseText(dpy, "XRequest", code, code, request, sizeof request);
    std::fprintf(stderr, "rollanza: the X server refused %s: %s\n", request, what);
    std::fflush(stderr);
    std::_Exit(1);
}

// The session ended, the server died or a remote link dropped. Xlib would
// print its own lines and exit; there is nothing to save, only to say so.
int on_lost_display(Display* dpy)
{
    std::fprintf(stderr, "rollanza: display '%s' went away\n", DisplayString(dpy));
    std::fflush(stderr);
    std::_Exit(1);
}
} // namespace

void watch_display()
{
    XSetErrorHandler(on_x_error);
    XSetIOErrorHandler(on_lost_display);
}

start_trap::start_trap(const char* line)
{
    start_line = line;
    watch_display();
}

start_trap::~start_trap() { start_line = nullptr; }

x_trap::x_trap(Display* d, kind k) : _d(d)
{
    book.settle(LastKnownRequestProcessed(d));
    if (!book.open(NextRequest(d), k == kind::presenting)) {
        std::fputs("rollanza: an X error trap was opened inside another\n", stderr);
        std::abort();
    }
}

x_trap::~x_trap() { book.close(NextRequest(_d)); }

bool x_trap::refused() const { return book.open_refused(); }

bool take_x_refusal() { return book.take_refusal(); }
