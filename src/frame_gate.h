#ifndef ROLLANZA_FRAME_GATE_H
#define ROLLANZA_FRAME_GATE_H

#include <algorithm>

// How many frames may be in flight: as many as the link carries without a
// queue. After a frame's requests the presenter asks the server a question
// it must answer; the answers, in order, tell each frame's round trip and
// bytes. The smallest recent round trip is the link's own, and the most
// bytes answered over a frame's round trip what it carries in one, its
// rate × round trip: what it was seen to carry. A link that had less to
// carry showed less than it can, so no answer in time lowers that: it is
// kept between shots, through drags and rests. A new frame may go out while
// the bytes not yet answered, with it, stay within the window, and no
// answer is late: the latest came within the link's own round trip plus
// about a frame period, and the oldest still to come is not overdue by
// more. While frames wait, until a round trip grows, the window holds twice
// what the link was seen to carry: they fill it, and what it carries
// doubles each round trip. A late answer means a queue is building or the
// link stalled: nothing more goes until an answer comes in time or none is
// left in flight, and what the link carries starts again from what the
// queue let through. From there the window doubles again up to half of
// what met the queue, so that after a stall it is soon half way back and a
// queue is not met again at once; beyond that it holds a frame more while
// frames wait, a frame a round trip. With nothing in flight a frame may
// always go, so it starts from one frame in flight, as over a link of
// unknown rate. The frame clock owes what it held back and draws it once
// the gate opens. Times are the program's clock, in milliseconds, given; no
// X: the presenter asks and looks for the answers.

class frame_gate {
public:
    // The most frames in flight, however fast and long the link: a 60 Hz
    // screen's frames over a round trip of a quarter of a second.
    static constexpr int most_in_flight = 16;
    // How late an answer may come before a queue is taken to be building:
    // about a frame period of a 60 Hz screen, beyond the frame period at
    // which the answers are looked for, which the round trips measured
    // carry too.
    static constexpr int late_ms = 2 * 17;

    frame_gate()
    {
        for (int& t : _trips)
            t = -1;
    }

    // A frame's requests went out, bytes of them, and the question numbered
    // question after them, at now_ms. With most_in_flight asked, the newest
    // stands for the one before it, whose answer the caller no longer looks
    // for: newest() tells it before.
    void asked(unsigned long question, long bytes, int now_ms)
    {
        if (_count == most_in_flight) {
            frame& n = at(_count - 1);
            n.question = question;
            n.bytes += bytes;
            n.sent_ms = now_ms;
        } else {
            at(_count++) = {question, bytes, now_ms, _answered_bytes};
        }
        _unanswered += bytes;
        _last_bytes = bytes;
    }

    // The answer to the oldest question came at now_ms; or the sending
    // itself waited for the server, a round trip that answers it too.
    void answered(int now_ms)
    {
        if (_count == 0)
            return;
        const frame f = at(0);
        _first = (_first + 1) % most_in_flight;
        --_count;
        _unanswered -= f.bytes;
        _answered_bytes += f.bytes;
        // It came after the last look that found none. A program that did
        // not look for a while (at rest, or in a call of its own that
        // waited) cannot tell it was late.
        const int trip = since(f.sent_ms, now_ms);
        const bool known = since(_looked_ms, now_ms) <= late_ms;
        _trips[_next_trip] = trip;
        _next_trip = (_next_trip + 1) % recent;
        _link_trip = -1;
        for (const int t : _trips)
            if (t >= 0 && (_link_trip < 0 || t < _link_trip))
                _link_trip = t;
        _trip = known ? trip : -1;
        // What was answered over this frame's round trip; over a queue, as
        // much of it as the link's own round trip would have carried.
        const long long carried = _answered_bytes - f.answered_before;
        if (late_answer()) {
            const long long through = carried * _link_trip / trip;
            _held = false;
            _ceiling = std::max(through, _carried / 2);
            _carried = through;
        } else {
            // The link carried at least this; one that had less to carry
            // shows less, and lowers nothing.
            _carried = std::max(_carried, carried);
        }
    }

    // Takes every answer that has come, oldest first, at one look:
    // came(question) takes the answer to that question where it has come.
    // Answers that came together were answered together; taken a look
    // apart, the later would read as late. Gives whether any came.
    template <class Came>
    bool take_answers(int now_ms, Came&& came)
    {
        bool any = false;
        while (waiting() && came(oldest())) {
            answered(now_ms);
            any = true;
        }
        return any;
    }

    // Whether a frame may go out now; a no holds one back.
    bool open(int now_ms)
    {
        _looked_ms = now_ms;
        if (_count == 0)
            return true;
        const bool in_time = _count < most_in_flight && !late_answer() && since(at(0).sent_ms, now_ms) <= _link_trip + late_ms;
        // While frames wait (one held back, or one that went only as the
        // window opened, within a few round trips) the window holds twice
        // what the link was seen to carry, below the ceiling, and beyond it
        // a frame more.
        const bool waits = _held && since(_held_ms, now_ms) <= 3 * _link_trip + late_ms;
        const long long window =
            _carried + (waits ? std::max<long long>(_last_bytes, std::min(_carried, _ceiling - _carried)) : 0);
        const bool room = in_time && _unanswered + _last_bytes <= window;
        if (!room || _unanswered + _last_bytes > _carried) {
            _held = true;
            _held_ms = now_ms;
        }
        return room;
    }

    // Whether any question waits for its answer, how many, the oldest and
    // the newest.
    bool waiting() const { return _count > 0; }
    int in_flight() const { return _count; }
    unsigned long oldest() const { return at(0).question; }
    unsigned long newest() const { return at(_count - 1).question; }
    bool full() const { return _count == most_in_flight; }

    // What the answers told: the link's own round trip (-1 before any), the
    // most bytes it was seen to carry over a round trip, and the bytes in
    // flight.
    int link_round_trip_ms() const { return _link_trip; }
    long long carried_bytes() const { return _carried; }
    long unanswered_bytes() const { return _unanswered; }

private:
    struct frame {
        unsigned long question;
        long bytes;
        int sent_ms;
        long long answered_before; // the bytes answered when it went out
    };
    // The answers recent enough to tell the link's round trip.
    static constexpr int recent = 64;
    // No ceiling: no round trip has grown yet.
    static constexpr long long open_ended = 1LL << 60;

    // Milliseconds from then to now, across the clock's wrap.
    static int since(int then, int now) { return static_cast<int>(static_cast<unsigned>(now) - static_cast<unsigned>(then)); }
    frame& at(int i) { return _frames[(_first + i) % most_in_flight]; }
    const frame& at(int i) const { return _frames[(_first + i) % most_in_flight]; }
    bool late_answer() const { return _link_trip >= 0 && _trip > _link_trip + late_ms; }

    frame _frames[most_in_flight] = {};
    int _first = 0, _count = 0;
    long _unanswered = 0, _last_bytes = 0;
    long long _answered_bytes = 0;
    bool _held = false;
    int _held_ms = 0, _looked_ms = 0; // the last frame held back, the last look
    // -1: no answer there yet.
    int _trips[recent];
    int _next_trip = 0, _trip = -1, _link_trip = -1;
    // What the link was seen to carry in a round trip, and how far the
    // window doubles: half of what last met a queue.
    long long _carried = 0, _ceiling = open_ended;
};

#endif
