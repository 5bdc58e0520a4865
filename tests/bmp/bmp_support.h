// Test support for the BMP loader: a tiny BMP writer, a Paint canvas that
// shows untouched pixels, and a loader call that captures its output.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "GUI_BMP.h"
#include "GUI_Paint.h"

namespace bmptest {

// The conversion of eight-bit components: low bits dropped.
constexpr uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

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

// A file in the test's temporary directory, removed afterwards.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t> &bytes)
        : path_(testing::TempDir() + "lcdkit_bmp_" + std::to_string(getpid()) + "_" +
                std::to_string(counter_++) + ".bmp")
    {
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    const std::string &path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
};

// Every cell starts as a value that no test draws, so untouched pixels show.
constexpr uint16_t kUntouched = 0xA5A5;

class Canvas {
public:
    Canvas(uint16_t width, uint16_t height, uint16_t rotate = 0)
        : width_(width), height_(height), cells_(size_t{width} * height, kUntouched)
    {
        Paint_NewImage(cells_.data(), width, height, rotate, 0, 16);
    }
    uint16_t at(uint16_t x, uint16_t y) const
    {
        const uint16_t cell = cells_.at(size_t{y} * width_ + x);
        return static_cast<uint16_t>(cell << 8 | cell >> 8);
    }
    bool untouched() const
    {
        for (uint16_t c : cells_) {
            if (c != kUntouched) {
                return false;
            }
        }
        return true;
    }
    // One character per pixel by the legend; '.' untouched, '?' any other colour.
    std::vector<std::string> picture(const std::map<uint16_t, char> &legend) const
    {
        std::vector<std::string> lines;
        for (uint16_t y = 0; y < height_; ++y) {
            std::string line;
            for (uint16_t x = 0; x < width_; ++x) {
                const auto it = legend.find(at(x, y));
                line += cells_[size_t{y} * width_ + x] == kUntouched ? '.'
                        : it == legend.end()                         ? '?'
                                                                     : it->second;
            }
            lines.push_back(line);
        }
        return lines;
    }
    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }

private:
    uint16_t width_;
    uint16_t height_;
    std::vector<uint16_t> cells_;
};

struct Loaded {
    uint8_t result;
    std::string out;
    std::string err;
};

inline Loaded load(const std::string &path)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const uint8_t result = GUI_ReadBmp(path.c_str());
    fflush(stdout);
    fflush(stderr);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    return {result, out, err};
}

inline Loaded load(const Bmp &bmp) { return load(TempFile(bmp.bytes()).path()); }

}  // namespace bmptest
