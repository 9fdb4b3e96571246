#ifndef ROLLANZA_FRAME_GATE_H
#define ROLLANZA_FRAME_GATE_H

// At most one frame in flight. After a frame's requests the presenter asks
// the server a question it must answer; until the answer comes no new
// frame goes out, so over a slow link frames never queue and the screen is
// never more than a frame behind; the frame clock owes what it held back
// and draws it once the answer has come. No X: the presenter asks and
// looks for the answer.

class frame_gate {
public:
    // A frame's requests went out, and the question numbered asked after
    // them; a newer question stands for every older one.
    void asked(unsigned long question)
    {
        _waiting = true;
        _question = question;
    }
    // The answer to the question asked has come, or the sending itself
    // waited for the server (a round trip it made anyway).
    void answered() { _waiting = false; }

    // Whether a frame may go out now.
    bool open() const { return !_waiting; }
    // Whether a question waits for its answer, and which.
    bool waiting() const { return _waiting; }
    unsigned long question() const { return _question; }

private:
    bool _waiting = false;
    unsigned long _question = 0;
};

#endif
