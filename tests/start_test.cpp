// Starting, or failing to start, as a user meets it: the program as the
// only client of a fresh X server, as under xinit, a kiosk or xvfb-run; and
// the one line it says where it cannot start.

#include "xharness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace xh;
using std::chrono::milliseconds;

// Waits until the program has ended or sits idle in its event loop, which
// it does only once its window is up: no CPU used over a few clock ticks.
void wait_idle(app& a)
{
    double last = -1;
    poll([&] {
        if (!a.running())
            return true;
        std::this_thread::sleep_for(milliseconds(300));
        const double now = a.cpu_seconds();
        const bool idle = now == last;
        last = now;
        return idle;
    }, std::chrono::seconds(60));
}

// Nothing connects to the servers before the program, and they reset when
// their last client leaves. Twenty start side by side, which also loads the
// machine as a busy desktop does: any connection opened and closed before
// the toolkit's makes some of them reset under it.
// Over TCP too, as from across a network, where the connection's setup
// and the look at the server's GLX take longer.
void starts_as_the_only_client(bool tcp)
{
    const int starts = 20;
    std::vector<std::unique_ptr<xserver>> servers;
    std::vector<std::unique_ptr<app>> apps;
    for (int i = 0; i < starts; ++i) {
        servers.push_back(std::make_unique<xserver>(
            server_setup{1024, 768, true, tcp ? std::vector<std::string>{"-listen", "tcp"} : std::vector<std::string>{}}));
        ASSERT_TRUE(servers.back()->started()) << "Xvfb did not start";
    }
    for (int i = 0; i < starts; ++i) {
        run_options o;
        if (tcp)
            o.display = "127.0.0.1" + servers[i]->name();
        apps.push_back(std::make_unique<app>(*servers[i], program_path(), o));
    }
    int shown = 0;
    for (int i = 0; i < starts; ++i) {
        wait_idle(*apps[i]);
        ASSERT_TRUE(servers[i]->connect());
        const bool up = apps[i]->wait_window();
        shown += up;
        EXPECT_TRUE(up) << "start " << i << " showed no window: " << apps[i]->output();
    }
    EXPECT_EQ(shown, starts);
}

TEST(Start, AsTheOnlyClientOfAFreshServer) { starts_as_the_only_client(false); }
TEST(Start, AsTheOnlyClientOfAFreshServerOverTcp) { starts_as_the_only_client(true); }

// What each of the test processes below does: start a server of its own.
TEST(Start, DISABLED_OneServer)
{
    const xserver x;
    EXPECT_TRUE(x.ok()) << "Xvfb did not start";
}

// Suites started at the same instant, such as two runs of the whole suite
// side by side: thirty-two test processes each start a server at once, and
// every one of them starts.
TEST(Start, ServersOfTestsStartedAtTheSameInstant)
{
    const int processes = 32;
    std::vector<child> tests;
    for (int i = 0; i < processes; ++i) {
        child_setup s;
        s.argv = {"/proc/self/exe", "--gtest_filter=Start.DISABLED_OneServer", "--gtest_also_run_disabled_tests"};
        tests.emplace_back(s);
    }
    int started = 0;
    for (child& t : tests) {
        const int status = t.wait_exit(std::chrono::seconds(60));
        started += status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    EXPECT_EQ(started, processes);
}

struct refusal {
    const char* name;
    std::vector<std::string> server_args, args, env;
    const char* says;
};

// Where the display cannot give it OpenGL, one line in the program's words
// names what is missing, and the status is 1.
TEST(Start, SaysInOneLineWhyItCannotStart)
{
    const refusal cases[] = {
        {"a server without GLX", {"-extension", "GLX"}, {}, {}, "rollanza: display ':N' has no OpenGL (GLX) support"},
        {"-indirect, which the server refuses", {}, {"-indirect"}, {},
         "rollanza: display ':N' refused an indirect OpenGL context, as most X servers do; try without -indirect"},
        // As a server with an old GLX refuses Mesa's question as the context
        // is made current, under the GLX dispatcher's lock: the toolkit's
        // exit handler would wait on that lock for ever.
        {"a GLX question the server refuses as the context is made",
         {},
         {},
         {std::string("LD_PRELOAD=") + ROLLANZA_INTERPOSE_LIB, "ROLLANZA_REFUSE=context"},
         "rollanza: display ':N' refused an OpenGL context (GLX 1.4)"},
    };
    for (const refusal& k : cases) {
        SCOPED_TRACE(k.name);
        xserver x(server_setup{1024, 768, false, k.server_args});
        ASSERT_TRUE(x.ok());
        run_options o;
        o.args = k.args;
        o.env = k.env;
        app a(x, program_path(), o);
        const int status = a.wait_exit(std::chrono::seconds(20));
        ASSERT_NE(status, -1) << "it ran on";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        std::string says = k.says;
        says.replace(says.find(":N"), 2, x.name());
        EXPECT_EQ(a.output(), says + "\n");
    }
}

// The display goes away under the running program: the session ended, the
// server died, a remote link dropped. One line in the program's words says
// so, and the status is 1. The harness keeps no connection of its own to
// the server, which would break with it.
TEST(Start, SaysInOneLineThatTheDisplayWentAway)
{
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "the server ended" : "the server killed");
        xserver x(server_setup{1024, 768, true, {}});
        ASSERT_TRUE(x.started());
        app a(x, program_path());
        wait_idle(a);
        ASSERT_TRUE(a.running()) << a.output();
        kill(x.pid(), signal);
        const int status = a.wait_exit(std::chrono::seconds(20));
        ASSERT_NE(status, -1) << "it ran on";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        EXPECT_EQ(a.output(), "rollanza: display '" + x.name() + "' went away\n");
    }
}

// The segments of System V shared memory a process created that still
// exist, from the kernel's table: its pid is their cpid.
int segments_made_by(pid_t pid)
{
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line); // the names of the columns
    int n = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key, shmid, perms, size, cpid = -1;
        fields >> key >> shmid >> perms >> size >> cpid;
        n += cpid == pid;
    }
    return n;
}

// However the program ends, by its q key, by a signal, or with the server
// gone under it, no segment of memory it shared with the server, nor any
// Mesa shared for it, is left behind once both have let go of it.
TEST(Start, LeavesNoSharedMemoryBehind)
{
    for (const char* ending : {"q", "SIGTERM", "the server gone"}) {
        SCOPED_TRACE(ending);
        // No connection of the harness's own where the server goes away.
        xserver x(server_setup{1024, 768, true, {}});
        ASSERT_TRUE(x.started());
        const bool by_key = std::string(ending) == "q";
        if (by_key) {
            ASSERT_TRUE(x.connect());
        }
        app a(x, program_path());
        if (by_key) {
            ASSERT_TRUE(a.wait_window());
        } else {
            wait_idle(a);
        }
        ASSERT_TRUE(a.running()) << a.output();
        const pid_t pid = a.pid();
        ASSERT_TRUE(poll([&] { return segments_made_by(pid) > 0; }, std::chrono::seconds(10)))
            << "no segment of shared memory made while it runs";
        if (by_key)
            a.key("q");
        else
            kill(std::string(ending) == "SIGTERM" ? pid : x.pid(), SIGTERM);
        ASSERT_NE(a.wait_exit(std::chrono::seconds(20)), -1) << "it ran on";
        EXPECT_TRUE(poll([&] { return segments_made_by(pid) == 0; }, std::chrono::seconds(10)))
            << segments_made_by(pid) << " segments left behind";
    }
}

} // namespace
