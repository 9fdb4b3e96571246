#ifndef ROLLANZA_TABLE_VIEW_H
#define ROLLANZA_TABLE_VIEW_H

// Between table units and a window's pixels, the one place the two meet.
// No GL: the projection that GL draws the table with says the same.

#include "geom2.h"

// The table spans this many units either side of its middle, both ways.
constexpr float table_half = 100.f;

// The table's square stretched over a window width by height pixels, so a
// window that is not square stretches a disc into an ellipse. Window pixels
// count as GL counts them, from the bottom-left corner, y up, the table's
// -table_half at 0 and its table_half at the width or the height; the
// toolkit counts y down from the top.
class table_view {
public:
    table_view(int width, int height)
        : _w(width), _h(height), _sx(static_cast<float>(width) / (2.f * table_half)),
          _sy(static_cast<float>(height) / (2.f * table_half))
    {
    }

    int width() const { return _w; }
    int height() const { return _h; }

    // Table units to window pixels: a place, and a length along each axis.
    float window_x(float x) const { return (x + table_half) * _sx; }
    float window_y(float y) const { return (y + table_half) * _sy; }
    point2 to_window(const point2& p) const { return point2(window_x(p.x()), window_y(p.y())); }
    float window_dx(float dx) const { return dx * _sx; }
    float window_dy(float dy) const { return dy * _sy; }

    // Window pixels to table units.
    point2 to_table(const point2& p) const
    {
        return point2(p.x() / static_cast<float>(_w) * (2.f * table_half) - table_half,
                      p.y() / static_cast<float>(_h) * (2.f * table_half) - table_half);
    }

    // A toolkit pixel, y counted down from the top, in window pixels: its
    // corner nearest the window's top-left, where the toolkit's 0, 0 is the
    // window's top-left corner.
    point2 from_toolkit(int x, int y) const { return point2(static_cast<float>(x), static_cast<float>(_h - y)); }

private:
    const int _w, _h;
    const float _sx, _sy; // pixels a table unit, across and up
};

#endif
