#ifndef ROLLANZA_PACE_H
#define ROLLANZA_PACE_H

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

// When to draw: while the balls roll, one frame every screen refresh; while
// the pointer drags, one aiming line every refresh; no more.

// The refresh rate of a display mode, from its timings; 0 when they give
// none, as a virtual server's modes do.
inline double mode_refresh_hz(unsigned long dot_clock, unsigned h_total, unsigned v_total, bool interlace,
                              bool doublescan)
{
    double lines = v_total;
    if (doublescan)
        lines *= 2;
    if (interlace)
        lines /= 2;
    return h_total && lines > 0 ? static_cast<double>(dot_clock) / (h_total * lines) : 0.0;
}

// A CRTC as the X server reports it: the part of the screen it shows, in
// root coordinates, and its mode; mode 0 when it is off.
struct screen_crtc {
    int x, y;
    unsigned width, height;
    unsigned long mode;
};

// A display mode's id and timings.
struct mode_line {
    unsigned long id;
    unsigned long dot_clock;
    unsigned h_total, v_total;
    bool interlace, doublescan;
};

// Which CRTC shows a window at (x, y), w by h in root coordinates: the one
// that holds its middle; where none does, as for a window pushed partly
// off the screen, the one that shows the most of it; -1 where none shows
// any of it.
inline int crtc_under(const std::vector<screen_crtc>& crtcs, int x, int y, int w, int h)
{
    const long cx = x + w / 2, cy = y + h / 2;
    int most = -1;
    long long most_area = 0;
    for (std::size_t i = 0; i < crtcs.size(); ++i) {
        const screen_crtc& c = crtcs[i];
        if (!c.mode)
            continue;
        const long right = c.x + static_cast<long>(c.width), bottom = c.y + static_cast<long>(c.height);
        if (cx >= c.x && cy >= c.y && cx < right && cy < bottom)
            return static_cast<int>(i);
        const long ow = std::min<long>(right, x + static_cast<long>(w)) - std::max<long>(c.x, x);
        const long oh = std::min<long>(bottom, y + static_cast<long>(h)) - std::max<long>(c.y, y);
        if (ow > 0 && oh > 0 && static_cast<long long>(ow) * oh > most_area) {
            most_area = static_cast<long long>(ow) * oh;
            most = static_cast<int>(i);
        }
    }
    return most;
}

// The refresh rate of mode id, from its timings in lines; empty where
// lines do not list it.
inline std::optional<double> mode_hz(const std::vector<mode_line>& lines, unsigned long id)
{
    for (const mode_line& m : lines)
        if (m.id == id)
            return mode_refresh_hz(m.dot_clock, m.h_total, m.v_total, m.interlace, m.doublescan);
    return std::nullopt;
}

// The refresh rate of the CRTC that shows a window at (x, y), w by h in
// root coordinates (crtc_under); 0 where none does or its mode gives no rate.
inline double refresh_under(const std::vector<screen_crtc>& crtcs, const std::vector<mode_line>& lines, int x, int y,
                            int w, int h)
{
    const int i = crtc_under(crtcs, x, y, w, h);
    return i < 0 ? 0.0 : mode_hz(lines, crtcs[static_cast<std::size_t>(i)].mode).value_or(0.0);
}

// The frame period for a reported refresh rate, in milliseconds; 60 Hz where
// the rate is missing or implausible.
inline float frame_period_ms(double hz) { return static_cast<float>(1000.0 / (hz >= 10.0 && hz <= 1000.0 ? hz : 60.0)); }

// Frames due at start + k * period, on a grid fixed when the balls start
// rolling, so they neither drift nor bunch. The delays are whole
// milliseconds rounded down: a frame comes at its grid point or just before.
class frame_pacer {
public:
    // Frame 0 is drawn at now_ms.
    void start(int now_ms, float period_ms)
    {
        _start = static_cast<unsigned>(now_ms);
        _offset = 0.f;
        _period = period_ms;
        _frame = 0;
    }

    // The screen's period changed: the grid goes on from its last point,
    // the frame just drawn or the one a timer waits for, at the new
    // period, so the frame after it is a new period away, neither sooner
    // nor later, and the grid is kept to the fraction of a millisecond.
    void retime(float period_ms)
    {
        _offset += static_cast<float>(_frame) * _period;
        const unsigned whole = static_cast<unsigned>(_offset);
        _start += whole;
        _offset -= static_cast<float>(whole);
        _period = period_ms;
        _frame = 0;
    }

    // After a frame, at now_ms: how long to wait for the next one. A frame
    // due at most half a period ago is drawn at once: a swap that waited for
    // the screen's blank may return just after the next grid point, and that
    // refresh must not be lost. After a longer stall the missed frames are
    // dropped, not drawn in a burst: the next is the grid point nearest now.
    unsigned next_delay(int now_ms)
    {
        // Unsigned, so the toolkit's int clock may wrap, then signed: the
        // grid's point last retimed from may lie just ahead of now.
        const float since = static_cast<float>(static_cast<int>(static_cast<unsigned>(now_ms) - _start)) - _offset;
        ++_frame;
        const unsigned nearest = static_cast<unsigned>(std::max(0.f, since / _period + 0.5f));
        if (nearest > _frame)
            _frame = nearest;
        const float due = static_cast<float>(_frame) * _period;
        return due > since ? static_cast<unsigned>(due - since) : 0u;
    }

private:
    unsigned _start = 0;
    float _offset = 0.f; // of frame 0 after _start, under a millisecond
    float _period = 1000.f / 60.f;
    unsigned _frame = 0;
};

// What one event or timer asks the window to draw.
struct draw_plan {
    bool frame = false;  // the whole scene, at once
    bool line = false;   // the aiming line at the last pointer position, after the frame if any
    bool arm = false;    // set the timer for delay ms
    unsigned delay = 0;
};

// The program's one timer chain and what it draws. Motion is taken as it
// comes but drawn at most once a refresh, on the same grid as the rolling
// balls' frames: the first motion after an idle refresh is drawn at once,
// later ones wait for the next grid point, and the last one of a burst is
// always drawn. The chain runs while the balls roll or a line was drawn at
// the last grid point; at rest no timer is set.
class frame_clock {
public:
    // The period is the screen's, as the program knows it without asking:
    // a question as a chain starts would wait for the server, and over a
    // link that stalled the chain would never start and no key would be
    // read again.
    explicit frame_clock(float period_ms = frame_period_ms(0.0)) : _period_ms(period_ms) {}

    // The screen's period, given as each event or tick begins: the window
    // moved to another monitor, or its mode changed. A running chain's grid
    // goes on from its last point at the new period (frame_pacer::retime),
    // mid-roll too; a chain that starts later starts at it.
    void period(float period_ms)
    {
        if (period_ms == _period_ms)
            return;
        _period_ms = period_ms;
        if (_armed)
            _grid.retime(period_ms);
    }

    // The pointer moved while a button is held. open says whether a frame
    // may go out now (frame_gate): while the last one is in flight the
    // line waits for a grid point at which it may. A frame owed since then
    // goes out at once, the line after it.
    draw_plan motion(int now_ms, bool open = true)
    {
        _pending = true;
        draw_plan p;
        p.frame = open && _owed;
        if (p.frame)
            _owed = false;
        if (_armed) {
            if (p.frame)
                p.line = take();
            return p;
        }
        _grid.start(now_ms, _period_ms);
        if (open)
            p.line = take();
        arm(p, now_ms);
        return p;
    }

    // A left release has shot the cue ball: its frame, which drops the line,
    // is drawn at once, and a line still waiting would outlive the shot.
    // A chain already running paces the balls from its own grid.
    // A frame that may not go out yet is owed to the next grid point.
    draw_plan shot(int now_ms, bool rolling, bool open = true)
    {
        _pending = false;
        draw_plan p;
        p.frame = open;
        _owed = !open;
        if ((rolling || _owed) && !_armed) {
            _grid.start(now_ms, _period_ms);
            arm(p, now_ms);
        }
        return p;
    }

    // A frame the window system asked for came while the last one was
    // still in flight: it is owed to the next grid point.
    draw_plan held(int now_ms)
    {
        _owed = true;
        return watch(now_ms);
    }

    // A frame went out and its answer is still to come: the chain runs
    // until it has, so that what the answer brings (a refusal to mend with
    // a whole frame) is read then, with no other event.
    draw_plan watch(int now_ms)
    {
        draw_plan p;
        if (!_armed) {
            _grid.start(now_ms, _period_ms);
            arm(p, now_ms);
        }
        return p;
    }

    // The timer fired: rolled says whether the balls moved up to this step,
    // rolling whether they still do. The step that brings them to rest gets
    // its frame too. While the last frame is in flight (open false) nothing
    // is drawn: the frame and the line are owed, and the chain runs on until
    // they go out, so the picture at rest and the line where the pointer
    // stopped always reach the screen.
    draw_plan tick(int now_ms, bool rolled, bool rolling, bool open = true)
    {
        _armed = false;
        _owed = _owed || rolled;
        draw_plan p;
        if (open) {
            p.frame = _owed;
            _owed = false;
            p.line = take();
        }
        if (rolling || p.line || _owed || _pending || !open)
            arm(p, now_ms);
        return p;
    }

private:
    bool take()
    {
        const bool was = _pending;
        _pending = false;
        return was;
    }
    void arm(draw_plan& p, int now_ms)
    {
        _armed = true;
        p.arm = true;
        p.delay = _grid.next_delay(now_ms);
    }

    float _period_ms;
    frame_pacer _grid;
    bool _armed = false;
    bool _pending = false;
    bool _owed = false; // a frame held back while the last was in flight
};

#endif
