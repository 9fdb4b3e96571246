/*
 * Starts a command in a forked child, follows it through its pid and wait status, and makes sure
 * it is gone at the end. The constructor builds paths, arguments and environment first, because
 * after the fork the child must not allocate. A wait status of -1 means not yet reaped; running()
 * sets it when it sees the end, and wait_exit() and end() rest on that. run() and output_of() wrap
 * this life cycle for commands that finish by themselves.
 */
#include "child.h"

#include "deadline.h"
#include "text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace xh {

namespace {

// The '=' right after the name keeps longer names apart: for PATH, "PATH=/bin" matches and
// "PATHEXT=x" does not, as its fifth character is 'E'. The size test guards that index.
bool named(const std::string& entry, const std::string& name)
{
    return entry.size() > name.size() && entry[name.size()] == '=' && entry.compare(0, name.size(), name) == 0;
}

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's environment with setup's changes: what the child's envp holds.
std::vector<std::string> environment(const child_setup& setup)
{
    // With from at 0 this asks whether setup replaces an inherited entry; with i + 1, whether a
    // later entry of setup replaces entry i.
    const auto overridden = [&](const std::string& entry, size_t from) {
        for (size_t i = from; i < setup.env.size(); ++i)
            if (named(entry, name_of(setup.env[i])))
                return true;
        return false;
    };
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool dropped = overridden(entry, 0);
        for (const std::string& u : setup.unset)
            dropped = dropped || named(entry, u);
        if (!dropped)
            out.push_back(entry);
    }
    // Of a name given twice, the later value holds.
    for (size_t i = 0; i < setup.env.size(); ++i)
        if (!overridden(setup.env[i], i + 1))
            out.push_back(setup.env[i]);
    return out;
}

// Where execve finds the command, as execvp would look it up; the name
// itself where no folder of PATH holds it, so that execve fails.
std::string executable(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    // This is the test's own PATH; one given in setup.env reaches the child but does not steer
    // this lookup.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty entry, as between the colons of "/bin::/usr/bin", stands for the current
        // folder.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos)
            return name;
        start = colon + 1;
    }
}

// The result points into the strings themselves, so they must stay alive and unchanged until
// execve; the closing null marks the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

child::child(const child_setup& setup) : group_(setup.own_group)
{
    if (setup.argv.empty())
        return;
    const std::string file = executable(setup.argv[0]);
    std::vector<std::string> args = setup.argv, env = environment(setup);
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    const std::string output = setup.output.empty() ? "/dev/null" : setup.output;
    const pid_t parent = getpid();

    // If fork fails, pid_ is -1 and the object behaves as one that was never started. Failures
    // inside the child show up later instead, as exit code 127.
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) // the test ended before the line above
            _exit(127);
        if (setup.own_group)
            setsid();
        // Opened even when stdout_fd is given, since stderr still goes there. The copies dup2
        // makes on 1 and 2 lack close-on-exec and so survive execve, while this descriptor does
        // not.
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || dup2(setup.stdout_fd >= 0 ? setup.stdout_fd : out, 1) < 0 || dup2(out, 2) < 0)
            _exit(127);
        // dup2 onto itself would leave close-on-exec set.
        if (setup.pass_fd == 3 ? fcntl(3, F_SETFD, 0) < 0 : setup.pass_fd >= 0 && dup2(setup.pass_fd, 3) < 0)
            _exit(127);
        execve(file.c_str(), argv.data(), envp.data());
        _exit(127);
    }
}

child& child::operator=(child&& o) noexcept
{
    // The process held so far is ended before its pid is overwritten. Clearing o.pid_ keeps o's
    // destructor from ending the one that moved here.
    if (this != &o) {
        end();
        pid_ = o.pid_;
        group_ = o.group_;
        status_ = o.status_;
        o.pid_ = -1;
    }
    return *this;
}

bool child::running()
{
    // A reaped pid may be given to another process, so waitpid is not asked again once a status is
    // stored.
    if (pid_ <= 0 || status_ != -1)
        return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

int child::wait_exit(std::chrono::milliseconds deadline)
{
    // The last call of running() inside poll may be the one that reaps, so status_ is current here
    // without another check.
    poll([&] { return !running(); }, deadline);
    return status_;
}

void child::signal(int sig) const
{
    // A group of its own keeps its number once the leader is reaped, for
    // as long as any member lives.
    if (group_)
        kill(-pid_, sig);
    else if (status_ == -1)
        kill(pid_, sig);
}

pid_t child::member(const char* comm) const
{
    if (pid_ <= 0 || !group_)
        return -1;
    // The comm file ends in a newline, hence the one added here. Linux keeps 15 characters of a
    // command name, so a longer comm finds nothing.
    const std::string want = comm ? std::string(comm) + "\n" : "";
    DIR* d = opendir("/proc");
    pid_t found = -1;
    while (d && found < 0)
        if (const dirent* e = readdir(d)) {
            // Names in /proc that are not numbers give 0 and are skipped.
            const pid_t p = std::atoi(e->d_name);
            if (p > 0 && getpgid(p) == pid_ &&
                (!comm || file_text("/proc/" + std::to_string(p) + "/comm") == want))
                found = p;
        } else {
            break;
        }
    if (d)
        closedir(d);
    return found;
}

void child::end(std::chrono::milliseconds grace)
{
    if (pid_ <= 0)
        return;
    // Ended once the leader is reaped and, for a group, no member is left.
    const auto gone = [&] { return !running() && (!group_ || member(nullptr) < 0); };
    if (grace.count() > 0 && !gone()) {
        if (status_ == -1) // gone() has just reaped it if it ended
            kill(pid_, SIGTERM);
        if (!poll(gone, grace) && group_) {
            signal(SIGTERM);
            poll(gone, grace);
        }
    }
    if (!gone()) {
        signal(SIGKILL);
        if (status_ == -1)
            waitpid(pid_, &status_, 0);
    }
    // A second end(), such as the destructor's, then returns at once; status_ stays readable.
    pid_ = -1;
}

int run(const child_setup& setup, std::chrono::milliseconds deadline)
{
    child c(setup);
    // Taken before end(), whose kill would replace the -1 of a missed deadline with the status of
    // a killed process.
    const int status = c.wait_exit(deadline);
    c.end(std::chrono::milliseconds(0));
    return status;
}

std::string output_of(child_setup setup, std::chrono::milliseconds deadline)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return "";
    setup.stdout_fd = fds[1];
    child c(setup);
    // While the test held this write end too, read would not see end of file after the command
    // exits.
    close(fds[1]);
    std::string out;
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // The time left is worked out anew each round, so a command that keeps writing cannot
        // stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    c.wait_exit(std::chrono::seconds(5));
    return out;
}

} // namespace xh
