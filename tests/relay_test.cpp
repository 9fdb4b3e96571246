// The harness's relay between a client and a server of the test's own on
// a TCP port, as an X server's would be: what it passes and counts, its
// delay and rate (lower bounds only, which a loaded machine cannot break),
// a delay changed as it runs, its jitter and the order it keeps, the bound
// on what it holds, and a stall.

#include "deadline.h"
#include "relay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xh;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A server listening where an X server of display d would, d from 100 up:
// below the harness's servers and relays.
class fake_server {
public:
    fake_server() { display_ = listen_on(100, 200, fd_); }
    ~fake_server()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int display() const { return display_; }
    // The relay's connection, once it has come.
    int take(milliseconds deadline = milliseconds(10000)) const
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(deadline.count())) == 1 ? accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)
                                                                     : -1;
    }

private:
    int fd_ = -1, display_ = -1;
};

int dial(const relay& r)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(6000 + display_number(r.display()));
    return connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? fd : -1;
}

std::vector<char> pattern(std::size_t n)
{
    std::vector<char> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<char>(i * 7 + i / 251);
    return v;
}

bool send_all(int fd, const std::vector<char>& v)
{
    for (std::size_t at = 0; at < v.size();) {
        const ssize_t k = send(fd, v.data() + at, v.size() - at, MSG_NOSIGNAL);
        if (k <= 0)
            return false;
        at += static_cast<std::size_t>(k);
    }
    return true;
}

// Reads n bytes, or what came before the deadline.
std::vector<char> receive(int fd, std::size_t n, milliseconds deadline = milliseconds(20000))
{
    std::vector<char> v(n);
    std::size_t at = 0;
    const auto end = steady_clock::now() + deadline;
    while (at < n && steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1)
            continue;
        const ssize_t k = recv(fd, v.data() + at, n - at, 0);
        if (k <= 0)
            break;
        at += static_cast<std::size_t>(k);
    }
    v.resize(at);
    return v;
}

// A client and the server's end of its connection, through the relay.
struct ends {
    int client = -1, server = -1;
    ends(const relay& r, const fake_server& s) : client(dial(r)), server(client >= 0 ? s.take() : -1) {}
    ~ends()
    {
        for (const int fd : {client, server})
            if (fd >= 0)
                close(fd);
    }
};

TEST(Relay, PassesEveryByteBothWaysAndCountsThem)
{
    const fake_server s;
    ASSERT_GE(s.display(), 0);
    const relay r(s.display());
    ASSERT_TRUE(r.ok());
    const ends e(r, s);
    ASSERT_GE(e.server, 0);
    const std::vector<char> up = pattern(300000), down = pattern(100000);
    ASSERT_TRUE(send_all(e.client, up));
    ASSERT_TRUE(send_all(e.server, down));
    EXPECT_EQ(receive(e.server, up.size()), up);
    EXPECT_EQ(receive(e.client, down.size()), down);
    EXPECT_EQ(r.to_server(), 300000);
    EXPECT_EQ(r.to_client(), 100000);
    EXPECT_TRUE(poll([&] { return r.held() == 0; }));
}

TEST(Relay, DelaysEachWayAndCarriesNoFasterThanItsRate)
{
    const fake_server s;
    ASSERT_GE(s.display(), 0);
    const relay r(s.display(), {40, 500000, 0});
    const ends e(r, s);
    ASSERT_GE(e.server, 0);
    // A byte there and back: the delay twice.
    const auto t0 = steady_clock::now();
    ASSERT_TRUE(send_all(e.client, {'?'}));
    ASSERT_EQ(receive(e.server, 1).size(), 1u);
    ASSERT_TRUE(send_all(e.server, {'!'}));
    ASSERT_EQ(receive(e.client, 1).size(), 1u);
    EXPECT_GE(steady_clock::now() - t0, milliseconds(80));
    // 250 KB at 500 KB a second: half a second at least, and every byte.
    const std::vector<char> up = pattern(250000);
    const auto t1 = steady_clock::now();
    ASSERT_TRUE(send_all(e.client, up));
    EXPECT_EQ(receive(e.server, up.size()), up);
    EXPECT_GE(steady_clock::now() - t1, milliseconds(500));
}

// A delay changed while the relay runs holds for what it reads from then
// on, each way.
TEST(Relay, ADelayChangedHoldsForWhatItReadsNext)
{
    const fake_server s;
    ASSERT_GE(s.display(), 0);
    relay r(s.display());
    const ends e(r, s);
    ASSERT_GE(e.server, 0);
    r.delay(300);
    const auto t0 = steady_clock::now();
    ASSERT_TRUE(send_all(e.client, {'?'}));
    ASSERT_EQ(receive(e.server, 1).size(), 1u);
    ASSERT_TRUE(send_all(e.server, {'!'}));
    ASSERT_EQ(receive(e.client, 1).size(), 1u);
    EXPECT_GE(steady_clock::now() - t0, milliseconds(600));
}

// A rate set while the relay runs holds for what is read from then on: a
// link unlimited at first, then 500 KB a second, then 250.
TEST(Relay, ARateSetMidRunCarriesNoFasterThanIt)
{
    const fake_server s;
    ASSERT_GE(s.display(), 0);
    relay r(s.display());
    const ends e(r, s);
    ASSERT_GE(e.server, 0);
    const std::vector<char> up = pattern(250000);
    ASSERT_TRUE(send_all(e.client, up));
    EXPECT_EQ(receive(e.server, up.size()), up);
    for (const long rate : {500000L, 250000L}) {
        SCOPED_TRACE(std::to_string(rate) + " bytes a second");
        r.set_rate(rate);
        const auto t0 = steady_clock::now();
        ASSERT_TRUE(send_all(e.client, up));
        EXPECT_EQ(receive(e.server, up.size()), up);
        EXPECT_GE(steady_clock::now() - t0, milliseconds(250000 * 1000 / rate));
    }
}

// A jittery link: each read's delay is drawn within the jitter either way
// of the link's, and what crosses sooner waits for what was read before
// it. Bytes written far enough apart that none waits for another cross,
// each way, no sooner than the delay less the jitter, and some of them
// well within half the jitter of either end; bytes written a millisecond
// apart, which would overtake each other, arrive in order.
TEST(Relay, JittersEachReadsDelayWithinItsBoundsAndKeepsTheOrder)
{
    const fake_server s;
    ASSERT_GE(s.display(), 0);
    const int delay = 40, jitter = 20;
    const relay r(s.display(), {delay, 0, 0, jitter});
    const ends e(r, s);
    ASSERT_GE(e.server, 0);
    milliseconds soonest(1000000), latest(0);
    for (int i = 0; i < 40; ++i) {
        const char up = static_cast<char>('a' + i % 26), down = static_cast<char>('A' + i % 26);
        const auto t0 = steady_clock::now();
        ASSERT_TRUE(send_all(e.client, {up}));
        ASSERT_TRUE(send_all(e.server, {down}));
        // Each side's byte, timed as it comes.
        bool got_up = false, got_down = false;
        while (!got_up || !got_down) {
            pollfd p[2] = {{e.server, static_cast<short>(got_up ? 0 : POLLIN), 0},
                           {e.client, static_cast<short>(got_down ? 0 : POLLIN), 0}};
            ASSERT_GT(::poll(p, 2, 10000), 0) << "byte " << i << " never came";
            for (int k = 0; k < 2; ++k) {
                if (!(p[k].revents & POLLIN))
                    continue;
                const auto took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - t0);
                const std::vector<char> v = receive(p[k].fd, 1);
                ASSERT_EQ(v, std::vector<char>{k == 0 ? up : down}) << "byte " << i;
                (k == 0 ? got_up : got_down) = true;
                soonest = std::min(soonest, took);
                latest = std::max(latest, took);
            }
        }
        // Apart by more than the jitter's whole spread: none waits for the last.
        std::this_thread::sleep_until(t0 + milliseconds(2 * jitter + 5));
    }
    EXPECT_GE(soonest.count(), delay - jitter) << "ms the soonest byte took";
    EXPECT_LT(soonest.count(), delay - jitter / 2) << "ms the soonest byte took: the delay never went below its own";
    EXPECT_GT(latest.count(), delay + jitter / 2) << "ms the latest byte took: the delay never went above its own";
    // A burst, a byte a millisecond: in order, every byte.
    const std::vector<char> burst = pattern(200);
    for (const char c : burst) {
        ASSERT_TRUE(send_all(e.client, {c}));
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(receive(e.server, burst.size()), burst);
}

TEST(Relay, StopsReadingTheSenderOnceItHoldsItsBound)
{
    const fake_server s;
    ASSERT_GE(s.display(), 0);
    // A delay long enough that nothing is passed on while the test runs; a
    // bound no read of the relay's would stop at by itself.
    const long bound = 10000;
    const relay r(s.display(), {60000, 0, bound});
    const ends e(r, s);
    ASSERT_GE(e.server, 0);
    fcntl(e.client, F_SETFL, fcntl(e.client, F_GETFL) | O_NONBLOCK);
    const std::vector<char> chunk = pattern(65536);
    long long written = 0;
    // The client writes until its socket's buffers are full and it would block.
    ASSERT_TRUE(poll([&] {
        const ssize_t k = send(e.client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (k > 0)
            written += k;
        return k < 0 && errno == EAGAIN && r.to_server() >= bound;
    }));
    EXPECT_GT(written, bound);
    EXPECT_EQ(r.to_server(), bound);
    EXPECT_EQ(r.held(), bound);
}

TEST(Relay, StalledItReadsNothingClientsWriteAndStillPassesTheServers)
{
    const fake_server s;
    ASSERT_GE(s.display(), 0);
    relay r(s.display());
    const ends e(r, s);
    ASSERT_GE(e.server, 0);
    r.stall(true);
    const std::vector<char> up = pattern(1000), down = pattern(2000);
    ASSERT_TRUE(send_all(e.client, up));
    ASSERT_TRUE(send_all(e.server, down));
    // What the client wrote was there to read before the server's was.
    EXPECT_EQ(receive(e.client, down.size()), down);
    EXPECT_EQ(r.to_server(), 0);
    r.stall(false);
    EXPECT_EQ(receive(e.server, up.size()), up);
    EXPECT_EQ(r.to_server(), 1000);
}

} // namespace
