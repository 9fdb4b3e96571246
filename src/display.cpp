// Everything drawn: the balls, the default exclusive-or aiming line, and the
// six demonstration modes, other ways of drawing that line to compare.

#include "display.h"
#include "damage.h"
#include "frame_state.h"
#include "present.h"
#include "shapes.h"
#include "table.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

// What the window shows and what its buffers hold, and how it gets there.
frame_state frames;
presenter present;

void white() { glColor3f(1.f, 1.f, 1.f); }

void the_line() { DrawLine(win2obj(mouse_down), win2obj(mouse_cur)); }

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

// What the server refused makes the screen's picture unknown.
void note_refusals()
{
    if (present.take_refusal())
        frames.refused();
}

// Paints the current draw buffer with what the screen shows.
void paint_screen_picture()
{
    glClear(GL_COLOR_BUFFER_BIT);
    DrawBalls();
    if (frames.line_on_screen())
        xor_line();
}

// Whatever leaves a whole frame due asks the toolkit for it.
void settle_refusals()
{
    note_refusals();
    if (frames.whole_due())
        glutPostRedisplay();
}

// After anything presented or drawn into the front buffer.
void settle()
{
    present.ask();
    settle_refusals();
}

// Whole frames and boxes cut discs alike, as the renderer fills them best.
disc_cut cut() { return present.exact_edges() ? disc_cut::caps : disc_cut::levels; }

pixel_box disc_box(const Ball& b) { return disc_pixels(b.pos(), b.radius(), window_width, window_height); }

// The balls whose pixels meet the box, in the order DrawBalls draws them,
// each only as the box's rows need it, so the box holds the whole frame's
// picture for less.
void draw_balls_in(const pixel_box& box)
{
    const auto each = [&](const Ball& b) {
        if (meets(disc_box(b), box))
            disc_rows(b, box.y0, box.y1, window_view(), cut());
    };
    for (const Ball& b : balls)
        each(b);
    each(ball);
    each(ball2);
}

void swap()
{
    // Over the connection a whole frame goes out as its rectangles of one
    // colour: a swap would send every pixel. The back buffer keeps it.
    if (present.fills()) {
        const pixel_box whole{0, 0, window_width, window_height};
        present.send(&whole, 1);
        frames.whole_sent(ball.pos(), ball2.pos());
        settle();
        return;
    }
    // The first swap shows what a swap keeps, read at the table's corner
    // and the cue ball's middle.
    const point2 cue = window_view().to_window(ball.pos());
    const swap_kept kept = present.swap(!frames.swap_known(), static_cast<int>(cue.x()), static_cast<int>(cue.y()));
    if (kept.known)
        frames.learn_swap(kept.front, kept.back);
    frames.swapped(ball.pos(), ball2.pos());
    settle();
}

// The table's own rectangle, inside glBegin, for the scissor to cut: softpipe
// clears a scissored box through its whole fragment pipeline, at three
// times the cost a pixel of a filled polygon's.
void table_rectangle()
{
    fill(table_colour);
    const float t = table_half;
    const float table[4][2] = {{-t, -t}, {t, -t}, {t, t}, {-t, t}};
    for (const int corner : {0, 1, 2, 0, 2, 3})
        glVertex2fv(table[corner]);
}

// What lay under a ball's old place, in its box, inside glBegin: the table,
// and whatever is drawn over it next. Where the back buffer holds the
// screen's picture and no line crosses it, the table's colour over the old
// disc, drawn as it was, is enough; else over the whole box.
void uncover(const point2& was, const pixel_box& box)
{
    if (frames.uncover_disc())
        return disc_rows(Ball(was, table_colour), box.y0, box.y1, window_view(), cut());
    table_rectangle();
}

const int max_boxes = 128; // a ball's

// The boxes along a line the shot left on the screen, painted again as a
// whole frame paints them, without it: the table, then every ball that
// meets each box, in DrawBalls' order. Written to out, at most max;
// returns how many.
int paint_out_line(pixel_box* out, int max)
{
    const int n = line_boxes(frames.line_a(), frames.line_b(), window_width, window_height, out, max);
    for (const pixel_box* b = out; b < out + n; ++b) {
        present.scissor(*b);
        glBegin(GL_TRIANGLES);
        table_rectangle();
        draw_balls_in(*b);
        glEnd();
    }
    return n;
}

// Where each moving ball was drawn and where it is now differ, as boxes:
// each painted over and drawn again with what touches it, and sent to the
// window; the back buffer is not swapped, so outside the boxes the screen
// keeps its picture. Inside a box every pixel is drawn by what draws it in
// a whole frame, and outside them no disc lit or left a pixel. Where the
// back buffer holds the screen's picture, it holds the new one once the
// painted boxes are drawn, so the boxes sent need only hold the same
// pixels: each set is cut as pays for a draw or for a send. The shot's
// frame first paints out the line it leaves: painted whole, its boxes
// hold the new picture, which the balls' boxes then leave as it is.
void draw_boxes()
{
    const point2 was[] = {frames.drawn_cue(), frames.drawn_red()};
    const Ball* const now[] = {&ball, &ball2};
    const int max_line = 16;
    pixel_box boxes[2 * max_boxes + max_line], painted[max_boxes];
    int n = 0;
    glEnable(GL_SCISSOR_TEST);
    if (frames.stray_line())
        n = paint_out_line(boxes, max_line);
    for (int i = 0; i < 2; ++i) {
        const int k = moved_boxes(was[i], now[i]->pos(), now[i]->radius(), window_width, window_height,
                                  present.drawn_box_cost(), painted, max_boxes);
        for (const pixel_box* b = painted; b < painted + k; ++b) {
            present.scissor(*b);
            // One draw a box: the colours change between its triangles.
            glBegin(GL_TRIANGLES);
            uncover(was[i], *b);
            draw_balls_in(*b);
            glEnd();
            if (frames.line_on_screen())
                xor_line();
        }
        if (present.fills()) {
            // Filled, a box costs its edges: bands would only add edges.
            const pixel_box moved = moved_pixels(was[i], now[i]->pos(), now[i]->radius(), window_width, window_height);
            if (!moved.empty())
                boxes[n++] = moved;
        } else if (frames.uncover_disc()) {
            // Where every pixel crosses the connection, bands pay however
            // far the ball moved.
            const auto cut = present.crosses_connection() ? moved_boxes : sent_boxes;
            n += cut(was[i], now[i]->pos(), now[i]->radius(), window_width, window_height, present.sent_box_cost(),
                     boxes + n, max_boxes);
        } else {
            std::copy(painted, painted + k, boxes + n);
            n += k;
        }
    }
    glDisable(GL_SCISSOR_TEST);
    present.send(boxes, n);
    frames.boxes_presented(ball.pos(), ball2.pos());
    settle();
}

// The table over the whole window; upside down where the buffer drawn
// into keeps the window's rows top first.
void project(bool upside_down)
{
    const float t = table_half;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-t, t, upside_down ? t : -t, upside_down ? -t : t);
    glMatrixMode(GL_MODELVIEW);
}
} // namespace

void init()
{
    const float* const t = table_colour.get();
    glClearColor(t[0], t[1], t[2], t[3]);
    // Each shape has one colour. Smooth, llvmpipe's interpolation across
    // the table's rectangle, which boxes are painted with, takes green's 0.7
    // (178.5 of 255) to 179, where the whole frame's clear gives 178.
    glShadeModel(GL_FLAT);
    project(false);
    make_static_balls();
}

void choose_presentation(bool default_mode)
{
    present = presenter::for_current_context(window_width, window_height);
    frames = frame_state(present.sends_boxes(), default_mode, default_mode);
    project(present.rows_top_first());
    // Closed by the window manager, the window ends the program as q does:
    // the toolkit would go on to close the display, which waits for the
    // server, and over a link that has stalled never returns.
    glutCloseFunc(quit);
}

void reshape(int w, int h)
{
    window_width = std::max(w, 1);
    window_height = std::max(h, 1);
    glViewport(0, 0, window_width, window_height);
    present.reshape(window_width, window_height);
    frames.reshaped();
}

void Display()
{
    glClear(GL_COLOR_BUFFER_BIT);
    DrawBalls();
    // The default mode's line stands through a whole frame: left out, the
    // next motion's exclusive-or would draw it back.
    if (frames.whole_carries_line()) {
        xor_line();
        frames.line_drawn(win2obj(mouse_down), win2obj(mouse_cur));
    }
    glFlush();
    swap();
}

void shot_taken() { frames.shot(); }

bool may_present()
{
    const bool waited = present.awaits_answer();
    const bool open = present.may_send();
    // The answer follows any refusal of what it answers: a last frame or
    // line refused is mended now, with no other event to notice it.
    if (waited && open)
        settle_refusals();
    return open;
}

bool awaits_answer() { return present.awaits_answer(); }

void event_time(int ms) { present.event_time(ms); }

void whole_held() { frames.held_whole(); }

void quit()
{
    // The toolkit's exit handler closes the display, which waits for the
    // server: over a link that has stalled it would never return. The
    // server frees what the program held there with the connection.
    std::fflush(nullptr);
    std::_Exit(0);
}

bool frame_due()
{
    note_refusals();
    switch (frames.rolling_frame(ball.pos(), ball2.pos())) {
    case frame_kind::nothing:
        return true;
    case frame_kind::boxes:
        draw_boxes();
        return true;
    case frame_kind::whole:
        break;
    }
    glutPostRedisplay();
    return false;
}

void defer_line() { frames.defer_line(); }
bool take_deferred_line() { return frames.take_deferred_line(); }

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

// How a rubber band is drawn: whether the previous line is drawn again to
// remove it, whether by exclusive-or, and how it finishes, which decides
// when the screen shows it.
enum class finish { none, flush_then_copy, copy_then_flush };
struct stroke {
    bool erase_previous, exclusive_or;
    finish how;
};

// The previous line, if the stroke removes it, and the new one, in the
// current draw buffer.
void draw_stroke(int x, int y, const stroke& s)
{
    if (s.exclusive_or)
        glLogicOp(GL_XOR);
    white();
    if (s.erase_previous)
        the_line();
    mouse_cur = mouse_point(x, y);
    the_line();
    if (s.how == finish::flush_then_copy)
        glFlush();
    if (s.exclusive_or)
        glLogicOp(GL_COPY);
    if (s.how == finish::copy_then_flush)
        glFlush();
}

// Where changes go out as boxes, the line goes into the back buffer, which
// holds the screen's picture, and out as the boxes along the lines it drew:
// the same pixels as in the front buffer, without reading the window back.
// A stroke that never flushes sends nothing: the next frame replaces it.
void stroke_into_back(int x, int y, const stroke& s)
{
    if (!down)
        return;
    if (frames.back_stale()) {
        paint_screen_picture();
        frames.back_painted();
    }
    const point2 from = win2obj(mouse_down), was = win2obj(mouse_cur);
    if (s.exclusive_or)
        glEnable(GL_COLOR_LOGIC_OP);
    draw_stroke(x, y, s);
    // Even as GL_COPY, a logic operation makes the software renderers read
    // every pixel they draw.
    glDisable(GL_COLOR_LOGIC_OP);
    if (s.erase_previous)
        frames.line_drawn(from, win2obj(mouse_cur));
    if (s.how == finish::none)
        return;
    pixel_box boxes[32];
    int n = s.erase_previous ? line_boxes(from, was, window_width, window_height, boxes, 16) : 0;
    n += line_boxes(from, win2obj(mouse_cur), window_width, window_height, boxes + n, 16);
    present.send(boxes, n);
    settle();
}

// Into the front buffer, holding what the screen shows: a renderer that did
// not carry the last frame there gets it painted first.
void stroke_into_front(int x, int y, const stroke& s)
{
    {
        const presenter::front_drawing front;
        if (frames.front_stale()) {
            paint_screen_picture();
            frames.front_painted();
        }
        if (s.exclusive_or)
            glEnable(GL_COLOR_LOGIC_OP);
        if (down) {
            draw_stroke(x, y, s);
            if (s.erase_previous)
                frames.line_drawn(win2obj(mouse_down), win2obj(mouse_cur));
        }
        glDisable(GL_COLOR_LOGIC_OP);
    }
    settle();
}

void rubber_band(int x, int y, const stroke& s)
{
    switch (frames.line()) {
    case line_target::none:
        follow(x, y);
        if (down)
            frames.line_left_to_whole(win2obj(mouse_down), win2obj(mouse_cur));
        return;
    case line_target::back:
        return stroke_into_back(x, y, s);
    case line_target::front:
        return stroke_into_front(x, y, s);
    }
}

// Modes 3 and 4 remove nothing, a fan of lines; mode 4's even overlaps
// cancel. Modes 5 and 6 remove the previous line by exclusive-or, mode 5
// without a flush, so the line may reach the screen late; mode 6 is the
// default mode's rubber band, flushing before GL_COPY is restored.
void MouseMotion3(int x, int y) { rubber_band(x, y, {false, false, finish::flush_then_copy}); }
void MouseMotion4(int x, int y) { rubber_band(x, y, {false, true, finish::flush_then_copy}); }
void MouseMotion5(int x, int y) { rubber_band(x, y, {true, true, finish::none}); }
void MouseMotion6(int x, int y) { rubber_band(x, y, {true, true, finish::flush_then_copy}); }
} // namespace

// The aiming line follows the pointer without redrawing the scene.
void MouseMotion(int x, int y) { rubber_band(x, y, {true, true, finish::copy_then_flush}); }

// Modes 2 to 6 paint the default picture; only their motion differs.
// Only the default mode draws frames as boxes: the numbered modes show what
// whole frames do to a line in the front buffer.
const handlers modes[7] = {
    {Display, MouseMotion, line_pace::after_frame, true},   {Display1, MouseMotion1, line_pace::in_frame, false},
    {Display, MouseMotion2, line_pace::after_frame, false}, {Display, MouseMotion3, line_pace::each_event, false},
    {Display, MouseMotion4, line_pace::each_event, false},  {Display, MouseMotion5, line_pace::after_frame, false},
    {Display, MouseMotion6, line_pace::after_frame, false},
};


// The disc the outline bounds, as the frames draw it.
void Ball::draw() const
{
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_TRIANGLES);
    disc(*this, cut());
    glEnd();
}

// The static balls, then the cue ball, then the red ball on top, in one
// draw that gives each disc its colour between its triangles, as the boxes
// do: a renderer that compiles its vertex code for each kind of draw then
// compiles it once, for the first frame, not again for the first boxes.
void DrawBalls()
{
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_TRIANGLES);
    for (const Ball& b : balls)
        disc(b, cut());
    disc(ball, cut());
    disc(ball2, cut());
    glEnd();
}
