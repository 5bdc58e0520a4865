// The current Paint image's cells as the library's own loops reach them:
// rotation and mirroring resolved once into the cell of logical (0, 0) and a
// fixed step per logical axis. Internal to lcdkit and its optional drawing
// libraries (text, images); not installed.
#ifndef LCDKIT_GUI_PAINT_CELLS_H
#define LCDKIT_GUI_PAINT_CELLS_H

#include <algorithm>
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

    // Pixels i = 0 .. count - 1 at (x + i * dx, y + i * dy), where (dx, dy)
    // is a unit step along one axis: those inside, each as pixel(i) gives
    // its colour and coverage (a std::pair), cell after cell.
    template <typename Pixel>
    void span(int64_t x, int64_t y, int dx, int dy, uint32_t count, Pixel &&pixel) const
    {
        walk(
            x, y, dx, dy, count,
            [&pixel](uint16_t *cell, uint32_t i) {
                const auto [color, a] = pixel(i);
                blend_cell(cell, color, a);
            },
            [&pixel](const Blender &b, int32_t px, int32_t py, uint32_t i) {
                const auto [color, a] = pixel(i);
                b.put_inside(px, py, color, a);
            });
    }

    // The same for opaque pixels: color(i) gives each colour.
    template <typename Color>
    void span_opaque(int64_t x, int64_t y, int dx, int dy, uint32_t count, Color &&color) const
    {
        walk(
            x, y, dx, dy, count,
            [&color](uint16_t *cell, uint32_t i) { *cell = cell_of(color(i)); },
            [&color](const Blender &b, int32_t px, int32_t py, uint32_t i) {
                b.put_inside(px, py, color(i), 255);
            });
    }

private:
    // Calls to_cell(cell, i) for the pixels of a span that lie inside a
    // mapped image, else to_pixel(*this, x, y, i).
    template <typename ToCell, typename ToPixel>
    void walk(int64_t x, int64_t y, int dx, int dy, uint32_t count, ToCell &&to_cell,
              ToPixel &&to_pixel) const
    {
        // The i for which x + i * dx lies in [0, width), and the same for y.
        int64_t lo = 0;
        int64_t hi = count;
        const auto clip = [&lo, &hi](int64_t start, int step, int32_t extent) {
            if (step == 0) {
                if (start < 0 || start >= extent) {
                    hi = 0;
                }
            } else if (step > 0) {
                lo = std::max(lo, -start);
                hi = std::min(hi, int64_t{extent} - start);
            } else {
                lo = std::max(lo, start - extent + 1);
                hi = std::min(hi, start + 1);
            }
        };
        clip(x, dx, width_);
        clip(y, dy, height_);
        if (lo >= hi) {
            return;
        }
        const auto x0 = static_cast<int32_t>(x + lo * dx);
        const auto y0 = static_cast<int32_t>(y + lo * dy);
        if (map_) {
            uint16_t *cell = map_->at(x0, y0);
            const ptrdiff_t step = dx * map_->step_x + dy * map_->step_y;
            for (int64_t i = lo; i < hi; ++i, cell += step) {
                to_cell(cell, static_cast<uint32_t>(i));
            }
            return;
        }
        for (int64_t i = lo; i < hi; ++i) {
            to_pixel(*this, static_cast<int32_t>(x + i * dx), static_cast<int32_t>(y + i * dy),
                     static_cast<uint32_t>(i));
        }
    }

    static void blend_cell(uint16_t *cell, uint16_t color, uint8_t a)
    {
        if (a == 255) {
            *cell = cell_of(color);
        } else if (a != 0) {
            *cell = cell_of(blend565(color, cell_of(*cell), a));
        }
    }

    void put_inside(int32_t x, int32_t y, uint16_t color, uint8_t a) const
    {
        if (map_) {
            blend_cell(map_->at(x, y), color, a);
        } else if (a >= 128) {
            Paint_SetPixel(static_cast<uint16_t>(x), static_cast<uint16_t>(y), color);
        }
    }

    std::optional<CellMap> map_;
    int32_t width_;
    int32_t height_;
};

}  // namespace paint_cells

#endif
