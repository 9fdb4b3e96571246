// Presenting part of the back buffer, through GLX. Apart from the other
// sources, whose display callback is named like Xlib's Display type.

#include "present.h"

#include <GL/glx.h>
#include <GL/glxext.h>

#include <cstring>

namespace {
PFNGLXCOPYSUBBUFFERMESAPROC copy_sub_buffer = nullptr;

// Whether a space-separated list names the extension whole.
bool lists(const char* extensions, const char* name)
{
    const size_t n = std::strlen(name);
    for (const char* p = extensions; p && (p = std::strstr(p, name)); p += n)
        if ((p == extensions || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}
} // namespace

void choose_presentation()
{
    Display* const dpy = glXGetCurrentDisplay();
    if (!dpy)
        return;
    const char* const extensions = glXQueryExtensionsString(dpy, DefaultScreen(dpy));
    if (!lists(extensions, "GLX_MESA_query_renderer") || !lists(extensions, "GLX_MESA_copy_sub_buffer"))
        return;
    const auto query = reinterpret_cast<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    unsigned accelerated = 1;
    if (!query || !query(GLX_RENDERER_ACCELERATED_MESA, &accelerated) || accelerated)
        return;
    copy_sub_buffer = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
}

bool presents_boxes() { return copy_sub_buffer != nullptr; }

bool window_is(int w, int h)
{
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    return XGetGeometry(glXGetCurrentDisplay(), glXGetCurrentDrawable(), &root, &x, &y, &width, &height, &border, &depth)
           && static_cast<int>(width) == w && static_cast<int>(height) == h;
}

bool present_boxes(const pixel_box* boxes, int n, int w, int h)
{
    // The renderer took the window's size as it drew; asked after that, the
    // server's answer differs from w by h whenever the renderer's might.
    if (!window_is(w, h))
        return false;
    Display* const dpy = glXGetCurrentDisplay();
    const GLXDrawable win = glXGetCurrentDrawable();
    for (int i = 0; i < n; ++i)
        if (!boxes[i].empty())
            copy_sub_buffer(dpy, win, boxes[i].x0, boxes[i].y0, boxes[i].width(), boxes[i].height());
    return true;
}
