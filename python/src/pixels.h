// Pixels of a caller's image into Paint's cells (RGB565, bytes exchanged so
// that memory runs high byte first), with Paint's rotation, for the panel
// and for Canvas alike.
#ifndef LCDKIT_PYTHON_PIXELS_H
#define LCDKIT_PYTHON_PIXELS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lcdkit_py {

enum class Format {
    rgb888,  // R, G, B bytes
    rgbx,    // R, G, B, one byte ignored (Pillow's RGB, RGBA and RGBX)
    gray8,   // one luminance byte
    rgb565,  // native uint16 words
    cells,   // Paint's cells: high byte first in memory, as the panel receives them
};

std::size_t bytes_per_pixel(Format format);

// The format that Python code names "rgb888", "rgbx", "gray8", "rgb565" or
// "cells"; none for any other name.
std::optional<Format> format_named(std::string_view name);

// A caller's image: row r starts at rows[r] when rows is set, else at
// data + r * stride.
struct Source {
    Format format;
    uint32_t width, height;
    const uint8_t *data = nullptr;
    std::size_t stride = 0;
    const uint8_t *const *rows = nullptr;
    const uint8_t *row(uint32_t r) const { return rows ? rows[r] : data + r * stride; }
};

// A logical rectangle, right and bottom exclusive.
struct Box {
    uint32_t left, top, right, bottom;
};

// A buffer of cells in memory order (what Paint_NewImage gets), with a
// Paint rotation of 0, 90, 180 or 270 between it and the logical image.
struct Target {
    uint16_t *cells;
    uint32_t width, height;  // memory extent
    uint32_t rotation;
    uint32_t logical_width() const { return rotation % 180 ? height : width; }
    uint32_t logical_height() const { return rotation % 180 ? width : height; }
};

// The memory rectangle a logical box covers, as an inclusive corner pair.
struct MemoryRect {
    uint32_t x0, y0, x1, y1;
};
MemoryRect memory_rect(const Target &target, const Box &box);
// The same rectangle where Paint's mirroring (MIRROR_HORIZONTAL,
// MIRROR_VERTICAL or both as MIRROR_ORIGIN) of a width x height memory
// puts it.
MemoryRect mirrored(const MemoryRect &rect, uint32_t width, uint32_t height, uint32_t mirror);

// Copies the box of source (logical coordinates, the same in source and
// target) into target as Paint_SetPixel would place each pixel. The
// source must be the target's logical size.
void convert(const Source &source, const Target &target, const Box &box);

// Cells back to R, G, B bytes (logical order), for Pillow.
void cells_to_rgb888(const Target &target, uint8_t *out);

// The word one RGB565 colour takes in a cell.
constexpr uint16_t cell_of(uint16_t rgb565)
{
    return static_cast<uint16_t>(rgb565 << 8 | rgb565 >> 8);
}

}  // namespace lcdkit_py

#endif
