/*
 * Compares pictures held as packed RGB bytes, three to a pixel with no padding between rows, and
 * moves them to and from PNG files in that same layout.
 */
#include "image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace xh {

std::string str(const rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

rgb image::at(int x, int y) const
{
    // No stored pixel can equal this, since bytes run from 0 to 255.
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {-1, -1, -1};
    // In a picture 10 wide, the pixel (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
    const std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
    return {p[0], p[1], p[2]};
}

long image::diff(const image& o) const
{
    if (w != o.w || h != o.h)
        return static_cast<long>(w) * h;
    long n = 0;
    for (size_t i = 0; i < px.size(); i += 3)
        n += px[i] != o.px[i] || px[i + 1] != o.px[i + 1] || px[i + 2] != o.px[i + 2];
    return n;
}

bool save_png(const image& img, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // An error inside libpng jumps back here with a nonzero value; the block is then left with ok
    // still false, and the cleanup below runs either way.
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, img.w, img.h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < img.h; ++y)
            png_write_row(png, const_cast<png_bytep>(&img.px[static_cast<size_t>(y) * img.w * 3]));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return ok;
}

image load_png(const std::string& path)
{
    image img;
    png_image p{};
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&p, path.c_str()))
        return img;
    p.format = PNG_FORMAT_RGB;
    img.px.resize(PNG_IMAGE_SIZE(p));
    if (!png_image_finish_read(&p, nullptr, img.px.data(), 0, nullptr)) {
        img.px.clear();
        return img;
    }
    // The size is set only after the pixels are read, so a failed load stays empty().
    img.w = static_cast<int>(p.width);
    img.h = static_cast<int>(p.height);
    return img;
}

} // namespace xh
