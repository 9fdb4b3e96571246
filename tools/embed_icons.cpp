// Turns the icon theme's PNG files into the window's _NET_WM_ICON data, at
// build time, so the window shows the very pictures the menu does: for each
// icon its width, its height, then a 0xAARRGGBB value a pixel, rows from the
// top. Usage: embed_icons <output.inc> <icon.png>...

#include <png.h>

#include <cstdio>
#include <vector>

namespace {
bool embed(FILE* out, const char* path)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path))
        return false;
    img.format = PNG_FORMAT_ARGB;
    std::vector<png_byte> px(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr))
        return false;
    std::fprintf(out, "    %u, %u,", img.width, img.height);
    for (size_t i = 0; i < px.size(); i += 4) {
        if (i % 32 == 0)
            std::fprintf(out, "\n   ");
        std::fprintf(out, " 0x%02x%02x%02x%02x,", px[i], px[i + 1], px[i + 2], px[i + 3]);
    }
    std::fprintf(out, "\n");
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output.inc> <icon.png>...\n", argv[0]);
        return 2;
    }
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i)
        if (!embed(out, argv[i])) {
            std::fprintf(stderr, "%s: not a readable PNG file\n", argv[i]);
            std::fclose(out);
            std::remove(argv[1]);
            return 1;
        }
    return std::fclose(out) == 0 ? 0 : 1;
}
