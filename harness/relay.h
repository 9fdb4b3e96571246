#ifndef ROLLANZA_RELAY_H
#define ROLLANZA_RELAY_H

// A relay between clients and an X server's TCP port, as ssh -X puts one
// between a program and a display across a network: the program is given
// 127.0.0.1 and a display number of the relay's, and every byte it sends
// the server crosses here. The server, reached over TCP, cannot tell the
// program's shared memory for its own and refuses it, as across a network,
// so every pixel crosses too. The relay counts the bytes each way and can
// shape each connection as a slow link: a delay each way, which may vary
// from read to read (jitter), a rate, and a bound on what it holds, past
// which it stops reading that side, so the sender's socket buffers fill
// and its writes block. Loopback only. Those
// buffers are the kernel's own, as on ssh -X's leg from the program to
// sshd, which is loopback too: before a writer blocks they take some MB
// beyond what the relay holds.

#include <netinet/in.h>

#include <atomic>
#include <string>
#include <thread>

namespace xh {

struct link_shape {
    int one_way_delay_ms = 0;   // added to each direction
    long bytes_per_second = 0;  // cap of each direction; 0: unlimited
    long hold_bytes = 0;        // most bytes the relay holds for one direction before it stops reading that side;
                                // 0: the relay's own bound (relay::own_bound)
    int jitter_ms = 0;          // each read's delay drawn from the delay less this to the delay plus this, but
                                // never so short that it overtakes what was read before it: a byte stream keeps
                                // its order, as TCP does across a network
};

// One thread, polling every connection; each connection through it is a
// link of its own, shaped alike.
class relay {
public:
    // What a direction holds at most when the shape sets no bound: memory
    // stays bounded however slowly the far side reads.
    static constexpr long own_bound = 4L << 20;

    // Listens on a free display number of 127.0.0.1, from 900 up, above the
    // harness's servers (200 to 899), whose TCP ports it must leave free;
    // passes each connection on to the server's display on 127.0.0.1.
    explicit relay(int server_display, link_shape shape = {});
    ~relay();
    relay(const relay&) = delete;
    relay& operator=(const relay&) = delete;

    bool ok() const { return display_ >= 0; }
    std::string display() const { return "127.0.0.1:" + std::to_string(display_); }
    // Bytes clients have written so far (read by the relay).
    long long to_server() const { return up_; }
    // Bytes the server has written so far (read by the relay).
    long long to_client() const { return down_; }
    // Bytes read from either side and not yet written to the other: on the
    // link, or waiting for a far side that does not read.
    long long held() const { return held_; }
    // Stops reading what clients write (the server's side still passes), or
    // resumes; in force once it returns.
    void stall(bool on);
    // Sets the delay each way of what the relay reads from now on, as a link
    // that turns long once the program has started: what is on the link
    // keeps the delay it was read with.
    void delay(int one_way_ms) { delay_ms_ = one_way_ms; }
    // Sets the rate of each direction from now on, bytes a second (0:
    // unlimited), as a link that slows: what was read before crosses at the
    // rate it was read at.
    void set_rate(long bytes_per_second) { rate_ = bytes_per_second; }

private:
    void run();

    const int server_port_;
    const link_shape shape_;
    int listen_ = -1, display_ = -1;
    int wake_[2] = {-1, -1}; // a pipe that ends the thread's poll at destruction
    std::atomic<long long> up_{0}, down_{0}, held_{0};
    std::atomic<bool> stalled_{false}, stop_{false};
    std::atomic<int> delay_ms_;
    std::atomic<long> asked_{0}, seen_{0}; // changes of the stall asked for, and seen by the thread
    std::atomic<long> rate_;
    std::thread thread_;
};

// 127.0.0.1 at port, as connect and bind take it.
sockaddr_in loopback(int port);

// Listens on 127.0.0.1 at the port of the first free display number from
// from up to to: gives the number and sets fd, or -1.
int listen_on(int from, int to, int& fd);

// The display number in an X display's name (":5", "127.0.0.1:5.0").
int display_number(const std::string& name);

} // namespace xh

#endif
