// The current Paint image's cells as the library's own loops reach them:
// rotation and mirroring resolved once into the cell of logical (0, 0) and a
// fixed step per logical axis. Internal to lcdkit_gui; not installed.
#ifndef LCDKIT_GUI_PAINT_CELLS_H
#define LCDKIT_GUI_PAINT_CELLS_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "GUI_Paint.h"

namespace paint_cells {

// The cell that Paint_SetPixel stores for a colour at colour depth.
constexpr uint16_t cell_of(uint16_t color)
{
    return static_cast<uint16_t>(color << 8 | color >> 8);
}

// Eight-bit components as RGB565: they lose their low bits, no rounding.
constexpr uint16_t rgb565(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

// Logical (x, y), x < width and y < height, is the cell at(x, y); writing
// cell_of(color) there is what Paint_SetPixel(x, y, color) does.
struct CellMap {
    uint16_t *origin;
    ptrdiff_t step_x;
    ptrdiff_t step_y;
    uint16_t width;
    uint16_t height;

    uint16_t *at(int32_t x, int32_t y) const { return origin + x * step_x + y * step_y; }
};

// Only an image that Paint_SetPixel writes one cell per pixel of has a map:
// colour depth, a rotation and a mirroring of their sets, logical extents
// that agree with the buffer's. Any other draws through Paint_SetPixel.
std::optional<CellMap> cell_map(const PAINT &target);

}  // namespace paint_cells

#endif
