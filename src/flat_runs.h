#ifndef ROLLANZA_FLAT_RUNS_H
#define ROLLANZA_FLAT_RUNS_H

// A picture of flat colours as rectangles of one colour, for a server
// across a network, where every byte crosses the link: the runs of one
// colour along each row, merged down the rows where they repeat, cost a
// frame its edges rather than its area. Rows whose runs are so short that
// their rectangles cost more than their pixels go as an image. No GL, no X.

#include <algorithm>
#include <cstdint>
#include <vector>

class flat_runs {
public:
    // What each part costs on the wire, in bytes, as X encodes it: a colour
    // is a ChangeGC of the foreground and the PolyFillRectangle it heads;
    // a rectangle is four 16-bit fields; an image a PutImage's header and
    // four bytes a pixel.
    static constexpr long colour_bytes = 16 + 12, rect_bytes = 8, image_header_bytes = 24, pixel_bytes = 4;
    static long image_bytes(long w, long h) { return image_header_bytes + pixel_bytes * w * h; }

    // Pixels x <= p < x + w, rows y <= r < y + h, counted from the top of
    // the picture, all of the colour pixel.
    struct rect {
        int x, y, w, h;
        std::uint32_t pixel;
    };
    // Rows y0 <= r < y1, whole, sent as an image.
    struct rows {
        int y0, y1;
    };

    // Cuts a picture w by h pixels, rows top down, stride pixels apart.
    // Pixels are compared, and colours given, only in the bits of planes:
    // what the window keeps of a pixel.
    void cut(const std::uint32_t* pixels, int w, int h, int stride, std::uint32_t planes)
    {
        _rects.clear();
        _images.clear();
        if (w <= 0 || h <= 0)
            return;
        _w = w;
        // Each rectangle's bytes, shared among its rows, against a row's
        // pixels: a row whose share costs more goes as pixels.
        merge(pixels, 0, h, stride, planes);
        _share.assign(static_cast<std::size_t>(h) + 1, 0.0);
        for (const rect& r : _rects) {
            const double each = static_cast<double>(rect_bytes) / r.h;
            _share[static_cast<std::size_t>(r.y)] += each;
            _share[static_cast<std::size_t>(r.y + r.h)] -= each;
        }
        double share = 0;
        const double row_pixels = static_cast<double>(pixel_bytes) * w;
        for (int y = 0; y < h; ++y) {
            share += _share[static_cast<std::size_t>(y)];
            if (share > row_pixels) {
                if (!_images.empty() && _images.back().y1 == y)
                    _images.back().y1 = y + 1;
                else
                    _images.push_back({y, y + 1});
            }
        }
        if (!_images.empty()) {
            // The rectangles again, broken where the images are.
            _rects.clear();
            int from = 0;
            for (const rows& i : _images) {
                merge(pixels, from, i.y0, stride, planes);
                from = i.y1;
            }
            merge(pixels, from, h, stride, planes);
        }
        std::sort(_rects.begin(), _rects.end(), [](const rect& a, const rect& b) { return a.pixel < b.pixel; });
        if (bytes() > image_bytes(w, h)) {
            _rects.clear();
            _images.assign(1, rows{0, h});
        }
    }

    // The rectangles, those of one colour together.
    const std::vector<rect>& rects() const { return _rects; }
    // The stretches of rows sent as images, top down.
    const std::vector<rows>& images() const { return _images; }

    // What the cut costs on the wire.
    long bytes() const
    {
        long n = 0;
        for (std::size_t i = 0; i < _rects.size(); ++i)
            n += rect_bytes + (i == 0 || _rects[i].pixel != _rects[i - 1].pixel ? colour_bytes : 0);
        for (const rows& i : _images)
            n += image_bytes(_w, i.y1 - i.y0);
        return n;
    }

private:
    struct run {
        int x0, x1;
        std::uint32_t pixel;
        int y0; // the row its rectangle starts on
    };

    // Rows y0 <= y < y1 as rectangles: a run continues the rectangle above
    // it where that ends the row above at the same columns in the same
    // colour; any other rectangle ends there.
    void merge(const std::uint32_t* pixels, int y0, int y1, int stride, std::uint32_t planes)
    {
        _open.clear();
        for (int y = y0; y < y1; ++y) {
            const std::uint32_t* const row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
            _next.clear();
            std::size_t o = 0;
            for (int x = 0; x < _w;) {
                const std::uint32_t c = row[x] & planes;
                int e = x + 1;
                while (e < _w && (row[e] & planes) == c)
                    ++e;
                // The open rectangles that start left of this run, or at it
                // but not as it, end on the row above.
                while (o < _open.size() && _open[o].x0 < x)
                    close(_open[o++], y);
                if (o < _open.size() && _open[o].x0 == x) {
                    const run& a = _open[o++];
                    if (a.x1 == e && a.pixel == c) {
                        _next.push_back(a);
                        x = e;
                        continue;
                    }
                    close(a, y);
                }
                _next.push_back({x, e, c, y});
                x = e;
            }
            while (o < _open.size())
                close(_open[o++], y);
            _open.swap(_next);
        }
        for (const run& a : _open)
            close(a, y1);
        _open.clear();
    }
    void close(const run& a, int y) { _rects.push_back({a.x0, a.y0, a.x1 - a.x0, y - a.y0, a.pixel}); }

    int _w = 0;
    std::vector<rect> _rects;
    std::vector<rows> _images;
    std::vector<run> _open, _next;
    std::vector<double> _share;
};

#endif
