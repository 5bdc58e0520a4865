/*
 * Finds what changed in a polled frame by comparing it with a packed copy of the previous one, and
 * joins changes on adjoining rows into one rectangle.
 */
#include "row_compare.h"

#include <algorithm>
#include <cstring>

namespace mirror {

std::vector<Rect> compare_rows(const FrameView &view, std::vector<uint8_t> *last)
{
    const std::size_t bpp = bytes_per_pixel(view.format);
    const std::size_t row_bytes = static_cast<std::size_t>(view.width) * bpp;
    // On the first call or a new byte size the copy starts as zeros, and the frame is compared
    // with those.
    if (last->size() != row_bytes * static_cast<std::size_t>(view.height))
        last->assign(row_bytes * static_cast<std::size_t>(view.height), 0);
    std::vector<Rect> damage;
    Rect run;
    for (int y = 0; y < view.height; ++y) {
        const uint8_t *now = view.pixels + static_cast<std::size_t>(y) * view.stride;
        uint8_t *before = last->data() + static_cast<std::size_t>(y) * row_bytes;
        if (std::memcmp(now, before, row_bytes) == 0)
            continue;
        // The changed columns of this row.
        std::size_t first = 0, end = row_bytes;
        while (first < end && now[first] == before[first])
            ++first;
        while (end > first && now[end - 1] == before[end - 1])
            --end;
        std::memcpy(before + first, now + first, end - first);
        // Bytes widen to whole pixels: at 4 bytes a pixel, first 9 and end 14 give x0 2 and x1 4,
        // pixels 2 and 3.
        const int x0 = static_cast<int>(first / bpp), x1 = static_cast<int>((end - 1) / bpp) + 1;
        if (!run.empty() && run.y + run.h == y) {
            const int left = std::min(run.x, x0), right = std::max(run.x + run.w, x1);
            run = {left, run.y, right - left, run.h + 1};
        } else {
            if (!run.empty())
                damage.push_back(run);
            run = {x0, y, x1 - x0, 1};
        }
    }
    if (!run.empty())
        damage.push_back(run);
    return damage;
}

}  // namespace mirror
