/*
 * Counts the separate areas in a picture that are not the table's green, by scanning for an
 * unvisited pixel and flooding outwards from it with an explicit stack.
 */
#include "picture.h"

namespace xh {

int blobs(const image& img)
{
    std::vector<char> seen(static_cast<size_t>(img.w) * img.h, 0);
    int n = 0;
    std::vector<px> stack;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            if (seen[y * img.w + x] || img.at(x, y) == green)
                continue;
            ++n;
            stack.push_back({x, y});
            seen[y * img.w + x] = 1;
            while (!stack.empty()) {
                const px p = stack.back();
                stack.pop_back();
                for (const px d : {px{1, 0}, px{-1, 0}, px{0, 1}, px{0, -1}}) {
                    const int qx = p.x + d.x, qy = p.y + d.y;
                    // The bounds are tested first, since the lookups after them need a pixel
                    // inside the picture.
                    if (qx < 0 || qy < 0 || qx >= img.w || qy >= img.h || seen[qy * img.w + qx] || img.at(qx, qy) == green)
                        continue;
                    // Marked when pushed, not when popped, so no pixel is stacked twice.
                    seen[qy * img.w + qx] = 1;
                    stack.push_back({qx, qy});
                }
            }
        }
    return n;
}

} // namespace xh
