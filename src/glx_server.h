#ifndef ROLLANZA_GLX_SERVER_H
#define ROLLANZA_GLX_SERVER_H

// What an X server's GLX answered as the toolkit opened the display, and
// what Mesa's libGL can do with it. No X, no GL.

#include "present.h" // lists_extension

// The server's GLX version; 0.0 where it was not asked or has none.
struct glx_version {
    int major = 0, minor = 0;
    bool known() const { return major > 0; }
    bool at_least(int ma, int mi) const { return major > ma || (major == ma && minor >= mi); }
};

// Whether Mesa can render directly on this server. Making a direct context
// current, Mesa asks the server what kind of drawable the window is, with
// GLX 1.3's request or, below it, GLX_SGIX_pbuffer's; a server with neither
// (an agent with an old GLX of its own, GLX 1.2) refuses it, and the
// refusal ends a program inside the toolkit's making of its window.
inline bool renders_directly(glx_version v, const char* server_extensions)
{
    return !v.known() || v.at_least(1, 3) || lists_extension(server_extensions, "GLX_SGIX_pbuffer");
}

#endif
