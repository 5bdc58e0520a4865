// The current Paint image's cells as the library's own loops reach them:
// rotation and mirroring resolved once into the cell of logical (0, 0) and a
// fixed step per logical axis. Internal to lcdkit and its optional drawing
// libraries (text, images); not installed.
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

// An RGB565 colour word from eight-bit components: the low bits are
// dropped, no rounding.
constexpr uint16_t rgb565(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3);
}

// Coverage `a` of `fg` over `bg`, each 5- or 6-bit field on its own:
// (fg * a + bg * (255 - a) + 127) / 255.
constexpr uint16_t blend565(uint16_t fg, uint16_t bg, uint8_t a)
{
    const auto mix = [a](unsigned f, unsigned b) { return (f * a + b * (255u - a) + 127u) / 255u; };
    return static_cast<uint16_t>(mix(fg >> 11, bg >> 11) << 11 |
                                 mix(fg >> 5 & 0x3F, bg >> 5 & 0x3F) << 5 |
                                 mix(fg & 0x1F, bg & 0x1F));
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

// Coverage-blended pixels of the current image, clipped silently at its
// logical edges. An image without a cell map (1-bit, unusual record) cannot
// be read back: a pixel there is set to the colour when its coverage is at
// least half, through Paint_SetPixel.
class Blender {
public:
    Blender() : map_(cell_map(Paint)), width_(Paint.Width), height_(Paint.Height) {}

    bool inside(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }

    void put(int32_t x, int32_t y, uint16_t color, uint8_t a) const
    {
        if (a == 0 || !inside(x, y)) {
            return;
        }
        if (map_) {
            uint16_t *cell = map_->at(x, y);
            *cell = a == 255 ? cell_of(color) : cell_of(blend565(color, cell_of(*cell), a));
        } else if (a >= 128) {
            Paint_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
        }
    }

    // An opaque pixel.
    void set(int32_t x, int32_t y, uint16_t color) const { put(x, y, color, 255); }

private:
    std::optional<CellMap> map_;
    int32_t width_;
    int32_t height_;
};

}  // namespace paint_cells

#endif
