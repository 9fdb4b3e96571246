// The simulation step on its own, no window: one call of step_to for a
// table at rest, a ball rolling, a slice with a collision, and the catch-up
// after a long gap.

#include "table.h"

#include <benchmark/benchmark.h>

namespace {

void reset()
{
    ball = Ball(point2(-50, -50), ball.fill());
    ball2 = Ball(point2(0, 0), ball2.fill());
}

void BM_StepAtRest(benchmark::State& state)
{
    reset();
    int t = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(step_to(++t));
}
BENCHMARK(BM_StepAtRest);

// One millisecond of rolling: one slice.
void BM_StepRolling(benchmark::State& state)
{
    reset();
    int t = 0;
    step_to(t);
    long n = 0;
    for (auto _ : state) {
        if (n++ % 1000 == 0) // well before friction stops it
            ball.set_velocity(vec2(0.3f, 0.2f));
        benchmark::DoNotOptimize(step_to(++t));
    }
}
BENCHMARK(BM_StepRolling);

// A slice in which the cue ball strikes the red ball; placing the two
// balls again is part of the figure.
void BM_StepCollision(benchmark::State& state)
{
    int t = 0;
    for (auto _ : state) {
        ball = Ball(point2(-19.5f, 0), ball.fill());
        ball2 = Ball(point2(0, 0), ball2.fill());
        step_to(t);
        ball.set_velocity(vec2(0.5f, 0));
        benchmark::DoNotOptimize(step_to(++t));
    }
}
BENCHMARK(BM_StepCollision);

// A hard shot, then the process stalls for the given gap: the whole catch-up.
void BM_CatchUp(benchmark::State& state)
{
    const int gap = static_cast<int>(state.range(0));
    int t = 0;
    for (auto _ : state) {
        reset();
        step_to(t);
        hit(point2(0, 0), point2(500, 300));
        t += gap;
        benchmark::DoNotOptimize(step_to(t));
    }
}
BENCHMARK(BM_CatchUp)->Arg(500)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
