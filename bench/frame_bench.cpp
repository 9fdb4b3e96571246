// One frame of each display handler, and the default motion handler, on a
// real window, against a bare frame that only clears and swaps. Every
// iteration ends with glFinish, so each figure is the whole frame's work on
// the current renderer (GALLIUM_DRIVER picks it).

#include "display.h"
#include "table.h"

#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

namespace {

void BM_BareFrame(benchmark::State& state)
{
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glutSwapBuffers();
        glFinish();
    }
}
BENCHMARK(BM_BareFrame);

void BM_Display(benchmark::State& state)
{
    const handlers& h = modes[state.range(0)];
    for (auto _ : state) {
        h.display();
        glFinish();
    }
}
BENCHMARK(BM_Display)->DenseRange(0, 6);

// A drag in the default mode while the balls roll: a frame, then a motion
// event, whose front buffer needs a repaint where the renderer does not keep
// it. Against BM_Display/0 and BM_MotionOnly this gives that repaint's cost.
void BM_FrameThenMotion(benchmark::State& state)
{
    down = true;
    mouse_down = point2(100, 100);
    mouse_cur = mouse_down;
    int i = 0;
    for (auto _ : state) {
        Display();
        MouseMotion(150 + (++i % 50), 200);
        glFinish();
    }
    MouseMotion(100, 100);
}
BENCHMARK(BM_FrameThenMotion);

void BM_MotionOnly(benchmark::State& state)
{
    down = true;
    mouse_down = point2(100, 100);
    mouse_cur = mouse_down;
    Display();
    int i = 0;
    for (auto _ : state) {
        MouseMotion(150 + (++i % 50), 200);
        glFinish();
    }
}
BENCHMARK(BM_MotionOnly);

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
