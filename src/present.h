#ifndef ROLLANZA_PRESENT_H
#define ROLLANZA_PRESENT_H

// How a frame reaches the screen, through GLX: the swap and what it keeps,
// the sending of boxes, drawing into the front buffer, and the refusals of
// any of them. A renderer without acceleration (Mesa's llvmpipe and
// softpipe, what a machine without a GPU gets) pays for every pixel it
// sends, so what changes goes out as the boxes that changed, from the back
// buffer. A GPU swaps a whole frame for almost nothing, and a copy that does
// not wait for the vertical blank could tear, so there every frame is
// swapped whole and the line is drawn into the front buffer.

#include "copy_out.h"
#include "fill_out.h"
#include "frame_gate.h"
#include "image_out.h"
#include "pixel_box.h"
#include "x_trap.h"

#include <cstring>
#include <variant>

// Whether a space-separated list of extensions names this one whole.
inline bool lists_extension(const char* extensions, const char* name)
{
    const std::size_t n = std::strlen(name);
    for (const char* p = extensions; p && (p = std::strstr(p, name)); p += n)
        if ((p == extensions || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

// Whether frames go out as boxes: only where GLX_MESA_query_renderer says
// the renderer has no acceleration (accelerated is its answer, when the
// query answered) and GLX_MESA_copy_sub_buffer can copy part of the back
// buffer to the window.
inline bool boxes_path(const char* extensions, bool answered, unsigned accelerated)
{
    return lists_extension(extensions, "GLX_MESA_query_renderer")
           && lists_extension(extensions, "GLX_MESA_copy_sub_buffer") && answered && !accelerated;
}

// What a box costs besides its pixels, in the renderer's own pixels, as the
// rolling benchmark measures it, for each way it can go out. Drawn: a
// scissor and a draw. Softpipe's pixels are dear, so its bands pay where
// they save more than a thousand pixels a draw, as in a large window;
// llvmpipe fills for a tenth of that and pays more a draw, so its bands pay
// only where they save more still, at 4K. Any other renderer is taken to be
// as dear a box as llvmpipe. Copied by Mesa: it flushes the renderer and
// waits for the server, thousands. Put through shared memory: the server's
// request, some hundred pixels' worth, whatever the renderer; bands cut
// closer than that would spend more on requests than they save. Put over
// the connection, as to a server across a network: each pixel costs its
// four bytes there, and a request of some thirty bytes is worth a few dozen
// pixels.
struct box_costs {
    long drawn, copied, put_shared, put_over_connection;
};

inline box_costs box_costs_for(const char* renderer)
{
    const bool softpipe = renderer && std::strstr(renderer, "softpipe");
    return {softpipe ? 1500 : 4000, softpipe ? 2500 : 6000, 96, 32};
}

// Whether the renderer decides each pixel by the edges' own equations, in
// fixed point, as llvmpipe does: then the triangles that share a side
// light every pixel along it once, however the side is cut. softpipe
// steps along edges in floats, and any other renderer is not known to.
inline bool exact_edges(const char* renderer) { return renderer && std::strstr(renderer, "llvmpipe"); }

// What the first swap showed it keeps: whether the front buffer holds the
// frame, and whether the back buffer is as it was.
struct swap_kept {
    bool known = false, front = false, back = false;
};

// The one way frames and lines reach the window, for the window's context.
// It chooses once, when it is made, the way boxes go out (Mesa's copy, images
// put, or rectangles filled over the connection), which owns what it sends
// them with; the presenter keeps what every way shares: the swap, the gate
// on frames in flight and the refusals. Moved, the presenter left behind
// owns nothing.
class presenter {
public:
    presenter();
    // With the window's context current, for a window w by h pixels:
    // boxes where the renderer has no acceleration, and rectangles filled
    // where the context is indirect and the window's pixels are 24 bits of
    // 32, else whole frames and the front buffer.
    static presenter for_current_context(int w, int h);
    ~presenter();
    presenter(presenter&& o) noexcept;
    presenter& operator=(presenter&& o) noexcept;
    presenter(const presenter&) = delete;
    presenter& operator=(const presenter&) = delete;

    // Whether changes go out as boxes from the back buffer. Mesa's software
    // renderers read the whole window into the front buffer before anything
    // is drawn there, at the size the server gives at that moment into a
    // buffer of the size they took last, so a window manager's resize in
    // between overruns it; with boxes the front buffer is never touched.
    bool sends_boxes() const { return _boxes; }

    // Whether small boxes are read back and put into the window rather than
    // copied by Mesa, which waits for the server at every box.
    bool puts() const { return !std::holds_alternative<copy_out>(_out); }
    // Whether those pixels cross the connection, where the server cannot
    // share memory with the program, as across a network.
    bool crosses_connection() const { return puts() && !shares_like_mesa(); }
    // Whether, crossing it, every box and every whole frame goes out as
    // rectangles of one colour (fill_out.h). Whole frames are then sent so
    // too, not swapped, and the buffer drawn into keeps the screen's picture.
    bool fills() const { return std::holds_alternative<fill_out>(_out); }

    // Whether what is drawn is kept with its rows top first, so the
    // projection must turn the table upside down (fill_out.h).
    bool rows_top_first() const { return fills(); }
    // Scissors to the box, in GL's window coordinates, y up.
    void scissor(const pixel_box& b) const;

    // The window is now w by h pixels.
    void reshape(int w, int h);

    // Whether the renderer decides pixels by exact edges (exact_edges).
    bool exact_edges() const { return _exact_edges; }

    // What a box costs besides its pixels: drawn into the back buffer, and
    // sent as this presenter sends the small boxes a frame cuts.
    long drawn_box_cost() const { return _costs.drawn; }
    long sent_box_cost() const
    {
        return !puts() ? _costs.copied : crosses_connection() ? _costs.put_over_connection : _costs.put_shared;
    }

    // Swaps a whole frame. Asked to probe, it also tells what the swap
    // left, from the table's corner and the cue ball's middle, in GL's
    // window coordinates, which the frame holds in different colours. Where
    // frames go out as boxes the front buffer is not read, since that reads
    // the window, and is told as not kept: nothing is drawn there.
    swap_kept swap(bool probe, int cue_x, int cue_y);

    // Sends boxes of what is drawn to the window, as the way out chosen
    // sends them; empty ones are skipped.
    void send(const pixel_box* boxes, int n);

    // The program's clock, in milliseconds, as the event or tick being
    // handled read it as it began: when the gate is told what follows.
    void event_time(int now_ms) { _now_ms = now_ms; }
    // After a frame's requests, lines' too: asks the server a question it
    // must answer, without waiting, unless the sending already waited for
    // it, and tells the gate the frame's bytes.
    void ask();
    // Whether a new frame may go out (frame_gate): the window of frames in
    // flight has room. Looks for the answers without waiting, oldest first;
    // once one has come, every error of what it answers has been read too.
    bool may_send();
    // Whether a question waits for its answer.
    bool awaits_answer() const { return _gate.waiting(); }

    // Whether the server refused anything presented or drawn into the front
    // buffer since the last call: a window resized under boxes sent makes it.
    // Only a presenter presents, so this is where every such refusal is read.
    bool take_refusal();

    // Drawing into the front buffer while it lives, trapped; then the back
    // buffer is the draw buffer again.
    class front_drawing {
    public:
        front_drawing();
        ~front_drawing();
        front_drawing(const front_drawing&) = delete;
        front_drawing& operator=(const front_drawing&) = delete;

    private:
        const x_trap _trap;
    };

private:
    // Whether Mesa's own swaps and copies wait for the server: its software
    // renderers put their pixels through memory shared with the server, as
    // images put through shared memory do, and wait for the server to have
    // read them before the memory is drawn into again.
    bool shares_like_mesa() const
    {
        if (const image_out* const images = std::get_if<image_out>(&_out))
            return images->shares();
        return std::holds_alternative<copy_out>(_out) && _copies_share;
    }
    void swap_with(presenter& o) noexcept;

    bool _boxes = false;
    box_costs _costs = box_costs_for(nullptr);
    bool _exact_edges = false;
    std::variant<copy_out, image_out, fill_out> _out;
    // Where the way out is Mesa's copy: whether the server takes memory the
    // program shares with it, and so Mesa's too.
    bool _copies_share = false;
    // The frames in flight, whether the last sending already waited for
    // the server, the bytes written since the last question, and the time.
    frame_gate _gate;
    bool _waited = false;
    long _bytes = 0;
    int _now_ms = 0;
};

#endif
