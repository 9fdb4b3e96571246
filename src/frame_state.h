#ifndef ROLLANZA_FRAME_STATE_H
#define ROLLANZA_FRAME_STATE_H

// What the window shows and what its buffers hold, in one place, and what
// the next picture must therefore be. No GL and no X: the drawing code
// tells it what happened and asks it what to do.
//
// A whole frame is drawn only where the window's contents are unknown or
// boxes are not how frames go out: the first frame, the frames of a resize,
// any after the server refused something, every frame where changes do not
// go out as boxes (a GPU), every frame of the numbered modes (what they
// show is what whole frames do to a line in the front buffer), and an
// expose, which the toolkit's display callback answers without asking
// here. Everything else, the shot's frame too, goes out as boxes.

#include "geom2.h"

// How a frame of rolling balls reaches the screen.
enum class frame_kind {
    nothing, // the balls did not move since they were last drawn
    boxes,   // the boxes they moved through, drawn and copied
    whole,   // the whole scene, swapped
};

// Where a line drawn now goes.
enum class line_target {
    none,  // nowhere: only a whole frame shows the right picture now
    back,  // into the back buffer, which holds the screen's picture, and out as boxes
    front, // into the front buffer
};

class frame_state {
public:
    // How changes go out, chosen once at start: copies, as boxes from the
    // back buffer, or not (whole frames, and lines in the front buffer);
    // whether frames of rolling balls may go out as boxes too; and whether
    // a whole frame carries a rubber band that stands, so that the next
    // motion's exclusive-or erases it rather than drawing it back.
    explicit frame_state(bool copies = false, bool rolling_boxes = false, bool keeps_line = false)
        : _copies(copies), _rolling_boxes(copies && rolling_boxes), _keeps_line(keeps_line)
    {
    }

    // --- events ---

    // The window has a new size. Mesa's software renderers may draw the
    // first frame after it at the size they took last, so a whole frame is
    // due until the one after the first swap.
    void reshaped()
    {
        _whole_due = true;
        _resize_pending = true;
    }
    // The shot: its frame drops the line, and one still waiting. Where
    // frames roll as boxes, a line on the screen is left to that frame to
    // paint out, as the boxes along it; elsewhere the frame is whole.
    void shot()
    {
        if (!_rolling_boxes)
            _whole_due = true;
        _stray_line = _line_on_screen && !_whole_due;
        _line_on_screen = false;
        _line_waits = false;
    }
    // The server refused a copy or a drawing into the front buffer: what
    // the screen shows is unknown until a whole frame.
    void refused() { _whole_due = true; }

    // The first swap shows what a swap leaves in each buffer: the front may
    // hold the frame or not (on llvmpipe it does not), the back may be left
    // as it was (both of Mesa's software renderers leave it) or not.
    void learn_swap(bool keeps_front, bool keeps_back)
    {
        _known = true;
        _keeps_front = keeps_front;
        _keeps_back = keeps_back;
    }
    bool swap_known() const { return _known; }

    // A whole frame, drawn with the balls at cue and red, was swapped.
    void swapped(const point2& cue, const point2& red) { whole_frame(cue, red, _keeps_front, _keeps_back); }
    // A whole frame, drawn with the balls at cue and red, was read back
    // and sent rather than swapped: the back buffer holds the screen's
    // picture, and the front buffer, never drawn, does not.
    void whole_sent(const point2& cue, const point2& red) { whole_frame(cue, red, false, true); }
    // A whole frame asked for by the window system (an expose) had to wait
    // for the last frame in flight: it is due.
    void held_whole() { _whole_due = true; }
    // Boxes drawn with the balls at cue and red were copied to the window.
    // They never reach the front buffer.
    void boxes_presented(const point2& cue, const point2& red)
    {
        _stray_line = false;
        _front_stale = true;
        drawn(cue, red);
    }
    // The front buffer, or the back, was painted again with what the screen shows.
    void front_painted() { _front_stale = false; }
    void back_painted() { _back_stale = false; }
    // A rubber band, the line that removes its previous one, is on the
    // screen from a to b, in table units; the shot's boxes take it, and a
    // whole frame that does not carry it.
    void line_drawn(const point2& a, const point2& b)
    {
        _line_on_screen = true;
        _line_a = a;
        _line_b = b;
    }
    // The pointer moved a line from a to b while only a whole frame shows
    // the right picture, so nothing drew it. Where whole frames carry the
    // rubber band, the one due draws it there: the next motion's
    // exclusive-or removes it, and would draw it if it were not there.
    void line_left_to_whole(const point2& a, const point2& b)
    {
        if (_keeps_line)
            line_drawn(a, b);
    }
    // A line is due once the whole frame the toolkit was asked for is
    // drawn: drawn before it, it would be painted over.
    void defer_line() { _line_waits = true; }
    // After a whole frame: whether a line waits for it, now no longer.
    bool take_deferred_line()
    {
        const bool was = _line_waits;
        _line_waits = false;
        return was;
    }

    // --- answers ---

    // Only a whole frame shows the right picture: the first frame, a
    // resize's, any after a refusal, and the shot's where frames do not
    // roll as boxes.
    bool whole_due() const { return _whole_due; }

    // A frame of rolling balls now at cue and red.
    frame_kind rolling_frame(const point2& cue, const point2& red) const
    {
        if (_whole_due || !_rolling_boxes)
            return frame_kind::whole;
        if (same(cue, _drawn_cue) && same(red, _drawn_red) && !_stray_line)
            return frame_kind::nothing;
        return frame_kind::boxes;
    }

    // Where a line goes. Where changes go out as copies, into the back
    // buffer, painted with the screen's picture first if the swap left it
    // behind, and out as boxes: it never has to be read back from the
    // window, which Mesa's software renderers do for the front buffer, at a
    // size a window manager may have changed since.
    line_target line() const
    {
        if (_whole_due)
            return line_target::none;
        return _copies ? line_target::back : line_target::front;
    }
    // Whether a buffer must be painted again with the screen's picture
    // before a line is drawn there: a swap that left it behind, or, for the
    // front, boxes that went round it.
    bool front_stale() const { return _front_stale; }
    bool back_stale() const { return _back_stale; }
    bool line_on_screen() const { return _line_on_screen; }
    // Whether the next whole frame is to be drawn with the line on the
    // screen, which it then keeps there.
    bool whole_carries_line() const { return _keeps_line && _line_on_screen; }
    // Whether the shot left a line on the screen that the next boxes paint
    // out, painting the boxes along it as a whole frame paints them; and
    // where it lies, as it was last drawn.
    bool stray_line() const { return _stray_line; }
    const point2& line_a() const { return _line_a; }
    const point2& line_b() const { return _line_b; }
    // Whether a ball's old place in its box is painted over as its own disc:
    // only where the back buffer holds the screen's picture and no line
    // crosses the box; else the whole box is painted.
    bool uncover_disc() const { return !_back_stale && !_line_on_screen; }

    const point2& drawn_cue() const { return _drawn_cue; }
    const point2& drawn_red() const { return _drawn_red; }

private:
    static bool same(const point2& a, const point2& b) { return a.x() == b.x() && a.y() == b.y(); }
    // A whole frame is on the screen; front and back say whether each
    // buffer holds it.
    void whole_frame(const point2& cue, const point2& red, bool front, bool back)
    {
        _line_on_screen = whole_carries_line();
        _stray_line = false;
        _front_stale = !front;
        _back_stale = !back;
        _whole_due = _resize_pending;
        _resize_pending = false;
        drawn(cue, red);
    }
    void drawn(const point2& cue, const point2& red)
    {
        _drawn_cue = cue;
        _drawn_red = red;
    }

    bool _copies, _rolling_boxes, _keeps_line;
    bool _whole_due = true; // nothing is on the screen before the first frame
    bool _resize_pending = false;
    bool _line_on_screen = false;
    bool _line_waits = false;
    bool _stray_line = false;
    point2 _line_a, _line_b;
    bool _front_stale = false;
    bool _back_stale = true; // until a swap shows what it keeps
    bool _known = false, _keeps_front = false, _keeps_back = false;
    point2 _drawn_cue, _drawn_red;
};

#endif
