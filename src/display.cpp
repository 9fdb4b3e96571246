// Everything drawn: the balls, the default exclusive-or aiming line, and the
// six demonstration modes, other ways of drawing that line to compare.

#include "display.h"
#include "table.h"

#include <GL/freeglut.h>

#include <algorithm>

void DrawLine(const point2& a, const point2& b)
{
    glLineWidth(2.f);
    glBegin(GL_LINES);
    glVertex2f(a.x(), a.y());
    glVertex2f(b.x(), b.y());
    glEnd();
}

namespace {
// Some renderers (Mesa's llvmpipe among them) do not carry a swapped frame
// into the front buffer, so drawing there would start from an older picture,
// or a black one. The first swap tells which kind this is; on those the
// frame is painted into the front buffer again before anything is drawn
// there, at most once a swap.
bool front_stale = false;

// Mesa's software renderers pick up a new window size at a swap, so the
// first frame after a resize is drawn at the old size; one more follows it.
bool redraw_after_swap = false;

void swap()
{
    static int keeps_front = -1; // not known before the first swap
    GLubyte back[4] = {}, front[4] = {};
    if (keeps_front < 0) {
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, back);
    }
    glutSwapBuffers();
    if (keeps_front < 0) {
        glReadBuffer(GL_FRONT);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, front);
        glReadBuffer(GL_BACK);
        keeps_front = back[0] == front[0] && back[1] == front[1] && back[2] == front[2];
    }
    front_stale = !keeps_front;
    if (redraw_after_swap) {
        redraw_after_swap = false;
        glutPostRedisplay();
    }
}

// Makes the front buffer the draw buffer, holding the frame last swapped.
void draw_front()
{
    glDrawBuffer(GL_FRONT);
    if (front_stale) {
        glClear(GL_COLOR_BUFFER_BIT);
        DrawBalls();
        front_stale = false;
    }
}
} // namespace

void init()
{
    glClearColor(0.f, 0.7f, 0.f, 1.f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-100.0, 100.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    make_static_balls();
}

void reshape(int w, int h)
{
    window_width = std::max(w, 1);
    window_height = std::max(h, 1);
    glViewport(0, 0, window_width, window_height);
    redraw_after_swap = true;
}

void Display()
{
    glClear(GL_COLOR_BUFFER_BIT);
    DrawBalls();
    glFlush();
    swap();
}

namespace {
void white() { glColor3f(1.f, 1.f, 1.f); }
void the_line() { DrawLine(win2obj(mouse_down), win2obj(mouse_cur)); }

// The line is part of every frame.
void Display1()
{
    glClear(GL_COLOR_BUFFER_BIT);
    DrawBalls();
    if (mouse_cur.x() != mouse_down.x() || mouse_cur.y() != mouse_down.y()) {
        white();
        the_line();
    }
    glFlush();
    swap();
}

void MouseMotion1(int x, int y)
{
    if (down)
        mouse_cur = mouse_point(x, y);
    glutPostRedisplay();
}

// Into the back buffer, which the next frame clears: never seen.
void MouseMotion2(int x, int y)
{
    if (!down)
        return;
    mouse_cur = mouse_point(x, y);
    white();
    the_line();
    glFlush();
}

// Into the front buffer, removing nothing: a fan of lines.
void MouseMotion3(int x, int y)
{
    draw_front();
    if (down) {
        mouse_cur = mouse_point(x, y);
        white();
        the_line();
        glFlush();
    }
    glDrawBuffer(GL_BACK);
}

// Exclusive-or, new line only: a fan where even overlaps cancel.
void MouseMotion4(int x, int y)
{
    glEnable(GL_COLOR_LOGIC_OP);
    draw_front();
    if (down) {
        mouse_cur = mouse_point(x, y);
        glLogicOp(GL_XOR);
        white();
        the_line();
        glFlush();
        glLogicOp(GL_COPY);
    }
    glDrawBuffer(GL_BACK);
}

enum class finish { none, flush_then_copy, copy_then_flush };

// Exclusive-or into the front buffer: the previous line drawn again removes
// it, then the new one. How it finishes decides when the screen shows it.
void xor_rubber_band(int x, int y, finish how)
{
    glEnable(GL_COLOR_LOGIC_OP);
    draw_front();
    if (down) {
        glLogicOp(GL_XOR);
        white();
        the_line();
        mouse_cur = mouse_point(x, y);
        the_line();
        if (how == finish::flush_then_copy)
            glFlush();
        glLogicOp(GL_COPY);
        if (how == finish::copy_then_flush)
            glFlush();
    }
    glDrawBuffer(GL_BACK);
}

// Without a flush the line may reach the screen late.
void MouseMotion5(int x, int y) { xor_rubber_band(x, y, finish::none); }
// The default technique, flushing before GL_COPY is restored.
void MouseMotion6(int x, int y) { xor_rubber_band(x, y, finish::flush_then_copy); }
} // namespace

// The aiming line follows the pointer without redrawing the scene.
void MouseMotion(int x, int y) { xor_rubber_band(x, y, finish::copy_then_flush); }

// Modes 2 to 6 paint the default picture; only their motion differs.
const handlers modes[7] = {
    {Display, MouseMotion, line_pace::after_frame},   {Display1, MouseMotion1, line_pace::in_frame},
    {Display, MouseMotion2, line_pace::after_frame},  {Display, MouseMotion3, line_pace::each_event},
    {Display, MouseMotion4, line_pace::each_event},   {Display, MouseMotion5, line_pace::after_frame},
    {Display, MouseMotion6, line_pace::after_frame},
};

void Ball::draw() const
{
    glColor4fv(fill().get());
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_POLYGON);
    outline([](float x, float y) { glVertex2f(x, y); });
    glEnd();
}

// The static balls, then the cue ball, then the red ball on top.
void DrawBalls()
{
    for (const Ball& b : balls)
        b.draw();
    ball.draw();
    ball2.draw();
}
