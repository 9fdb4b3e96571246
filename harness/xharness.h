#ifndef ROLLANZA_XHARNESS_H
#define ROLLANZA_XHARNESS_H

// Drives the real program in a private X server: starts Xvfb and rollanza,
// sends pointer and key events through XTest, reads the window back as
// pixels. Every wait polls with a deadline. One include for all of it:
//
//   image.h        pictures and PNG files
//   deadline.h     polling with a deadline
//   child.h        child processes, started with all they get prepared
//   xserver.h      a private Xvfb and XTest input
//   window_tree.h  finding windows, framed or not
//   program.h      the program under test
//   probes.h       CPU, wake-ups and memory; XDamage; RECORD; round trips
//   relay.h        a TCP relay to the server that counts bytes and shapes a slow link
//   desktop.h      window managers and a compositing manager
//   session.h      nested Wayland sessions with Xwayland
//   remote.h       remote desktops: x2go's agent, xpra's server and client

#include "child.h"
#include "deadline.h"
#include "desktop.h"
#include "image.h"
#include "probes.h"
#include "program.h"
#include "relay.h"
#include "remote.h"
#include "session.h"
#include "window_tree.h"
#include "xserver.h"

#endif
