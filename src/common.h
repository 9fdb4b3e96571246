#ifndef ROLLANZA_COMMON_H
#define ROLLANZA_COMMON_H

// Five decimals on purpose: ball outlines are computed with this value, so a
// full turn falls a hair short of 2 pi.
static const double PI = 3.14159;

#endif
