/*
 * Measures a program from outside: processor time and context switches from /proc, redraws through
 * the X Damage extension, chosen requests through the X Record extension, and the time a server
 * round trip takes. The three X probes each open their own connections and read or time them on a
 * background thread. The damage and request probes share vectors with their callers under a mutex,
 * while the round trip timings are read only after that thread is joined. Destructors join the
 * thread before closing a connection it uses.
 */
#include "probes.h"

#include "deadline.h"
#include "text_file.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/record.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace xh {

namespace {
std::string proc_file(pid_t pid, const char* name) { return file_text("/proc/" + std::to_string(pid) + "/" + name); }

// A number from the text of a /proc status file; -1 where it has none.
long status_field(const std::string& status, const char* field)
{
    // The field is matched as a line's prefix, so it has to carry its colon: atol skips the blanks
    // after it and stops at a unit. With "VmRSS:", the line "VmRSS:   5120 kB" gives 5120.
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    return -1;
}
} // namespace

long process_status(pid_t pid, const char* field) { return status_field(proc_file(pid, "status"), field); }

double process_cpu_seconds(pid_t pid)
{
    // The command name may itself hold spaces and parentheses, so the last ')' is searched for:
    // after "7 (a) b)" the fields start at the state letter. Skipping two characters passes the
    // parenthesis and the blank.
    const std::string stat = proc_file(pid, "stat");
    // Fields after the parenthesised command name; utime and stime are the 12th and 13th.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long ut = 0, st = 0;
    for (int i = 1; i <= 13 && in >> field; ++i) {
        if (i == 12)
            ut = std::stoul(field);
        if (i == 13)
            st = std::stoul(field);
    }
    // Both counts are in clock ticks: 250 user and 50 system ticks at 100 a second give 3.0
    // seconds.
    return static_cast<double>(ut + st) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's own status file counts the switches of its main thread only, so the status of each
// thread under task is read and summed. A thread that has ended no longer adds its share, so a
// later sum can be smaller.
long process_wakeups(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d)
        return -1;
    long n = 0;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const long switches = status_field(file_text(dir + "/" + e->d_name + "/status"), "voluntary_ctxt_switches:");
        // A status text without the field gives -1, which must not lower the sum.
        if (switches > 0)
            n += switches;
    }
    closedir(d);
    return n;
}

damage_counter::damage_counter(const std::string& display, unsigned long window) : dpy_(XOpenDisplay(display.c_str()))
{
    int event_base, error_base;
    XWindowAttributes a;
    // On any failure here ok_ stays unset and no reader starts, so sync() returns false.
    if (!dpy_ || !XDamageQueryExtension(dpy_, &event_base, &error_base) || !XGetWindowAttributes(dpy_, window, &a))
        return;
    w_ = a.width;
    h_ = a.height;
    XDamageCreate(dpy_, window, XDamageReportRawRectangles);
    // The round trip makes the server handle the creation before the queue is emptied; without it
    // the first report could come later and count as a frame.
    XSync(dpy_, False);
    // A new damage object first reports what the window already shows.
    while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
    }
    ok_ = true;
    reader_ = std::thread([this, event_base] {
        bool in_boxes = false; // the last rectangle was part of a frame sent as boxes
        Time last = 0;
        while (!stop_) {
            // Reading and clearing the request in one step keeps a request made during this pass
            // for the next one.
            const bool syncing = sync_asked_.exchange(false);
            if (syncing)
                XSync(dpy_, False);
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type != event_base + XDamageNotify)
                    continue;
                const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(e);
                // A rectangle is whole when it has the window's size as read at construction.
                const bool whole = d.area.width == w_ && d.area.height == h_;
                const long long area = static_cast<long long>(d.area.width) * d.area.height;
                pixels_ += area;
                // A whole rectangle is a frame by itself. Boxes join the frame of the box before
                // them unless 8 ms or more lie between the two: boxes at 100, 103 and 111 make two
                // frames, the second starting at 111. The gap runs from the previous rectangle,
                // not from the frame's first.
                const bool starts = whole || !in_boxes || d.timestamp - last >= 8;
                if (starts)
                    ++count_;
                if (count_ == 1)
                    first_ += area;
                {
                    // The last branch finds parts_ filled: a box that starts no frame follows
                    // another box, and the first of those pushed an entry.
                    std::lock_guard<std::mutex> lock(mutex_);
                    rectangles_.push_back({d.timestamp, area});
                    if (!whole && starts)
                        parts_.push_back(area);
                    else if (!whole)
                        parts_.back() += area;
                }
                whole_ += whole;
                in_boxes = !whole;
                last = d.timestamp;
                last_stamp_ = d.timestamp;
                last_read_ = std::chrono::steady_clock::now().time_since_epoch().count();
            }
            // Raised only after the queue was emptied, so that a waiting sync() finds the events
            // its round trip brought in already counted.
            syncs_ += syncing;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

damage_counter::~damage_counter()
{
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
    if (dpy_)
        XCloseDisplay(dpy_);
}

bool damage_counter::sync(std::chrono::milliseconds deadline)
{
    // The count is taken before asking; the other way round, a quick reader could raise it first
    // and the wait would run to its deadline.
    const long before = syncs_;
    sync_asked_ = true;
    return ok_ && poll([&] { return syncs_ > before; }, deadline);
}

std::chrono::steady_clock::time_point damage_counter::last_time() const
{
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    const steady_clock::time_point read{steady_clock::duration(last_read_.load())};
    if (read == steady_clock::time_point{})
        return read;
    // The server's time is 32 bits of milliseconds: how long before the
    // reading it was, modulo that.
    const auto read_ms = std::chrono::duration_cast<milliseconds>(read.time_since_epoch()).count();
    // Unsigned subtraction survives the wrap: a stamp of 4294967290 and a reading whose low 32
    // bits are 4 give 10 ms.
    const std::uint32_t before = static_cast<std::uint32_t>(read_ms) - static_cast<std::uint32_t>(last_stamp_.load());
    // A stamp slightly ahead of the reading wraps to a huge number, and a server with another
    // clock base gives an arbitrary one; the reading's own time then stands in.
    if (before > 10000)
        return read;
    return steady_clock::time_point(milliseconds(read_ms - static_cast<std::int64_t>(before)));
}

long long damage_counter::median_part_update() const
{
    std::vector<long long> p;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        p = parts_;
    }
    if (p.empty())
        return 0;
    // Works on the copy, since nth_element reorders and parts_ must keep its order for the reader.
    // Of an even number the upper middle is taken: 10, 20, 30, 40 gives 30.
    std::nth_element(p.begin(), p.begin() + p.size() / 2, p.end());
    return p[p.size() / 2];
}

long damage_counter::span_ms() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return rectangles_.empty() ? 0 : static_cast<long>(rectangles_.back().time - rectangles_.front().time);
}

// The argument is an index into the rectangles, such as an earlier rectangles() returned, so a
// test can measure only what came after it. A negative one counts as 0.
long damage_counter::span_ms(long from) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t first = static_cast<std::size_t>(std::max(0L, from));
    return rectangles_.size() <= first ? 0 : static_cast<long>(rectangles_.back().time - rectangles_[first].time);
}

long damage_counter::rectangles() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<long>(rectangles_.size());
}

double damage_counter::frames_a_second(long from, unsigned long gap_ms) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t first = static_cast<std::size_t>(std::max(0L, from));
    if (rectangles_.size() < first + 2)
        return 0;
    // Frames are split where neighbouring rectangles lie gap_ms or more apart. Times 0, 16, 17 and
    // 33 with a gap of 8 make three frames, so two intervals in 33 ms: about 60.6 a second.
    long frames = 1;
    for (std::size_t i = first + 1; i < rectangles_.size(); ++i)
        frames += rectangles_[i].time - rectangles_[i - 1].time >= gap_ms;
    const unsigned long span = rectangles_.back().time - rectangles_[first].time;
    return span > 0 && frames > 1 ? (frames - 1) * 1000.0 / static_cast<double>(span) : 0;
}

std::vector<unsigned long> damage_counter::frame_times(long from, unsigned long gap_ms) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<unsigned long> times;
    // The empty test comes first, so the rectangle at from opens a frame and no element before
    // index 0 is read.
    for (std::size_t i = static_cast<std::size_t>(std::max(0L, from)); i < rectangles_.size(); ++i)
        if (times.empty() || rectangles_[i].time - rectangles_[i - 1].time >= gap_ms)
            times.push_back(rectangles_[i].time);
    return times;
}

std::vector<int> damage_counter::frames_by_span(long from, unsigned long span_ms, int spans, unsigned long gap_ms) const
{
    std::vector<int> counts(static_cast<std::size_t>(std::max(0, spans)), 0);
    const std::vector<unsigned long> times = frame_times(from, gap_ms);
    for (std::size_t i = 0; i < times.size() && span_ms > 0; ++i) {
        // Spans count from the first frame found, not from the call: frames at 0, 16 and 1005 ms
        // with spans of 1000 give 2 and 1. Frames past the last span are dropped.
        const unsigned long span = (times[i] - times[0]) / span_ms;
        if (span < counts.size())
            ++counts[span];
    }
    return counts;
}

damage_counter::refresh_figures damage_counter::per_refresh() const
{
    std::vector<refresh_figures> refreshes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        unsigned long last = 0;
        for (const rectangle& r : rectangles_) {
            // Numbers the sixtieths of a second in server time: 1000 and 1016 ms both fall in 60,
            // 1017 in 61. A sixtieth without a rectangle gets no entry, so idle time does not pull
            // the medians down.
            const unsigned long refresh = r.time * 60 / 1000;
            if (refreshes.empty() || refresh != last)
                refreshes.push_back({});
            refreshes.back().pixels += r.pixels;
            ++refreshes.back().rectangles;
            last = refresh;
        }
    }
    refresh_figures middle;
    middle.refreshes = static_cast<long>(refreshes.size());
    if (refreshes.empty())
        return middle;
    // The iterator stays valid through both partitions, which only move values. The two medians
    // are independent and may come from different refreshes.
    const auto at = refreshes.begin() + refreshes.size() / 2;
    std::nth_element(refreshes.begin(), at, refreshes.end(),
                     [](const refresh_figures& a, const refresh_figures& b) { return a.pixels < b.pixels; });
    middle.pixels = at->pixels;
    std::nth_element(refreshes.begin(), at, refreshes.end(),
                     [](const refresh_figures& a, const refresh_figures& b) { return a.rectangles < b.rectangles; });
    middle.rectangles = at->rectangles;
    return middle;
}

request_log::request_log(const std::string& display)
    : control_(XOpenDisplay(display.c_str())), data_(XOpenDisplay(display.c_str()))
{
    int major, minor;
    if (!control_ || !data_ || !XRecordQueryVersion(control_, &major, &minor))
        return;
    XRecordRange* ranges[3] = {XRecordAllocRange(), XRecordAllocRange(), XRecordAllocRange()};
    ranges[0]->core_requests.first = ranges[0]->core_requests.last = X_MapWindow;
    ranges[1]->core_requests.first = ranges[1]->core_requests.last = X_ChangeProperty;
    ranges[2]->core_requests.first = ranges[2]->core_requests.last = X_GrabServer;
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, ranges, 3);
    for (XRecordRange* r : ranges)
        XFree(r);
    // The context is made on one connection and enabled on the other, so the server must have
    // handled its creation first.
    XSync(control_, False);
    const auto take = [](XPointer self, XRecordInterceptData* d) {
        auto* log = reinterpret_cast<request_log*>(self);
        // data_len counts 4-byte units: GrabServer is one, MapWindow two.
        if (d->category == XRecordFromClient && d->data_len >= 1) {
            const unsigned char* r = d->data;
            // Reads a 32-bit word at a byte offset, through memcpy because the data need not be
            // aligned, and reversed for a client of the other byte order.
            const auto word = [&](int at) {
                std::uint32_t v;
                std::memcpy(&v, r + at, 4);
                return static_cast<unsigned long>(d->client_swapped ? __builtin_bswap32(v) : v);
            };
            std::lock_guard<std::mutex> lock(log->mutex_);
            // The length tests guard the reads: word(8) ends at byte 12, hence three units.
            if (r[0] == X_MapWindow && d->data_len >= 2)
                log->log_.push_back({true, word(4), 0});
            else if (r[0] == X_ChangeProperty && d->data_len >= 3)
                log->log_.push_back({false, word(4), word(8)});
            else if (r[0] == X_GrabServer)
                log->log_.push_back({false, 0, 0, true});
        }
        // Each intercept is freed here, also those of a category that is not logged.
        XRecordFreeData(d);
    };
    if (!context_ || !XRecordEnableContextAsync(data_, context_, take, reinterpret_cast<XPointer>(this)))
        return;
    ok_ = true;
    reader_ = std::thread([this] {
        while (!stop_) {
            // Calls take on this thread for the replies that have arrived, without blocking, so
            // stop_ is seen soon.
            XRecordProcessReplies(data_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

request_log::~request_log()
{
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
    if (context_) {
        // Done on the control connection, as the data connection is taken up by the recording; the
        // reader has ended by now.
        XRecordDisableContext(control_, context_);
        XRecordFreeContext(control_, context_);
        XSync(control_, False);
    }
    if (data_)
        XCloseDisplay(data_);
    if (control_)
        XCloseDisplay(control_);
}

std::vector<request_log::request> request_log::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

round_trips::round_trips(const std::string& display, std::chrono::milliseconds span, std::chrono::microseconds every)
    : dpy_(XOpenDisplay(display.c_str()))
{
    if (!dpy_)
        return;
    // A trip every 2 ms for seconds: room for all of them before the first.
    trips_ms_.reserve(static_cast<size_t>(span / every) + 1);
    tripper_ = std::thread([this, span, every] {
        using clock = std::chrono::steady_clock;
        const auto end = clock::now() + span;
        for (auto next = clock::now(); next < end;) {
            std::this_thread::sleep_until(next);
            const auto t0 = clock::now();
            XSync(dpy_, False);
            const auto t1 = clock::now();
            trips_ms_.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            // Trips start at least one interval apart, which keeps their number within the
            // reserve. After a trip longer than the interval the next starts at once, and missed
            // ones are not made up.
            next = std::max(t0 + every, t1);
        }
    });
}

round_trips::figures round_trips::wait()
{
    // Blocks until the whole span is over; only then may the timings be read, as they have no
    // lock. A second call gives the same figures.
    if (tripper_.joinable())
        tripper_.join();
    figures f;
    f.count = static_cast<long>(trips_ms_.size());
    if (trips_ms_.empty())
        return f;
    std::vector<double> sorted = trips_ms_;
    std::sort(sorted.begin(), sorted.end());
    f.worst_ms = sorted.back();
    // The index rounds down: 200 trips give 199 * 99 / 100 = 197, a single trip gives 0.
    f.p99_ms = sorted[(sorted.size() - 1) * 99 / 100];
    return f;
}

round_trips::~round_trips()
{
    wait();
    if (dpy_)
        XCloseDisplay(dpy_);
}

// False makes the server create a missing atom, so the result can be compared with logged
// properties even before a client has used the name.
unsigned long request_log::atom(const char* name) const { return XInternAtom(control_, name, False); }

} // namespace xh
