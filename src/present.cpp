// Presenting, through GLX and Xlib. Apart from the other sources, whose
// display callback is named like Xlib's Display type.

#include "present.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <GL/glxext.h>

namespace {
Display* dpy() { return glXGetCurrentDisplay(); }

// A pixel of a buffer, in GL's window coordinates.
struct rgb8 {
    GLubyte c[4] = {};
    bool operator==(const rgb8& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};
rgb8 pixel(GLenum buffer, int x, int y)
{
    rgb8 p;
    glReadBuffer(buffer);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.c);
    glReadBuffer(GL_BACK);
    return p;
}
} // namespace

presenter presenter::for_current_context()
{
    Display* const d = dpy();
    if (!d)
        return presenter();
    const char* const extensions = glXQueryExtensionsString(d, DefaultScreen(d));
    const auto query = reinterpret_cast<PFNGLXQUERYCURRENTRENDERERINTEGERMESAPROC>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXQueryCurrentRendererIntegerMESA")));
    unsigned accelerated = 1;
    const bool answered = query && query(GLX_RENDERER_ACCELERATED_MESA, &accelerated);
    if (!boxes_path(extensions, answered, accelerated))
        return presenter();
    return presenter(reinterpret_cast<copy_sub_buffer>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA"))));
}

swap_kept presenter::swap(bool probe, int cue_x, int cue_y) const
{
    rgb8 corner, cue;
    if (probe) {
        corner = pixel(GL_BACK, 0, 0);
        cue = pixel(GL_BACK, cue_x, cue_y);
    }
    {
        const x_trap t(dpy(), x_trap::kind::presenting);
        glXSwapBuffers(dpy(), glXGetCurrentDrawable());
    }
    swap_kept kept;
    if (!probe)
        return kept;
    kept.known = true;
    kept.back = pixel(GL_BACK, cue_x, cue_y) == cue;
    // Reading the front buffer reads the window, as drawing there does.
    if (!copies()) {
        const front_drawing front;
        kept.front = pixel(GL_FRONT, 0, 0) == corner;
    }
    return kept;
}

void presenter::copy(const pixel_box* boxes, int n) const
{
    // A window manager may have resized the window since the boxes were
    // drawn; the server may refuse the copy, and the refusal turns into a
    // whole frame next.
    const x_trap t(dpy(), x_trap::kind::presenting);
    const auto copy = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(_copy);
    const GLXDrawable win = glXGetCurrentDrawable();
    for (int i = 0; i < n; ++i)
        if (!boxes[i].empty())
            copy(dpy(), win, boxes[i].x0, boxes[i].y0, boxes[i].width(), boxes[i].height());
}

bool presenter::take_refusal() const { return take_x_refusal(); }

presenter::front_drawing::front_drawing() : _trap(dpy(), x_trap::kind::presenting) { glDrawBuffer(GL_FRONT); }

presenter::front_drawing::~front_drawing() { glDrawBuffer(GL_BACK); }
