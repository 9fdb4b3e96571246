#ifndef ROLLANZA_NESTED_H
#define ROLLANZA_NESTED_H

// A display the program runs on that shows inside the test's own server,
// as a user's desktop shows another: a compositor's Xwayland, an agent's
// desktop, a remote desktop's client window. Input goes into the outer
// server, where a user's devices are, and what the user sees is read from
// there; the nested display is asked where the program's window is.

#include <string>

typedef struct _XDisplay Display;

namespace xh {

class nested_display {
public:
    virtual ~nested_display() = default;
    // The program's DISPLAY, and the authority file it needs, if any.
    virtual const std::string& display() const = 0;
    virtual const std::string& xauthority() const = 0;
    // A connection of the harness's to the nested display, where the
    // program's window is found; null until it can be opened.
    virtual Display* inner_dpy() const = 0;
    // Where the nested display's root, at the program's window, lies on the
    // outer server.
    virtual void origin(int& x, int& y) const = 0;
};

} // namespace xh

#endif
