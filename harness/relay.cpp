#include "relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace xh {

namespace {

using nanos = std::int64_t;

nanos now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What one read took from a side, and when it entered the link.
struct piece {
    nanos start; // when its first byte went onto the link
    nanos delay; // the link's delay each way as it was read
    std::vector<char> bytes;
    std::size_t sent = 0;
    long rate = 0; // the link's rate as it went on, bytes a second; 0: unlimited
};

// One direction of a connection: bytes read from one end, held while they
// cross the link, written to the other end.
struct direction {
    int from, to;
    std::deque<piece> queue;
    long long held = 0;
    nanos link_free = 0; // when the link has carried all that was read
    bool eof = false;    // the sending end closed; shut the other once all is written
    bool shut = false;
    bool blocked = false; // the receiving end took less than was due
    bool broken = false;
};

struct connection {
    direction up, down; // client to server, server to client
};

class link_model {
public:
    link_model(const link_shape& s, const std::atomic<long>& rate)
        : rate_(rate), hold_(s.hold_bytes > 0 ? s.hold_bytes : relay::own_bound),
          jitter_(static_cast<nanos>(std::max(0, s.jitter_ms)) * 1000000)
    {
    }

    long room(const direction& d) const { return static_cast<long>(std::max<long long>(0, hold_ - d.held)); }

    // When the bytes of a read made at now start onto the link: once it has
    // carried what came before. They cross it after delay, give or take the
    // jitter, at the rate of that moment; what crosses sooner than the read
    // before it waits for it, as deliver writes the pieces in turn.
    void enter(direction& d, nanos now, nanos delay, std::vector<char> bytes)
    {
        if (jitter_ > 0)
            delay = std::max<nanos>(0, delay + std::uniform_int_distribution<nanos>(-jitter_, jitter_)(draws_));
        const nanos start = std::max(now, d.link_free);
        const long rate = rate_;
        if (rate > 0)
            d.link_free = start + static_cast<nanos>(static_cast<double>(bytes.size()) * 1e9 / static_cast<double>(rate));
        d.held += static_cast<long long>(bytes.size());
        d.queue.push_back({start, delay, std::move(bytes), 0, rate});
    }

    // The bytes of a piece that have crossed by time t: at the rate, after the delay.
    std::size_t arrived(const piece& p, nanos t) const
    {
        const nanos since = t - p.start - p.delay;
        if (since < 0)
            return 0;
        if (p.rate <= 0)
            return p.bytes.size();
        const double n = static_cast<double>(since) * 1e-9 * static_cast<double>(p.rate);
        return n >= static_cast<double>(p.bytes.size()) ? p.bytes.size() : static_cast<std::size_t>(n);
    }

    // When more of the first piece is due: its next 2 KB, or all of it where
    // the rate is not capped, so a slow link wakes the relay every few
    // milliseconds, not for every byte.
    nanos next_due(const piece& p) const
    {
        if (p.rate <= 0)
            return p.start + p.delay;
        const std::size_t target = std::min(p.bytes.size(), p.sent + 2048);
        return p.start + p.delay +
               static_cast<nanos>(static_cast<double>(target) * 1e9 / static_cast<double>(p.rate)) + 1;
    }

private:
    const std::atomic<long>& rate_;
    const long long hold_;
    const nanos jitter_;
    // Seeded alike in every run: its reads draw the same delays in turn.
    std::minstd_rand draws_{1};
};

// Writes what has crossed the link, as much as the receiving end takes.
void deliver(const link_model& link, direction& d, nanos now, std::atomic<long long>& held)
{
    d.blocked = false;
    while (!d.queue.empty()) {
        piece& p = d.queue.front();
        const std::size_t due = link.arrived(p, now);
        if (due > p.sent) {
            const ssize_t k = send(d.to, p.bytes.data() + p.sent, due - p.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    d.blocked = true;
                else if (errno != EINTR)
                    d.broken = true;
                return;
            }
            p.sent += static_cast<std::size_t>(k);
            d.held -= k;
            held -= k;
            if (p.sent < due) {
                d.blocked = true;
                return;
            }
        }
        if (p.sent < p.bytes.size())
            return;
        d.queue.pop_front();
    }
    if (d.eof && !d.shut) {
        shutdown(d.to, SHUT_WR);
        d.shut = true;
    }
}

// Reads what the link has room for; counts it in both totals.
void take(link_model& link, direction& d, nanos now, nanos delay, std::vector<char>& buf,
          std::atomic<long long>& total, std::atomic<long long>& held)
{
    const std::size_t n = std::min(buf.size(), static_cast<std::size_t>(link.room(d)));
    if (n == 0)
        return;
    const ssize_t k = recv(d.from, buf.data(), n, MSG_DONTWAIT);
    if (k > 0) {
        total += k;
        held += k;
        link.enter(d, now, delay, std::vector<char>(buf.begin(), buf.begin() + k));
    } else if (k == 0) {
        d.eof = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        d.broken = true;
    }
}

} // namespace

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

int listen_on(int from, int to, int& fd)
{
    for (int d = from; d < to; ++d) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        // A port whose last connections wait out TCP's close is free all
        // the same. Two sockets that allow it may both bind one port, and
        // then only one may listen: the other is bound, so it is closed and
        // the next number tried with a new one.
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        const sockaddr_in a = loopback(6000 + d);
        if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && listen(fd, 8) == 0)
            return d;
        close(fd);
    }
    fd = -1;
    return -1;
}

int display_number(const std::string& name)
{
    const std::size_t colon = name.rfind(':');
    return colon == std::string::npos ? -1 : std::atoi(name.c_str() + colon + 1);
}

relay::relay(int server_display, link_shape shape)
    : server_port_(6000 + server_display), shape_(shape), delay_ms_(shape.one_way_delay_ms),
      rate_(shape.bytes_per_second)
{
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    display_ = listen_on(900, 1000, listen_);
    if (display_ >= 0)
        thread_ = std::thread([this] { run(); });
}

relay::~relay()
{
    stop_ = true;
    if (wake_[1] >= 0) {
        const char c = 0;
        (void)!write(wake_[1], &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (const int fd : {listen_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
}

void relay::stall(bool on)
{
    stalled_ = on;
    const long ask = ++asked_;
    const char c = 0;
    (void)!write(wake_[1], &c, 1);
    // Once the thread has begun a round after the change, what it reads
    // follows it: nothing a client writes after this returns is read.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread_.joinable() && seen_ < ask && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void relay::run()
{
    link_model link(shape_, rate_);
    std::vector<std::unique_ptr<connection>> conns;
    std::vector<char> buf(1 << 16);
    std::vector<pollfd> p;
    while (!stop_) {
        nanos now = now_ns();
        // What has crossed goes out first; connections whose ends are gone close.
        for (std::size_t i = 0; i < conns.size();) {
            connection& c = *conns[i];
            deliver(link, c.up, now, held_);
            deliver(link, c.down, now, held_);
            if (c.up.broken || c.down.broken || (c.up.shut && c.down.shut)) {
                held_ -= c.up.held + c.down.held;
                close(c.up.from);
                close(c.up.to);
                conns.erase(conns.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        const long ask = asked_;
        const bool stalled = stalled_;
        seen_ = ask;
        const auto reads = [&](const direction& d, bool held_back) { return !d.eof && !held_back && link.room(d) > 0; };
        p.assign({{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}});
        nanos wake = now + 1000000000; // the wake pipe ends the wait for a stop or a stall's change
        for (const auto& c : conns) {
            const short client = static_cast<short>((reads(c->up, stalled) ? POLLIN : 0) | (c->down.blocked ? POLLOUT : 0));
            const short server = static_cast<short>((reads(c->down, false) ? POLLIN : 0) | (c->up.blocked ? POLLOUT : 0));
            // An end polled for nothing is left out: its hang-up would otherwise wake the poll at once, again and again.
            p.push_back({client ? c->up.from : -1, client, 0});
            p.push_back({server ? c->down.from : -1, server, 0});
            for (const direction* d : {&c->up, &c->down})
                if (!d->blocked && !d->queue.empty())
                    wake = std::min(wake, link.next_due(d->queue.front()));
        }
        const nanos wait = std::max<nanos>(0, wake - now);
        const timespec ts{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
        if (ppoll(p.data(), p.size(), &ts, nullptr) <= 0)
            continue;
        now = now_ns();
        const nanos delay = static_cast<nanos>(delay_ms_) * 1000000;
        if (p[1].revents & POLLIN) {
            char drain[64];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        // Reads before accepting, while the poll's entries still match the connections.
        for (std::size_t i = 0; i < conns.size(); ++i) {
            connection& c = *conns[i];
            if (!stalled && (p[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)))
                take(link, c.up, now, delay, buf, up_, held_);
            if (p[3 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))
                take(link, c.down, now, delay, buf, down_, held_);
        }
        if (p[0].revents & POLLIN) {
            const int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in a = loopback(server_port_);
            if (client >= 0 && server >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                const int one = 1;
                setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                fcntl(server, F_SETFL, fcntl(server, F_GETFL) | O_NONBLOCK);
                auto c = std::make_unique<connection>();
                c->up.from = c->down.to = client;
                c->up.to = c->down.from = server;
                conns.push_back(std::move(c));
            } else {
                for (const int fd : {client, server})
                    if (fd >= 0)
                        close(fd);
            }
        }
    }
    for (const auto& c : conns) {
        close(c->up.from);
        close(c->up.to);
    }
}

} // namespace xh
