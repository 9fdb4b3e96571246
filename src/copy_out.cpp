// Mesa's copy of part of the back buffer, through GLX.

#include "copy_out.h"

#include <GL/glx.h>
#include <GL/glxext.h>

copy_out copy_out::for_current_context()
{
    copy_out c;
    c._copy = reinterpret_cast<copy_sub_buffer>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    return c;
}

void copy_out::send(const pixel_box& b) const
{
    const auto copy = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(_copy);
    copy(glXGetCurrentDisplay(), glXGetCurrentDrawable(), b.x0, b.y0, b.width(), b.height());
}
