/*
 * Opens picture files and draws decoded rows into the Paint image. Opening sets the caller's
 * result code on each path, and a failure prints a line and returns null. For a decoded row,
 * put_row asks Turn::place where the first two pixels land, takes the step between them and hands
 * the whole row to the blender as one span.
 */
#include "picture.h"

#include <algorithm>
#include <utility>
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
    // Indexed by result code, so the words must stay in the order of the code values; a code of 6
    // or more prints "failed".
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

// Orientations 5 to 8 swap the axes, so the placed picture is height wide and width tall. With
// width 4, height 3 and orientation 6, pixel (3, 0) has right 0 and bottom 2 and lands at (2, 3).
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
    int64_t next_x = first_x;
    int64_t next_y = first_y;
    // A row of one pixel has no second pixel to measure, so its step stays (0, 0).
    if (turn_.width > 1) {
        turn_.place(1, sy, &next_x, &next_y);
    }
    // A row runs along one axis of the image: one unit step per pixel.
    const auto dx = static_cast<int>(next_x - first_x);
    const auto dy = static_cast<int>(next_y - first_y);
    const int64_t x = x_ + first_x;
    const int64_t y = y_ + first_y;
    const uint32_t n = turn_.width;
    switch (channels) {
    case 1:
        blender_.span_opaque(x, y, dx, dy, n, [pixels](uint32_t i) {
            return paint_cells::rgb565(pixels[i], pixels[i], pixels[i]);
        });
        break;
    case 3:
        blender_.span_opaque(x, y, dx, dy, n, [pixels](uint32_t i) {
            const uint8_t *p = pixels + size_t{i} * 3;
            return paint_cells::rgb565(p[0], p[1], p[2]);
        });
        break;
    // Any count other than 1 or 3 is read as four bytes per pixel, the fourth being alpha.
    default:
        blender_.span(x, y, dx, dy, n, [pixels](uint32_t i) {
            const uint8_t *p = pixels + size_t{i} * 4;
            return std::pair<uint16_t, uint8_t>{paint_cells::rgb565(p[0], p[1], p[2]), p[3]};
        });
        break;
    }
}

}  // namespace picture
