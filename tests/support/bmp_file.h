// A tiny BMP writer: files built from their parts, for the tests that load
// or ship pictures.
#ifndef LCDKIT_TESTS_SUPPORT_BMP_FILE_H
#define LCDKIT_TESTS_SUPPORT_BMP_FILE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bmptest {

inline void put16(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put32(std::vector<uint8_t> &out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Pixel bytes of one row, without its padding.
using Row = std::vector<uint8_t>;

inline Row packed(unsigned bits, const std::vector<uint8_t> &indices)
{
    Row row((indices.size() * bits + 7) / 8);
    for (size_t i = 0; i < indices.size(); ++i) {
        const size_t bit = i * bits;
        row[bit / 8] |= static_cast<uint8_t>(indices[i] << (8 - bits - bit % 8));
    }
    return row;
}

struct Rgb {
    uint8_t r, g, b;
};

inline Row bgr(const std::vector<Rgb> &pixels, bool with_fourth_byte = false)
{
    Row row;
    for (const Rgb &p : pixels) {
        row.insert(row.end(), {p.b, p.g, p.r});
        if (with_fourth_byte) {
            row.push_back(0x5A);  // alpha or filler: never read as colour
        }
    }
    return row;
}

inline Row words16(const std::vector<uint16_t> &pixels)
{
    Row row;
    for (uint16_t p : pixels) {
        put16(row, p);
    }
    return row;
}

inline Row words32(const std::vector<uint32_t> &pixels)
{
    Row row;
    for (uint32_t p : pixels) {
        put32(row, p);
    }
    return row;
}

// A BMP file built from its parts. Unset parts take the usual values.
struct Bmp {
    uint16_t signature = 0x4D42;
    uint32_t info_size = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;     // after a 40-byte header, inside a larger one
    std::vector<uint32_t> palette;   // 0xRRGGBB per entry
    uint32_t gap = 0;                // filler bytes between palette and pixels
    std::optional<uint32_t> offset;  // bOffset; by default where the rows begin
    std::vector<Row> rows;           // in file order
    uint8_t filler = 0xEE;           // padding and gap bytes: must never be drawn
    std::optional<size_t> length;    // cut the file to this many bytes

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> info;
        put32(info, info_size);
        put32(info, static_cast<uint32_t>(width));
        put32(info, static_cast<uint32_t>(height));
        put16(info, 1);
        put16(info, bits);
        put32(info, compression);
        for (int i = 0; i < 5; ++i) {
            put32(info, 0);
        }
        if (info_size > 40) {
            for (size_t i = 0; i < masks.size() && info.size() + 4 <= info_size; ++i) {
                put32(info, masks[i]);
            }
        }
        info.resize(info_size < 40 ? 40 : info_size, 0);  // a short header still fills 40 bytes
        std::vector<uint8_t> tail;
        if (info_size == 40) {
            for (uint32_t m : masks) {
                put32(tail, m);
            }
        }
        for (uint32_t c : palette) {
            tail.insert(tail.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c >> 16), 0x00});
        }
        tail.insert(tail.end(), gap, filler);
        const uint32_t pixels_at = static_cast<uint32_t>(14 + info.size() + tail.size());

        std::vector<uint8_t> out;
        put16(out, signature);
        put32(out, 0);  // file size: not used
        put32(out, 0);
        put32(out, offset.value_or(pixels_at));
        out.insert(out.end(), info.begin(), info.end());
        out.insert(out.end(), tail.begin(), tail.end());
        for (const Row &row : rows) {
            out.insert(out.end(), row.begin(), row.end());
            out.insert(out.end(), (4 - row.size() % 4) % 4, filler);
        }
        if (length) {
            out.resize(*length);
        }
        return out;
    }
};

}  // namespace bmptest

#endif
