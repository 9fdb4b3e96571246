#ifndef ROLLANZA_IDENTITY_H
#define ROLLANZA_IDENTITY_H

// How the program meets the desktop. Its window tells who it is as the
// toolkit first maps it: its class, for docks and task switchers to match
// it with the menu entry, the process id, for a "force quit", and the
// program's icons (identity.cpp, nothing to call).

// Whether the X display of that name can be opened.
bool display_opens(const char* name);

#endif
