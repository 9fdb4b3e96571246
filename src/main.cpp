// The window and its input callbacks. Each converts what the toolkit hands
// it into table terms and calls into the table; drawing is in display.cpp.

#include "command_line.h"
#include "display.h"
#include "glx_probe.h"
#include "pace.h"
#include "refresh.h"
#include "x_trap.h"
#include "table.h"

#include <GL/freeglut.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// The program's one clock, read once as each event or tick begins: what
// it presents is timed by that reading too.
int elapsed_ms()
{
    const int now = glutGet(GLUT_ELAPSED_TIME);
    event_time(now);
    return now;
}

const handlers* mode = &modes[0];

// One timer chain, set only while something moves, draws the rolling balls
// and the dragged line once a screen refresh. Without vertical sync nothing
// else would slow them down, and a picture more than the screen shows is
// work for nothing.
frame_clock schedule;
int pointer_x = 0, pointer_y = 0; // the last motion, waiting for its refresh

void tick(int);
void arm(const draw_plan& p);

// The timer chain at the rate of the monitor the window is on as each
// event or tick begins, as far as the server has told, never asking.
frame_clock& paced()
{
    schedule.period(monitor_period_ms());
    return schedule;
}

void carry_out(const draw_plan& p)
{
    bool drawn = false; // the frame is done at once: its boxes sent, or none due
    if (p.frame)
        drawn = frame_due();
    if (p.line) {
        // Mode 1's line is part of the frame; the others go over it.
        if (!p.frame || drawn || mode->pace == line_pace::in_frame)
            mode->motion(pointer_x, pointer_y);
        else
            defer_line();
    }
    arm(p);
}

// The plan's timer; or, where it sets none and the last frame's answer is
// still to come, one that looks for it.
void arm(const draw_plan& p)
{
    const draw_plan w = p.arm || !awaits_answer() ? p : paced().watch(elapsed_ms());
    if (w.arm)
        glutTimerFunc(w.delay, tick, 0);
}

void tick(int)
{
    const int now = elapsed_ms();
    const bool rolled = moving();
    const bool rolling = step_to(now);
    carry_out(paced().tick(now, rolled, rolling, may_present()));
}

void display()
{
    const int now = elapsed_ms();
    // While the frames in flight fill the window, the one asked for waits.
    if (!may_present()) {
        whole_held();
        carry_out(paced().held(now));
        return;
    }
    mode->display();
    if (take_deferred_line())
        mode->motion(pointer_x, pointer_y);
    arm({});
}

void motion(int x, int y)
{
    const int now = elapsed_ms();
    if (mode->pace == line_pace::each_event) {
        mode->motion(x, y);
        arm({});
        return;
    }
    pointer_x = x;
    pointer_y = y;
    carry_out(paced().motion(now, may_present()));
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
        shot_taken();
        carry_out(paced().shot(now, moving(), may_present()));
    }
}

void keyboard(unsigned char key, int, int)
{
    if (key == 'q')
        quit();
}

const char* shown_display = nullptr;
bool indirect = false;

std::string toolkit_text(const char* fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    return text;
}

// The toolkit cannot go on after an error. Its exit handler would close the
// display and so bring up X errors still on their way, each a dump of its
// own, under the one line that says what happened.
[[noreturn]] void toolkit_error(const char* fmt, va_list ap)
{
    std::fprintf(stderr, "%s\n", toolkit_error_line(toolkit_text(fmt, ap), shown_display, indirect).c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

void toolkit_warning(const char* fmt, va_list ap) { std::fprintf(stderr, "rollanza: %s\n", toolkit_text(fmt, ap).c_str()); }

} // namespace

int main(int argc, char** argv)
{
    switch (early_request(argc, argv)) {
    case request::help:
        std::fputs(usage_text(), stdout);
        return 0;
    case request::version:
        std::puts("rollanza " ROLLANZA_VERSION);
        return 0;
    case request::play:
        break;
    }
    // The toolkit opens the display itself and says what went wrong through
    // these; a connection of the program's own, opened to check first, would
    // leave a server whose only client it was to reset under the toolkit.
    shown_display = display_name(argc, argv, std::getenv("DISPLAY"));
    indirect = asks_indirect(argc, argv);
    glutInitErrorFunc(toolkit_error);
    glutInitWarningFunc(toolkit_warning);
    // Mesa's llvmpipe starts a rasterizer thread a core; for a window this
    // small their waking and parking cost more than the drawing itself, so
    // it draws on this thread, unless the user says otherwise.
    setenv("LP_NUM_THREADS", "0", 0);
    // Set before glutInit, these are defaults that -geometry overrides.
    glutInitWindowSize(500, 500);
    glutInitWindowPosition(0, 0);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    {
        // A server whose GLX cannot serve the context refuses it here.
        const glx_version glx = server_glx();
        const std::string refused = refused_context_line(shown_display, glx.major, glx.minor);
        const start_trap t(refused.c_str());
        glutCreateWindow("Rollanza");
    }
    watch_display();
    // The monitors are read here, once: the questions wait for the server,
    // and after the start nothing may, or a link that stalls would keep q
    // from being read. After that their notices keep the rate.
    follow_monitors();

    mode = &modes[parse_mode(argc > 1 ? argv[1] : nullptr)];
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    glutReshapeFunc(reshape);
    // The toolkit looks for a 3D mouse's daemon the first time it is asked
    // for one, with questions that wait for the server, and else at the
    // first client message, such as a window manager's close: asked here,
    // the close later waits for nothing. The program takes no such input.
    glutSpaceballMotionFunc(nullptr);

    init();
    choose_presentation(mode->boxes);
    glutMainLoop();
    return 0;
}
