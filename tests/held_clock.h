#ifndef ROLLANZA_HELD_CLOCK_H
#define ROLLANZA_HELD_CLOCK_H

#include "interposed_counts.h"
#include "xharness.h"

#include <utility>
#include <vector>

namespace xh {

// The clock of programs started with ROLLANZA_CLOCK=test, held by the test.
// A ball's way depends on the slices its steps are cut into, and those on
// when the timer's ticks read the clock; programs that read the same times
// at their ticks roll their balls alike to the last bit, however late a
// loaded machine wakes them. Each step is taken once every program has
// read the time before it at a tick, or has no timer left.
class held_clock {
public:
    explicit held_clock(std::vector<const counts_file*> programs) : programs_(std::move(programs)) {}

    // Moves the clock on, without waiting: for the pointer's events, which
    // move no ball.
    void advance(long ms)
    {
        now_ += ms;
        for (const counts_file* c : programs_)
            (*c)->clock_ms = now_;
    }

    // Moves the clock on and waits until every program has read it at a
    // tick, or has no timer left: a program at rest reads no more.
    bool step(long ms)
    {
        advance(ms);
        return poll([&] {
            for (const counts_file* c : programs_)
                if ((*c)->clock_read != now_ && !idle(**c))
                    return false;
            return true;
        });
    }

    // Steps until no program has a timer left: the balls rest in all.
    bool run_to_rest(long step_ms = 100, long limit_ms = 60000)
    {
        for (long t = 0; t < limit_ms; t += step_ms) {
            if (all_idle())
                return true;
            if (!step(step_ms))
                return false;
        }
        return all_idle();
    }

    bool all_idle() const
    {
        for (const counts_file* c : programs_)
            if (!idle(**c))
                return false;
        return true;
    }

    // Steps one program's clock and waits until a tick begun after the
    // step has returned: then the step's tick has too.
    bool tick(const counts_file& program, long ms)
    {
        if (!step(ms))
            return false;
        const long done = program->timers_done;
        return poll([&] { return program->timers_done > done; });
    }

private:
    static bool idle(const interposed_counts& c) { return c.timers_done == c.timers_set; }

    std::vector<const counts_file*> programs_;
    long now_ = 0;
};

} // namespace xh

#endif
