#ifndef ROLLANZA_MONITORS_H
#define ROLLANZA_MONITORS_H

#include "pace.h"

#include <cstddef>
#include <optional>
#include <vector>

// The monitors and the window's place on them, as the X server last told
// them: what its answers said as the program started, then what its
// notices carried (a CRTC's place, size and mode; the window's place and
// size) and the answers to what no notice carries (a new mode's timings,
// the place of a window in a window manager's frame). The frames follow
// the rate of the monitor that holds the window's middle. Plain data;
// refresh.cpp hands it what the server says, and asks what it says to.
//
// What the server says comes in order of its requests' serial numbers: a
// notice comes after the request whose serial it carries, an answer with
// its question's. A place is taken only where it is no older than the one
// known, so an answer to a question asked before a window manager's notice
// of a move, which may be read after that notice, does not undo it.
class monitors {
public:
    // A CRTC now shows w by h from (x, y) in root coordinates, in mode
    // (0: it is off). A notice gives the mode's own size, which a CRTC
    // turned a quarter shows sideways. A CRTC not seen before is added.
    void crtc(unsigned long id, int x, int y, unsigned w, unsigned h, unsigned long mode, bool sideways = false)
    {
        const screen_crtc shown{x, y, sideways ? h : w, sideways ? w : h, mode};
        for (std::size_t i = 0; i < _ids.size(); ++i)
            if (_ids[i] == id) {
                _crtcs[i] = shown;
                return;
            }
        _ids.push_back(id);
        _crtcs.push_back(shown);
    }

    // The timings of modes the server lists. A mode's timings never change
    // under its id, so those already known stay.
    void learn(const std::vector<mode_line>& lines)
    {
        for (const mode_line& m : lines)
            if (!knows(m.id))
                _modes.push_back(m);
    }
    // Whether a mode's timings are known; no mode (off) needs none.
    bool knows(unsigned long mode) const { return !mode || mode_hz(_modes, mode).has_value(); }

    // As the program starts: the window's inside at (x, y) in root
    // coordinates, w by h, with a border of border pixels, as of request
    // serial; framed where a window manager holds it in a frame.
    void window(int x, int y, int w, int h, int border, bool framed, unsigned serial)
    {
        _w = w;
        _h = h;
        _border = border;
        _framed = framed;
        _x = x;
        _y = y;
        _placed = 2 * serial;
    }

    // The window's notice of its place and size (ConfigureNotify), its
    // border's outer corner at (x, y), sent after request serial. One a
    // window manager sent, as it moves its frame, is in root coordinates
    // (ICCCM); the server's own is in the parent's, the root's unless the
    // window is framed. False where the place is then not known: it is to
    // be asked.
    bool configured(int x, int y, int w, int h, int border, bool sent, unsigned serial)
    {
        _w = w;
        _h = h;
        _border = border;
        if (!sent && _framed)
            return false;
        place(x + border, y + border, 2 * serial + 1);
        return true;
    }

    // The window was put into a window manager's frame, or back on the
    // root at (x, y), its border's outer corner (ReparentNotify), after
    // request serial. False where its place is to be asked.
    bool reparented(bool framed, int x, int y, unsigned serial)
    {
        _framed = framed;
        if (framed)
            return false;
        place(x + _border, y + _border, 2 * serial + 1);
        return true;
    }

    // The answer to the question of the window's place, asked as request
    // serial: its inside at (x, y) in root coordinates.
    void placed(int x, int y, unsigned serial) { place(x, y, 2 * serial); }

    // The rate of the monitor that holds the window's middle (crtc_under):
    // 0 where no monitor shows the window or its mode gives no rate; empty
    // while its mode's timings are still to come.
    std::optional<double> hz() const
    {
        const int i = crtc_under(_crtcs, _x, _y, _w, _h);
        if (i < 0)
            return 0.0;
        return mode_hz(_modes, _crtcs[static_cast<std::size_t>(i)].mode);
    }

private:
    // as_of counts half requests, so that a notice after a request comes
    // after its answer; compared as serials wrap.
    void place(int x, int y, unsigned as_of)
    {
        if (static_cast<int>(as_of - _placed) < 0)
            return;
        _placed = as_of;
        _x = x;
        _y = y;
    }

    std::vector<unsigned long> _ids; // of the CRTCs, in step with _crtcs
    std::vector<screen_crtc> _crtcs;
    std::vector<mode_line> _modes;
    int _x = 0, _y = 0, _w = 0, _h = 0, _border = 0;
    bool _framed = false;
    unsigned _placed = 0;
};

#endif
