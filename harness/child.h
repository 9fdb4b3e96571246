#ifndef ROLLANZA_CHILD_H
#define ROLLANZA_CHILD_H

// The harness's child processes: servers, window managers, compositors,
// the program under test and the commands run against them. The test
// process has threads (probes read the X server beside it), and between
// fork and exec such a process may call only async-signal-safe functions;
// so all a child gets, its arguments, its environment and where its output
// goes, is prepared before the fork, and the child only sets up its
// descriptors and calls execve. The test's own environment is never changed.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace xh {

struct child_setup {
    std::vector<std::string> argv; // argv[0] is looked up on PATH unless it holds a slash
    std::vector<std::string> env;  // NAME=value, over the test's own environment
    std::vector<std::string> unset; // names left out of it
    std::string output;            // where stdout and stderr go; empty for /dev/null
    int stdout_fd = -1;            // stdout to this descriptor instead, such as a pipe
    int pass_fd = -1;              // a descriptor the child gets as its descriptor 3
    bool own_group = false;        // a session and process group of its own, ended as one
};

// A started child, ended and reaped at destruction if it still runs. It
// dies with the test's thread that started it, so a test killed by a
// timeout leaves nothing behind.
class child {
public:
    child() = default;
    explicit child(const child_setup& setup);
    ~child() { end(); }
    child(child&& o) noexcept { *this = std::move(o); }
    child& operator=(child&& o) noexcept;
    child(const child&) = delete;
    child& operator=(const child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Whether it still runs; once it has ended, its status is kept.
    bool running();
    // Its wait status once it has ended, else -1.
    int status() const { return status_; }
    // Waits for it to end; returns its wait status, or -1 if it runs on.
    int wait_exit(std::chrono::milliseconds deadline);
    // SIGTERM to it, the grace to end; then, with a group of its own, to the
    // group and the grace again; then SIGKILL to whatever is left, and reaped.
    // A grace of zero kills at once.
    void end(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // A process of its group with that command name ("Xwayland"), or of any
    // name where comm is null; -1 where there is none.
    pid_t member(const char* comm) const;

private:
    void signal(int sig) const;

    pid_t pid_ = -1;
    bool group_ = false;
    int status_ = -1;
};

// Runs a command to its end and gives its wait status, or -1 when it was
// still running at the deadline and had to be killed.
int run(const child_setup& setup, std::chrono::milliseconds deadline = std::chrono::seconds(30));
// What a command writes to its standard output, read to its end.
std::string output_of(child_setup setup, std::chrono::milliseconds deadline = std::chrono::seconds(30));

} // namespace xh

#endif
