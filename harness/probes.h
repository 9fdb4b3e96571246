#ifndef ROLLANZA_PROBES_H
#define ROLLANZA_PROBES_H

// What a test measures beside the picture: a process's CPU time, wake-ups
// and memory from /proc; the updates a window puts to the X server, through
// XDamage; the order of requests the server took, through RECORD; and how
// long another client waits for the server's answers.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _XDisplay Display;

namespace xh {

// User and system CPU seconds a process has used, all its threads, from /proc.
double process_cpu_seconds(pid_t pid);
// How often a process has gone to sleep and been woken, all its threads:
// a timer that keeps firing shows here, however little it draws.
long process_wakeups(pid_t pid);
// A number from a process's /proc status ("VmRSS:"); -1 where it has none.
long process_status(pid_t pid, const char* field);

// Counts the updates a window's client puts to the X server, and their
// pixels, from a connection of its own. Each swap, and each flush of
// drawing into the front buffer, sends the whole window, which XDamage
// reports as one rectangle covering all of it: an update of its own. A
// frame sent as boxes comes as several rectangles at once; those less than
// 8 ms apart (half a refresh at 60 Hz) are one update.
class damage_counter {
public:
    damage_counter(const std::string& display, unsigned long window);
    ~damage_counter();
    damage_counter(const damage_counter&) = delete;
    damage_counter& operator=(const damage_counter&) = delete;

    bool ok() const { return ok_; }
    // Waits until what the server reported before now is counted, through
    // a round trip on the counter's own connection: a reader starved on a
    // loaded machine may not yet have read the last updates. False if the
    // answer never came.
    bool sync(std::chrono::milliseconds deadline = std::chrono::seconds(10));
    long count() const { return count_; }
    // Of those, the updates of the whole window.
    long whole() const { return whole_; }
    // Pixels sent in all the updates.
    long long pixels() const { return pixels_; }
    long window_pixels() const { return static_cast<long>(w_) * h_; }
    // The pixels of the middle update of those that were not the whole
    // window, or 0: a frame that comes hard on the last one, as a program
    // catching up sends it, counts with it, and the middle one is still a
    // frame's.
    long long median_part_update() const;
    // The pixels of the first update, whole or not; 0 before it.
    long long first_update() const { return first_; }
    // When the server reported the last rectangle, on the steady clock, to
    // the millisecond: from the event's own time, which Xvfb takes from the
    // same monotonic clock, so the reader's own pace is not in it (where the
    // two clocks disagree, the time it was read). The clock's epoch before any.
    std::chrono::steady_clock::time_point last_time() const;
    // The milliseconds from the first rectangle reported to the last, by
    // the server's clock; 0 before two.
    long span_ms() const;
    // The same from the from-th rectangle on.
    long span_ms(long from) const;
    // The rectangles reported so far.
    long rectangles() const;
    // Frames the server showed, by its clock: a rectangle less than gap_ms
    // after the one before is of its frame. Of the rectangles from the
    // from-th on, the frames a second from the first frame's start to the
    // last's; 0 before two.
    double frames_a_second(long from, unsigned long gap_ms = 4) const;
    // The server's times of those frames' first rectangles, in its
    // milliseconds, which are the steady clock's, cut to 32 bits.
    std::vector<unsigned long> frame_times(long from = 0, unsigned long gap_ms = 4) const;
    // Of the same frames, how many began in each span of span_ms from the
    // first one's start, for the first spans of them: a shot's start, its
    // frames counted from the release's.
    std::vector<int> frames_by_span(long from, unsigned long span_ms, int spans, unsigned long gap_ms = 4) const;

    // What was sent in a refresh, by the server's clock cut into sixtieths
    // of a second: updates less than 8 ms apart count as one above, but a
    // line sent at every motion of a fast drag, every millisecond or two,
    // sends many pictures in one refresh. Of the refreshes that sent
    // anything, the middle one's pixels and rectangles: one late frame that
    // shares a refresh with the next does not move it.
    struct refresh_figures {
        long refreshes = 0; // that sent anything
        long long pixels = 0;
        long rectangles = 0;
    };
    refresh_figures per_refresh() const;

private:
    Display* dpy_;
    bool ok_ = false;
    int w_ = 0, h_ = 0;
    std::atomic<long> count_{0}, whole_{0};
    std::atomic<long long> pixels_{0}, first_{0};
    std::atomic<unsigned long> last_stamp_{0};        // the server's, in milliseconds
    std::atomic<std::int64_t> last_read_{0};          // the steady clock's, in nanoseconds
    std::atomic<bool> stop_{false}, sync_asked_{false};
    std::atomic<long> syncs_{0};
    mutable std::mutex mutex_;
    std::vector<long long> parts_; // each update's pixels, of those not whole
    struct rectangle {
        unsigned long time; // the server's, in milliseconds
        long long pixels;
    };
    std::vector<rectangle> rectangles_;
    std::thread reader_;
};

// The requests of every client that set a window's property or map a
// window, in the order the X server takes them, through its RECORD
// extension: what no look at the window afterwards can tell apart when
// both went out in one flush.
class request_log {
public:
    struct request {
        bool map; // else a property change, or a grab
        unsigned long window, property;
        bool grab = false; // a client took the whole server (GrabServer)
    };

    explicit request_log(const std::string& display);
    ~request_log();
    request_log(const request_log&) = delete;
    request_log& operator=(const request_log&) = delete;

    bool ok() const { return ok_; }
    std::vector<request> requests() const;
    // An atom by name, from the log's own connection.
    unsigned long atom(const char* name) const;

private:
    Display* control_ = nullptr;
    Display* data_ = nullptr;
    unsigned long context_ = 0;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<request> log_;
    std::thread reader_;
};

// Another client of the server, as a window manager or a terminal is: on a
// connection and a thread of its own it makes a round trip (XSync) every
// 2 ms, or as soon as the last one comes back when that took longer, for
// a given time. A server held by a grab answers nobody else, so the trips
// stall and few complete.
class round_trips {
public:
    struct figures {
        long count = 0;            // round trips completed
        double p99_ms = 0, worst_ms = 0;
    };

    round_trips(const std::string& display, std::chrono::milliseconds span,
                std::chrono::microseconds every = std::chrono::microseconds(2000));
    ~round_trips();
    round_trips(const round_trips&) = delete;
    round_trips& operator=(const round_trips&) = delete;

    bool ok() const { return dpy_ != nullptr; }
    // Waits for the span to end and the last trip to come back.
    figures wait();

private:
    Display* dpy_;
    std::vector<double> trips_ms_;
    std::thread tripper_;
};

} // namespace xh

#endif
