// The window and its input callbacks. Each converts what the toolkit hands
// it into table terms and calls into the table; drawing is in display.cpp.

#include "display.h"
#include "pace.h"
#include "table.h"

#include <GL/freeglut.h>

#include <cstdlib>

namespace {
int elapsed_ms() { return glutGet(GLUT_ELAPSED_TIME); }

// While a ball moves, a timer steps the table and asks for a frame once a
// screen refresh. Without vertical sync nothing else would slow the frames
// down, and a frame more than the screen shows is work for nothing.
frame_pacer pacer;
bool ticking = false;

void tick(int)
{
    const bool rolling = step_to(elapsed_ms());
    glutPostRedisplay();
    ticking = rolling;
    if (rolling)
        glutTimerFunc(pacer.next_delay(elapsed_ms()), tick, 0);
}

void mouse(int button, int state, int x, int y)
{
    if (button != GLUT_LEFT_BUTTON)
        return;
    if (state == GLUT_DOWN) {
        mouse_down = mouse_point(x, y);
        mouse_cur = mouse_down;
        down = true;
    } else if (state == GLUT_UP) {
        const point2 mouse_up = mouse_point(x, y);
        const int now = elapsed_ms();
        step_to(now); // the shot starts from the present state of play
        hit(mouse_up, mouse_down);
        mouse_cur = mouse_down;
        glutPostRedisplay(); // the shot's first frame, which also clears the line, at once
        if (moving() && !ticking) {
            ticking = true;
            pacer.start(now, frame_period_ms(window_refresh_hz()));
            glutTimerFunc(pacer.next_delay(now), tick, 0);
        }
    }
}

void keyboard(unsigned char key, int, int)
{
    if (key == 'q')
        std::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    // Mesa's llvmpipe starts a rasterizer thread a core; for a window this
    // small their waking and parking cost more than the drawing itself, so
    // it draws on this thread, unless the user says otherwise.
    setenv("LP_NUM_THREADS", "0", 0);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(500, 500);
    glutInitWindowPosition(0, 0);
    glutCreateWindow("Rollanza");

    const handlers& h = modes[parse_mode(argc > 1 ? argv[1] : nullptr)];
    glutDisplayFunc(h.display);
    glutKeyboardFunc(keyboard);
    glutMouseFunc(mouse);
    glutMotionFunc(h.motion);
    glutReshapeFunc(reshape);

    init();
    glutMainLoop();
    return 0;
}
