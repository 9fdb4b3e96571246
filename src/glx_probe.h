#ifndef ROLLANZA_GLX_PROBE_H
#define ROLLANZA_GLX_PROBE_H

#include "glx_server.h"

// The GLX version the display's server answered as the toolkit opened it;
// not known before, or where the server has no GLX.
glx_version server_glx();

#endif
