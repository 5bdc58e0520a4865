#include "picture.h"

#include <algorithm>
#include <cstdarg>

namespace picture {

regular_file::File open(const char *path, uint8_t *result)
{
    auto opened = regular_file::open(path);
    if (opened.status == regular_file::Opened::kCannotOpen) {
        puts("Debug : Cann't open the file!");
        *result = kCannotOpen;
        return nullptr;
    }
    printf("open:%s \n", path);
    if (opened.status == regular_file::Opened::kNotRegular) {
        *result = fail(path, kRefused, "not a regular file");
        return nullptr;
    }
    *result = kOk;
    return std::move(opened.file);
}

uint8_t fail(const char *path, uint8_t code, const char *why, ...)
{
    static constexpr const char *kWhat[] = {"read",      "not opened", "refused",
                                            "truncated", "corrupt",    "too large"};
    printf("Debug : %s %s: ", path, code < std::size(kWhat) ? kWhat[code] : "failed");
    va_list args;
    va_start(args, why);
    vprintf(why, args);
    va_end(args);
    printf("\r\n");
    return code;
}

void Turn::place(uint32_t sx, uint32_t sy, int64_t *dx, int64_t *dy) const
{
    const int64_t right = int64_t{width} - 1 - sx;
    const int64_t bottom = int64_t{height} - 1 - sy;
    switch (orientation) {
    case 2:
        *dx = right, *dy = sy;
        break;
    case 3:
        *dx = right, *dy = bottom;
        break;
    case 4:
        *dx = sx, *dy = bottom;
        break;
    case 5:
        *dx = sy, *dy = sx;
        break;
    case 6:
        *dx = bottom, *dy = sx;
        break;
    case 7:
        *dx = bottom, *dy = right;
        break;
    case 8:
        *dx = sy, *dy = right;
        break;
    default:
        *dx = sx, *dy = sy;
        break;
    }
}

void Placer::put_row(uint32_t sy, const uint8_t *pixels, unsigned channels) const
{
    int64_t first_x;
    int64_t first_y;
    turn_.place(0, sy, &first_x, &first_y);
    int64_t next_x;
    int64_t next_y;
    turn_.place(turn_.width > 1 ? 1 : 0, sy, &next_x, &next_y);
    // A row runs along one axis of the image: one step per pixel.
    const int64_t step_x = turn_.width > 1 ? next_x - first_x : 0;
    const int64_t step_y = turn_.width > 1 ? next_y - first_y : 0;
    int64_t px = x_ + first_x;
    int64_t py = y_ + first_y;
    for (uint32_t sx = 0; sx < turn_.width; ++sx, px += step_x, py += step_y, pixels += channels) {
        if (!blender_.inside(static_cast<int32_t>(std::clamp<int64_t>(px, -1, INT32_MAX)),
                             static_cast<int32_t>(std::clamp<int64_t>(py, -1, INT32_MAX)))) {
            continue;
        }
        const uint8_t grey = pixels[0];
        const uint16_t color = channels == 1 ? paint_cells::rgb565(grey, grey, grey)
                                             : paint_cells::rgb565(pixels[0], pixels[1], pixels[2]);
        blender_.put(static_cast<int32_t>(px), static_cast<int32_t>(py), color,
                     channels == 4 ? pixels[3] : 255);
    }
}

}  // namespace picture
