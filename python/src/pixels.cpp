/*
 * Converts a box of a caller's image into the cells of a possibly rotated buffer, and a whole
 * buffer back to R, G, B bytes. convert picks the format once and enters a template instance, so
 * the loop over pixels holds no format switch. Both directions and memory_rect take their
 * positions from walk, which keeps the rotation rule in one place. Nothing here checks bounds: a
 * box has to be non-empty and lie inside the logical size.
 */
#include "pixels.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "GUI_Paint.h"

namespace lcdkit_py {
namespace {

// The cell straight from the bytes: its first byte in memory is the word's
// high byte (red and the top of green), its second the low byte.
inline uint16_t rgb_cell(uint8_t r, uint8_t g, uint8_t b)
{
    // Green's six kept bits straddle the two bytes: its top three end this one, the next three
    // start the low one.
    const auto high = static_cast<uint8_t>((r & 0xF8) | g >> 5);
    const auto low = static_cast<uint8_t>((g << 3 & 0xE0) | b >> 3);
    uint16_t cell;
    const uint8_t bytes[2] = {high, low};
    std::memcpy(&cell, bytes, 2);
    return cell;
}

// The same from R, G, B, X in one little-endian word: shifts and masks that
// GCC turns into vector code, where byte loads stay scalar.
inline uint16_t rgbx_cell(const uint8_t *p)
{
    static_assert(std::endian::native == std::endian::little, "cells are built for little-endian");
    uint32_t v;
    std::memcpy(&v, p, 4);
    // Red fills bits 3-7 and green's top three bits 0-2 (the byte first in memory); green's next
    // three go to 13-15 and blue to 8-12. R 0x8F, G 0x47, B 0x2B give 0x258A, stored as 8A 25.
    return static_cast<uint16_t>((v & 0xF8) | (v >> 13 & 0x07) | (v << 3 & 0xE000) |
                                 (v >> 11 & 0x1F00));
}

template <Format F>
uint16_t read_cell(const uint8_t *p)
{
    if constexpr (F == Format::rgbx)
        return rgbx_cell(p);
    else if constexpr (F == Format::rgb888)
        return rgb_cell(p[0], p[1], p[2]);
    else if constexpr (F == Format::gray8)
        return rgb_cell(p[0], p[0], p[0]);
    else if constexpr (F == Format::rgb565)
        return cell_of(static_cast<uint16_t>(p[0] | p[1] << 8));
    else {
        uint16_t cell;
        // Already in cell order, so no exchange; memcpy allows a source at an odd address.
        std::memcpy(&cell, p, 2);
        return cell;
    }
}

// Where logical (x, y) lies in memory is first(y) + x * step: Paint_SetPixel's
// rotations, walked a row at a time.
struct Walk {
    std::ptrdiff_t first, step;
};

Walk walk(const Target &t, uint32_t y)
{
    const auto wm = static_cast<std::ptrdiff_t>(t.width);
    const auto hm = static_cast<std::ptrdiff_t>(t.height);
    const auto row = static_cast<std::ptrdiff_t>(y);
    // At 90 degrees a logical row runs down a memory column, starting from the last: with width 4,
    // row 0 visits cells 3, 7, 11. At 180 it runs backwards from the far end, at 270 up a column
    // from the bottom row.
    switch (t.rotation) {
    case 90:
        return {wm - 1 - row, wm};
    case 180:
        return {(hm - 1 - row) * wm + wm - 1, -1};
    case 270:
        return {(hm - 1) * wm + row, -wm};
    default:
        return {row * wm, 1};
    }
}

template <Format F>
void convert_as(const Source &s, const Target &t, const Box &box)
{
    // Has to agree with bytes_per_pixel; a constant here lets each instance compile with a fixed
    // input step.
    constexpr std::size_t bpp = F == Format::rgb888  ? 3
                                : F == Format::rgbx  ? 4
                                : F == Format::gray8 ? 1
                                                     : 2;
    for (uint32_t y = box.top; y < box.bottom; ++y) {
        const uint8_t *in = s.row(y) + box.left * bpp;
        const Walk w = walk(t, y);
        uint16_t *out = t.cells + w.first + static_cast<std::ptrdiff_t>(box.left) * w.step;
        const uint32_t n = box.right - box.left;
        // Unrotated rows are contiguous in memory; a loop of its own with a fixed step of 1 can
        // become vector code.
        if (w.step == 1) {
            for (uint32_t i = 0; i < n; ++i, in += bpp)
                out[i] = read_cell<F>(in);
        } else {
            for (uint32_t i = 0; i < n; ++i, in += bpp, out += w.step)
                *out = read_cell<F>(in);
        }
    }
}

uint8_t widen(uint32_t value, int bits)
{
    // The top bits are repeated below, so full scale reaches 255: five-bit 31 gives 248 | 7,
    // six-bit 63 gives 252 | 3, and 0 stays 0.
    return static_cast<uint8_t>(value << (8 - bits) | value >> (2 * bits - 8));
}

}  // namespace

std::size_t bytes_per_pixel(Format format)
{
    switch (format) {
    case Format::rgb888:
        return 3;
    case Format::rgbx:
        return 4;
    case Format::gray8:
        return 1;
    default:
        return 2;
    }
}

MemoryRect memory_rect(const Target &target, const Box &box)
{
    // Quarter turns map a rectangle to a rectangle, so the four corner pixels bound it. An empty
    // box would make bottom - 1 or right - 1 name a pixel outside it.
    const Walk top = walk(target, box.top);
    const Walk bottom = walk(target, box.bottom - 1);
    const auto at = [&](const Walk &w, uint32_t x) {
        return w.first + static_cast<std::ptrdiff_t>(x) * w.step;
    };
    const std::ptrdiff_t corners[] = {at(top, box.left), at(top, box.right - 1),
                                      at(bottom, box.left), at(bottom, box.right - 1)};
    const auto wm = static_cast<std::ptrdiff_t>(target.width);
    // Starts inside out, so the first corner replaces the minima; which corner ends up top left
    // depends on the rotation.
    MemoryRect r{target.width, target.height, 0, 0};
    for (const std::ptrdiff_t c : corners) {
        const auto x = static_cast<uint32_t>(c % wm);
        const auto y = static_cast<uint32_t>(c / wm);
        r.x0 = std::min(r.x0, x);
        r.y0 = std::min(r.y0, y);
        r.x1 = std::max(r.x1, x);
        r.y1 = std::max(r.y1, y);
    }
    return r;
}

MemoryRect mirrored(const MemoryRect &rect, uint32_t width, uint32_t height, uint32_t mirror)
{
    MemoryRect r = rect;
    // The ends change places to keep x0 <= x1: in width 10, columns 2 to 4 become 5 to 7. With
    // both flags set, the two flips apply independently.
    if (mirror & MIRROR_HORIZONTAL)
        r = {width - 1 - rect.x1, r.y0, width - 1 - rect.x0, r.y1};
    if (mirror & MIRROR_VERTICAL)
        r = {r.x0, height - 1 - rect.y1, r.x1, height - 1 - rect.y0};
    return r;
}

void convert(const Source &source, const Target &target, const Box &box)
{
    switch (source.format) {
    case Format::rgb888:
        return convert_as<Format::rgb888>(source, target, box);
    case Format::rgbx:
        return convert_as<Format::rgbx>(source, target, box);
    case Format::gray8:
        return convert_as<Format::gray8>(source, target, box);
    case Format::rgb565:
        return convert_as<Format::rgb565>(source, target, box);
    case Format::cells:
        return convert_as<Format::cells>(source, target, box);
    }
}

void cells_to_rgb888(const Target &target, uint8_t *out)
{
    for (uint32_t y = 0; y < target.logical_height(); ++y) {
        const Walk w = walk(target, y);
        const uint16_t *in = target.cells + w.first;
        for (uint32_t x = 0; x < target.logical_width(); ++x, in += w.step) {
            // cell_of is its own inverse: a second byte exchange restores the RGB565 word.
            const uint16_t word = cell_of(*in);
            *out++ = widen(word >> 11, 5);
            *out++ = widen(word >> 5 & 0x3F, 6);
            *out++ = widen(word & 0x1F, 5);
        }
    }
}

std::optional<Format> format_named(std::string_view name)
{
    static constexpr struct {
        std::string_view name;
        Format format;
    } kFormats[] = {{"rgb888", Format::rgb888},
                    {"rgbx", Format::rgbx},
                    {"gray8", Format::gray8},
                    {"rgb565", Format::rgb565},
                    {"cells", Format::cells}};
    for (const auto &f : kFormats) {
        if (name == f.name)
            return f.format;
    }
    return std::nullopt;
}

}  // namespace lcdkit_py
