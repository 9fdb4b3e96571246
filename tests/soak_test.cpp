// The program, as built (the test command builds it with AddressSanitizer
// and UndefinedBehaviorSanitizer), fed a bounded random stream of pointer
// motion, all three buttons, keys other than "q", window resizes and mode
// arguments. It must keep running, report nothing, and not grow.
// ROLLANZA_SOAK_SECONDS sets the length of the long run (default 35).

#include "xharness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <random>
#include <thread>

namespace {

using namespace xh;
using std::chrono::milliseconds;

const char* const keys[] = {"a", "Q", "w", "space", "Escape", "Return", "BackSpace", "1", "2", "5", "9", "0", "Tab"};

struct feeder {
    std::mt19937 rng;
    bool held[4] = {};
    long events = 0;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // One random event; resizes stay within the 1024 by 768 screen.
    void one(app& a, xserver& x)
    {
        const int r = pick(0, 99);
        if (r < 60) {
            a.move(pick(-50, 800), pick(-50, 700));
        } else if (r < 80) {
            const int b = pick(1, 3);
            held[b] = !held[b];
            held[b] ? a.press(b) : a.release(b);
        } else if (r < 92) {
            a.key(keys[pick(0, sizeof keys / sizeof *keys - 1)]);
        } else if (r < 97) {
            a.resize(pick(1, 1000), pick(1, 740));
        } else {
            // A shot, so the balls roll through what follows.
            a.move(pick(0, 500), pick(0, 500));
            a.press(1);
            a.move(pick(0, 500), pick(0, 500));
            a.release(1);
            held[1] = false;
        }
        ++events;
        x.sync();
    }

    void release_all(app& a)
    {
        for (int b = 1; b <= 3; ++b)
            if (held[b]) {
                a.release(b);
                held[b] = false;
            }
    }

    // Resident memory at rest at the largest size the resizes reach: the
    // renderer's buffers follow the window's size, so figures taken at two
    // random sizes would differ by a few buffers with nothing leaked.
    long resting_rss(app& a, xserver& x)
    {
        release_all(a);
        a.resize(1000, 740);
        x.sync();
        a.wait_still(milliseconds(60000));
        return a.rss_kib();
    }
};

run_options sanitizer_options(std::vector<std::string> args)
{
    run_options o;
    o.args = std::move(args);
    o.gallium = "llvmpipe";
    // A small quarantine keeps freed memory from reading as growth.
    o.env = {"ASAN_OPTIONS=quarantine_size_mb=4:detect_leaks=1:abort_on_error=0",
             "UBSAN_OPTIONS=print_stacktrace=1", "LSAN_OPTIONS=exitcode=0"};
    return o;
}

void expect_clean_exit(app& a)
{
    a.key("q");
    const int status = a.wait_exit(milliseconds(30000));
    ASSERT_NE(status, -1) << "q did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // Leak reports are kept to our own frames: the GL driver's allocations
    // are unloaded with it before the check runs, so they show no module.
    const std::string out = a.output();
    const bool error = out.find("ERROR: AddressSanitizer") != std::string::npos || out.find("runtime error") != std::string::npos;
    const bool our_leak = out.find("LeakSanitizer") != std::string::npos && out.find(ROLLANZA_SOURCES) != std::string::npos;
    EXPECT_FALSE(error || our_leak) << out.substr(0, 6000);
}

TEST(Soak, RandomInputForAMinute)
{
    const char* env = std::getenv("ROLLANZA_SOAK_SECONDS");
    const int seconds = env ? std::atoi(env) : 35;
    const unsigned seed = 20261222;
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    feeder f{std::mt19937(seed)};

    xserver x;
    ASSERT_TRUE(x.ok());
    {
        app a(x, program_path(), sanitizer_options({}));
        ASSERT_TRUE(a.wait_window(milliseconds(60000)));
        const auto start = std::chrono::steady_clock::now();
        const auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
        long rss_start = -1;
        while (elapsed() < std::chrono::seconds(seconds)) {
            f.one(a, x);
            std::this_thread::sleep_for(milliseconds(2));
            if (rss_start < 0 && elapsed() > std::chrono::seconds(seconds / 4))
                rss_start = f.resting_rss(a, x); // after warm-up
            ASSERT_TRUE(a.running()) << "ended after " << f.events << " events:\n" << a.output().substr(0, 4000);
        }
        const long rss_end = f.resting_rss(a, x);
        std::printf("soak: %ld events in %d s, resident %ld KiB after warm-up, %ld KiB at the end\n", f.events, seconds,
                    rss_start, rss_end);
        EXPECT_LE(rss_end, rss_start + rss_start / 20 + 2048) << "resident memory grew";
        expect_clean_exit(a);
    }

    // Every mode argument, and some that are no mode, for a few seconds each.
    for (const char* arg : {"1", "2", "3", "4", "5", "6", "0", "7", "-2", "x9", "99999999999"}) {
        SCOPED_TRACE(testing::Message() << "mode argument " << arg);
        app a(x, program_path(), sanitizer_options({arg}));
        ASSERT_TRUE(a.wait_window(milliseconds(60000)));
        for (int i = 0; i < 600; ++i) {
            f.one(a, x);
            std::this_thread::sleep_for(milliseconds(2));
        }
        f.release_all(a);
        ASSERT_TRUE(a.running()) << a.output().substr(0, 4000);
        expect_clean_exit(a);
    }
    std::printf("soak: %ld events in all\n", f.events);
}

} // namespace
