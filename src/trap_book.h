#ifndef ROLLANZA_TRAP_BOOK_H
#define ROLLANZA_TRAP_BOOK_H

// Which X requests' errors are the program's to take, by serial number. The
// server answers an error long after the request, so a trap remembers the
// span of requests it covered instead of waiting for the answers (GDK's
// error traps work the same way), and a span is forgotten only once the
// server has answered past its last request, when no error of it can still
// come. No X here: serials come from Xlib's NextRequest and
// LastKnownRequestProcessed.

// What an error is to the program.
enum class x_error {
    fatal,   // no trap covered its request
    ignored, // trapped: what the request did simply did not happen
    refused, // trapped, of something presented: the screen's picture is unknown
};

class trap_book {
public:
    // A trap opens before the request numbered next; false, and nothing
    // changes, while another is open: one trap inside another would close
    // the outer one's span early.
    bool open(unsigned long next, bool presenting)
    {
        if (_open_from)
            return false;
        _open_from = next;
        _open_presenting = presenting;
        _open_refused = false;
        return true;
    }
    // The trap closes before the request numbered next; a trap that
    // covered no request leaves no span.
    void close(unsigned long next)
    {
        if (!_open_from)
            return;
        if (next > _open_from)
            keep(span{_open_from, next - 1, _open_presenting});
        _open_from = 0;
    }
    // The server has answered up to the request numbered processed: any
    // error of a request up to there has been taken.
    void settle(unsigned long processed)
    {
        int kept = 0;
        for (int i = 0; i < _n; ++i)
            if (_spans[i].last > processed)
                _spans[kept++] = _spans[i];
        _n = kept;
    }
    // An error of the request numbered serial, and whether what was
    // presented has now been refused.
    x_error take(unsigned long serial)
    {
        bool trapped = _open_from && serial >= _open_from, presenting = trapped && _open_presenting;
        _open_refused = _open_refused || trapped;
        for (int i = 0; i < _n; ++i)
            if (_spans[i].first <= serial && serial <= _spans[i].last) {
                trapped = true;
                presenting = presenting || _spans[i].presenting;
            }
        if (!trapped)
            return x_error::fatal;
        _refused = _refused || presenting;
        return presenting ? x_error::refused : x_error::ignored;
    }
    // Whether anything presented was refused since the last time asked.
    bool take_refusal()
    {
        const bool was = _refused;
        _refused = false;
        return was;
    }

    // Whether an error of the open trap's requests has come since it
    // opened, whatever its kind.
    bool open_refused() const { return _open_from && _open_refused; }

    bool is_open() const { return _open_from != 0; }
    int spans() const { return _n; }
    static constexpr int capacity = 32;

private:
    struct span {
        unsigned long first, last;
        bool presenting;
    };
    // Spans unanswered this long are a server that answers nothing, or
    // traps with no event in between; the two oldest then become one, which
    // takes the errors of the requests between them too, rather than lose a
    // trap's.
    void keep(const span& s)
    {
        if (_n == capacity) {
            _spans[0].last = _spans[1].last;
            _spans[0].presenting = _spans[0].presenting || _spans[1].presenting;
            for (int i = 1; i + 1 < _n; ++i)
                _spans[i] = _spans[i + 1];
            --_n;
        }
        _spans[_n++] = s;
    }

    span _spans[capacity] = {};
    int _n = 0;
    unsigned long _open_from = 0; // nonzero while a trap is open
    bool _open_presenting = false, _open_refused = false;
    bool _refused = false;
};

#endif
