// Everything drawn: the balls, the default exclusive-or aiming line, and the
// six demonstration modes, other ways of drawing that line to compare.

#include "display.h"
#include "present.h"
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
const color table_colour(0.f, 0.7f, 0.f);

void white() { glColor3f(1.f, 1.f, 1.f); }
void the_line() { DrawLine(win2obj(mouse_down), win2obj(mouse_cur)); }

// Some renderers (Mesa's llvmpipe among them) do not carry a swapped frame
// into the front buffer, so drawing there would start from an older picture,
// or a black one. The first swap tells which kind this is; on those the
// frame is painted into the front buffer again before anything is drawn
// there, at most once a swap. A frame presented as boxes is never in the
// front buffer either.
bool front_stale = false;

// Mesa's software renderers pick up a new window size at a swap, so the
// first frame after a resize is drawn at the old size; one more follows it.
bool redraw_after_swap = false;

// Until the first frame, and from a resize until the frame after the one
// drawn at the old size, only a whole frame shows the right picture.
bool whole_due = true;

// Frames presented as boxes keep the default line on the screen: it is
// drawn into each box again, and into the front buffer when that is
// painted again, so that the next motion's exclusive-or finds it there.
// A swapped frame has no line.
bool line_on_screen = false;

// Where the cue ball and the red ball were last drawn for the screen.
point2 drawn_cue, drawn_red;

// The default line, by exclusive-or into the current draw buffer.
void xor_line()
{
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(GL_XOR);
    white();
    the_line();
    glLogicOp(GL_COPY);
    glDisable(GL_COLOR_LOGIC_OP);
}

// Whether a swap leaves the back buffer as it was: then, outside the boxes
// a frame draws again, it holds what the screen shows.
bool keeps_back = false;

// A pixel of the back buffer, and of the front, in window coordinates.
struct rgb8 {
    GLubyte c[4] = {};
    bool operator==(const rgb8& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};
rgb8 pixel(GLenum buffer, int x, int y)
{
    rgb8 p;
    glReadBuffer(buffer);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.c);
    glReadBuffer(GL_BACK);
    return p;
}

void swap()
{
    static bool known = false; // what the swap keeps is learnt at the first
    // The table's corner, and the middle of the cue ball: the back buffer
    // there is no longer white if the swap took it.
    const int cue_x = window_width / 4, cue_y = window_height / 4;
    rgb8 corner, cue;
    if (!known) {
        corner = pixel(GL_BACK, 0, 0);
        cue = pixel(GL_BACK, cue_x, cue_y);
    }
    glutSwapBuffers();
    static bool keeps_front = false;
    if (!known) {
        known = true;
        keeps_front = pixel(GL_FRONT, 0, 0) == corner;
        keeps_back = pixel(GL_BACK, cue_x, cue_y) == cue;
    }
    front_stale = !keeps_front;
    line_on_screen = false;
    whole_due = redraw_after_swap;
    if (redraw_after_swap) {
        redraw_after_swap = false;
        glutPostRedisplay();
    }
}

// Makes the front buffer the draw buffer, holding what the screen shows.
// While the window's size changes, until the frame after the one drawn at
// the old size, it draws nothing there, and says so: Mesa's software
// renderers read the window into the front buffer at the size they took
// last, and a window grown since overruns it (Xlib's XGetSubImage crashes).
// The frames that follow have no line, as after any whole frame.
bool draw_front()
{
    if (whole_due || !window_is(window_width, window_height))
        return false;
    glDrawBuffer(GL_FRONT);
    if (front_stale) {
        glClear(GL_COLOR_BUFFER_BIT);
        DrawBalls();
        if (line_on_screen)
            xor_line();
        front_stale = false;
    }
    return true;
}
} // namespace

void init()
{
    const float* const t = table_colour.get();
    glClearColor(t[0], t[1], t[2], t[3]);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-100.0, 100.0, -100.0, 100.0);
    glMatrixMode(GL_MODELVIEW);
    make_static_balls();
    choose_presentation();
}

void reshape(int w, int h)
{
    window_width = std::max(w, 1);
    window_height = std::max(h, 1);
    glViewport(0, 0, window_width, window_height);
    redraw_after_swap = true;
    whole_due = true;
}

void Display()
{
    glClear(GL_COLOR_BUFFER_BIT);
    DrawBalls();
    glFlush();
    swap();
}

namespace {
// What lay under a ball's old place, in its box: the table, and whatever is
// drawn over it next. Where the back buffer holds the screen's picture, the
// table's colour over the old disc is enough; else over the whole box.
// Softpipe clears a scissored box through its whole fragment pipeline, at
// three times the cost a pixel of a filled polygon's, so the table's own
// rectangle, cut to the box by the scissor, paints it instead.
void uncover(const point2& was)
{
    if (keeps_back && !line_on_screen) {
        Ball(was, table_colour).draw();
        return;
    }
    glColor4fv(table_colour.get());
    glRectf(-100.f, -100.f, 100.f, 100.f);
}
} // namespace

// Each moving ball's box, from where it was drawn to where it is, cleared
// and drawn again with everything in it, and copied to the window; the back
// buffer is not swapped, so outside the boxes the screen keeps its picture.
bool DrawMoves()
{
    if (whole_due || !presents_boxes())
        return false;
    const point2 was[] = {drawn_cue, drawn_red};
    const pixel_box boxes[] = {moved_pixels(was[0], ball.pos(), ball.radius(), window_width, window_height),
                               moved_pixels(was[1], ball2.pos(), ball2.radius(), window_width, window_height)};
    if (boxes[0].empty() && boxes[1].empty())
        return true; // the step that found them at rest moved nothing
    glEnable(GL_SCISSOR_TEST);
    for (int i = 0; i < 2; ++i) {
        const pixel_box& b = boxes[i];
        if (b.empty())
            continue;
        glScissor(b.x0, b.y0, b.width(), b.height());
        uncover(was[i]);
        DrawBalls();
        if (line_on_screen)
            xor_line();
        front_stale = true;
    }
    glDisable(GL_SCISSOR_TEST);
    return present_boxes(boxes, 2, window_width, window_height);
}

namespace {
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

// Where nothing can be drawn, the line's end still follows the pointer.
void follow(int x, int y)
{
    if (down)
        mouse_cur = mouse_point(x, y);
}

// Into the front buffer, removing nothing: a fan of lines.
void MouseMotion3(int x, int y)
{
    if (!draw_front())
        return follow(x, y);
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
    if (!draw_front())
        return follow(x, y);
    glEnable(GL_COLOR_LOGIC_OP);
    if (down) {
        mouse_cur = mouse_point(x, y);
        glLogicOp(GL_XOR);
        white();
        the_line();
        glFlush();
        glLogicOp(GL_COPY);
    }
    glDrawBuffer(GL_BACK);
    glDisable(GL_COLOR_LOGIC_OP);
}

enum class finish { none, flush_then_copy, copy_then_flush };

// Exclusive-or into the front buffer: the previous line drawn again removes
// it, then the new one. How it finishes decides when the screen shows it.
void xor_rubber_band(int x, int y, finish how)
{
    if (!draw_front())
        return follow(x, y);
    glEnable(GL_COLOR_LOGIC_OP);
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
        line_on_screen = true;
    }
    glDrawBuffer(GL_BACK);
    // Even as GL_COPY, a logic operation makes the software renderers read
    // every pixel they draw.
    glDisable(GL_COLOR_LOGIC_OP);
}

// Without a flush the line may reach the screen late.
void MouseMotion5(int x, int y) { xor_rubber_band(x, y, finish::none); }
// The default technique, flushing before GL_COPY is restored.
void MouseMotion6(int x, int y) { xor_rubber_band(x, y, finish::flush_then_copy); }
} // namespace

// The aiming line follows the pointer without redrawing the scene.
void MouseMotion(int x, int y) { xor_rubber_band(x, y, finish::copy_then_flush); }

// Modes 2 to 6 paint the default picture; only their motion differs.
// Only the default mode draws frames as boxes: the numbered modes show what
// whole frames do to a line in the front buffer.
const handlers modes[7] = {
    {Display, MouseMotion, line_pace::after_frame, DrawMoves}, {Display1, MouseMotion1, line_pace::in_frame, nullptr},
    {Display, MouseMotion2, line_pace::after_frame, nullptr},  {Display, MouseMotion3, line_pace::each_event, nullptr},
    {Display, MouseMotion4, line_pace::each_event, nullptr},   {Display, MouseMotion5, line_pace::after_frame, nullptr},
    {Display, MouseMotion6, line_pace::after_frame, nullptr},
};

namespace {
// The outline's vertices a to b, cut off by the chord from a to b, as
// triangles: the middle one, then the two smaller caps beside it.
void cap(const float (*v)[2], int a, int b)
{
    if (b - a < 2)
        return;
    const int m = (a + b) / 2;
    glVertex2fv(v[a]);
    glVertex2fv(v[m]);
    glVertex2fv(v[b]);
    cap(v, a, m);
    cap(v, m, b);
}
} // namespace

// The disc the outline bounds. A polygon is drawn as a fan of slivers that
// each reach across the disc, and a software renderer pays for the area
// around each sliver as well as for its pixels. Cut instead into a few large
// triangles and ever smaller ones at the rim, the same outline lights the
// same pixels, as any cut of a convex outline does, for a fraction of it.
void Ball::draw() const
{
    float v[80][2];
    int n = 0;
    outline([&](float x, float y) {
        if (n < 80) {
            v[n][0] = x;
            v[n][1] = y;
            ++n;
        }
    });
    glColor4fv(fill().get());
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_TRIANGLES);
    const int third = n / 3, two_thirds = 2 * n / 3, last = n - 1;
    for (const int corner : {0, third, two_thirds})
        glVertex2fv(v[corner]);
    for (const int corner : {0, two_thirds, last})
        glVertex2fv(v[corner]);
    cap(v, 0, third);
    cap(v, third, two_thirds);
    cap(v, two_thirds, last);
    glEnd();
}

// The static balls, then the cue ball, then the red ball on top.
void DrawBalls()
{
    for (const Ball& b : balls)
        b.draw();
    ball.draw();
    ball2.draw();
    drawn_cue = ball.pos();
    drawn_red = ball2.pos();
}
