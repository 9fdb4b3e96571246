// One frame of each display handler, and the motion handlers that draw a
// line, on a real window, against a bare frame that only clears and swaps.
// Frames and lines go out as the program sends them on this renderer: as
// boxes copied from the back buffer where it has no acceleration. Every
// iteration ends with glFinish, so each figure is the whole frame's work on
// the current renderer (GALLIUM_DRIVER picks it). Each reports wall time
// and, as proc_cpu, the CPU time of the whole process per iteration: much of
// llvmpipe's work is on its rasterizer threads, not the one timed.

#include "display.h"
#include "table.h"

#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace {

double process_cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Runs frame once an iteration, with the process's CPU time per iteration as a counter.
template <class Frame>
void frames(benchmark::State& state, Frame&& frame)
{
    const double cpu0 = process_cpu_seconds();
    for (auto _ : state) {
        frame();
        glFinish();
    }
    state.counters["proc_cpu"] = benchmark::Counter(process_cpu_seconds() - cpu0, benchmark::Counter::kAvgIterations);
}

void BM_BareFrame(benchmark::State& state)
{
    frames(state, [] {
        glClear(GL_COLOR_BUFFER_BIT);
        glutSwapBuffers();
    });
}
BENCHMARK(BM_BareFrame)->UseRealTime();

void BM_Display(benchmark::State& state)
{
    const handlers& h = modes[state.range(0)];
    frames(state, h.display);
}
BENCHMARK(BM_Display)->DenseRange(0, 6)->UseRealTime();

// The default frame as the paced program draws it, after a sixtieth of a
// second asleep: caches and the processor have cooled, and it costs more.
void BM_DisplayAfterASleep(benchmark::State& state)
{
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
        const double cpu0 = process_cpu_seconds();
        state.ResumeTiming();
        Display();
        glFinish();
        cpu += process_cpu_seconds() - cpu0;
    }
    state.counters["proc_cpu"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DisplayAfterASleep)->UseRealTime();

// A drag in the default mode while the balls roll: a frame, then a motion
// event, whose buffer needs a repaint where the swap did not keep it.
// Against BM_Display/0 and BM_MotionOnly this gives that repaint's cost.
void BM_FrameThenMotion(benchmark::State& state)
{
    down = true;
    mouse_down = point2(100, 100);
    mouse_cur = mouse_down;
    int i = 0;
    frames(state, [&] {
        Display();
        MouseMotion(150 + (++i % 50), 200);
    });
    MouseMotion(100, 100);
}
BENCHMARK(BM_FrameThenMotion)->UseRealTime();

// One motion of a drag at rest, in the default mode and modes 3 to 6.
void BM_MotionOnly(benchmark::State& state)
{
    const handlers& h = modes[state.range(0)];
    down = true;
    mouse_down = point2(100, 100);
    mouse_cur = mouse_down;
    h.display();
    int i = 0;
    frames(state, [&] { h.motion(150 + (++i % 50), 200); });
    h.display();
}
BENCHMARK(BM_MotionOnly)->Arg(0)->DenseRange(3, 6)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(500, 500);
    glutInitWindowPosition(0, 0);
    glutCreateWindow("Rollanza frames");
    glutDisplayFunc(Display);
    init();
    choose_presentation(true);
    // Let the window map and take its first frame before timing anything.
    for (int i = 0; i < 10; ++i) {
        glutMainLoopEvent();
        Display();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
