/*
 * Builds a complete animated PNG in memory, then writes it to disk in one go. save_apng first
 * walks the frames, using changed to merge equal neighbours and find the box that differs, then
 * turns each kept frame into a control chunk followed by its deflated rows from pixels. The kept
 * list points into the caller's frames, so no picture is copied.
 */
#include "animation.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace xh {
namespace {

using bytes = std::vector<std::uint8_t>;

void be32(bytes& b, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}
void be16(bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

// A chunk: length, type, data, and the CRC of type and data.
void chunk(bytes& out, const char* type, const bytes& data)
{
    be32(out, static_cast<std::uint32_t>(data.size()));
    // An offset, not a pointer, since the inserts below may move the buffer. It is taken after the
    // length, which the checksum must leave out.
    const std::size_t from = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + from, static_cast<uInt>(out.size() - from))));
}

struct box {
    int x0, y0, x1, y1; // x1, y1 past the end
    bool empty() const { return x0 >= x1; }
};

// Starts from an inside-out box, so equal pictures give an empty one; a single differing pixel at
// (7, 3) gives {7, 3, 8, 4}. Both pictures must have the same size, since b is read at a's
// coordinates.
box changed(const image& a, const image& b)
{
    box c{a.w, a.h, 0, 0};
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (a.at(x, y) != b.at(x, y)) {
                c.x0 = std::min(c.x0, x);
                c.y0 = std::min(c.y0, y);
                c.x1 = std::max(c.x1, x + 1);
                c.y1 = std::max(c.y1, y + 1);
            }
    return c;
}

// The box's rows, each after its filter byte (none), deflated.
bytes pixels(const image& img, const box& r)
{
    bytes raw;
    for (int y = r.y0; y < r.y1; ++y) {
        raw.push_back(0);
        const auto row = img.px.begin() + (static_cast<std::ptrdiff_t>(y) * img.w + r.x0) * 3;
        raw.insert(raw.end(), row, row + (r.x1 - r.x0) * 3);
    }
    // size goes in as the room for the worst case and comes back as the length used, to which
    // packed is then cut.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    bytes packed(size);
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    packed.resize(size);
    return packed;
}

} // namespace

bool save_apng(const std::vector<animation_frame>& frames, const std::string& path)
{
    if (frames.empty())
        return false;
    // A picture that did not change lengthens the frame before it.
    struct kept {
        const image* picture;
        box area;
        int ms;
    };
    std::vector<kept> shown;
    const image& first = frames.front().picture;
    shown.push_back({&first, box{0, 0, first.w, first.h}, frames.front().ms});
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // Compared with the last kept picture: A, A, B at 20, 20 and 30 ms become A for 40 ms and
        // B for 30.
        const box c = changed(*shown.back().picture, frames[i].picture);
        if (c.empty())
            shown.back().ms += frames[i].ms;
        else
            shown.push_back({&frames[i].picture, c, frames[i].ms});
    }

    bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    bytes ihdr;
    be32(ihdr, static_cast<std::uint32_t>(first.w));
    be32(ihdr, static_cast<std::uint32_t>(first.h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter choice, no interlace
    chunk(out, "IHDR", ihdr);
    bytes actl;
    be32(actl, static_cast<std::uint32_t>(shown.size()));
    be32(actl, 0); // loops forever
    chunk(out, "acTL", actl);
    // Control and fdAT chunks share one count without gaps: the first frame takes 0, its IDAT
    // none, the second frame 1 and 2.
    std::uint32_t sequence = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const kept& k = shown[i];
        bytes fctl;
        be32(fctl, sequence++);
        be32(fctl, static_cast<std::uint32_t>(k.area.x1 - k.area.x0));
        be32(fctl, static_cast<std::uint32_t>(k.area.y1 - k.area.y0));
        be32(fctl, static_cast<std::uint32_t>(k.area.x0));
        be32(fctl, static_cast<std::uint32_t>(k.area.y0));
        // The field has 16 bits, so 70000 ms is cut to 65535; 0 is raised to 1.
        be16(fctl, static_cast<std::uint16_t>(std::clamp(k.ms, 1, 65535)));
        be16(fctl, 1000); // the delay in milliseconds
        fctl.push_back(0); // dispose: leave it, the next frame goes over it
        fctl.push_back(0); // blend: replace the box
        chunk(out, "fcTL", fctl);
        const bytes data = pixels(*k.picture, k.area);
        if (i == 0) {
            chunk(out, "IDAT", data);
        } else {
            bytes fdat;
            be32(fdat, sequence++);
            fdat.insert(fdat.end(), data.begin(), data.end());
            chunk(out, "fdAT", fdat);
        }
    }
    chunk(out, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Closes even after a short write, and a failed close counts as failure, since buffered bytes
    // may go out only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace xh
