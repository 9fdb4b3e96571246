// The display's GLX, asked on the toolkit's own connection as it opens it,
// before Mesa first meets the display: Mesa reads LIBGL_ALWAYS_INDIRECT
// then, once for each display. A connection of the program's own, opened
// to ask first, would leave a server whose only client it was to reset
// under the toolkit. Xlib and xcb, apart from the other sources, whose
// display callback is named like Xlib's Display type.

#include "glx_probe.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/glx.h>
#include <xcb/xcb.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
// What the server answered: one display, the toolkit's.
glx_version seen;

// GLX_EXTENSIONS, as glXQueryServerString names it.
const std::uint32_t glx_extensions = 3;

// The version, and below GLX 1.3 the extensions, which decide whether
// Mesa can render directly. Waits for the server, as anything at the start
// may: two round trips, three below GLX 1.3.
void ask_glx(Display* dpy)
{
    xcb_connection_t* const c = XGetXCBConnection(dpy);
    const xcb_query_extension_reply_t* const glx = xcb_get_extension_data(c, &xcb_glx_id);
    if (!glx || !glx->present)
        return; // the toolkit says so itself
    xcb_glx_query_version_reply_t* const version =
        xcb_glx_query_version_reply(c, xcb_glx_query_version(c, 1, 4), nullptr);
    if (!version)
        return;
    seen = {static_cast<int>(version->major_version), static_cast<int>(version->minor_version)};
    std::free(version);
    if (seen.at_least(1, 3))
        return;
    const int screen = DefaultScreen(dpy);
    xcb_glx_query_server_string_reply_t* const r = xcb_glx_query_server_string_reply(
        c, xcb_glx_query_server_string(c, static_cast<std::uint32_t>(screen), glx_extensions), nullptr);
    const std::string extensions =
        r ? std::string(xcb_glx_query_server_string_string(r),
                        static_cast<std::size_t>(xcb_glx_query_server_string_string_length(r)))
          : std::string();
    std::free(r);
    // Indirect rendering is then the only way the server may give a
    // context, unless the user has said otherwise.
    if (!renders_directly(seen, extensions.c_str()))
        setenv("LIBGL_ALWAYS_INDIRECT", "1", 0);
}
} // namespace

glx_version server_glx() { return seen; }

// The toolkit opens its display through Xlib's XOpenDisplay, which binds
// to this one; the program opens no other.
extern "C" Display* XOpenDisplay(const char* name)
{
    using open_display = Display* (*)(const char*);
    static const open_display xlib = reinterpret_cast<open_display>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    Display* const dpy = xlib ? xlib(name) : nullptr;
    if (dpy)
        ask_glx(dpy);
    return dpy;
}
