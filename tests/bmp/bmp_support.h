// Test support for the BMP loader: a Paint canvas that shows untouched
// pixels, and a loader call that captures its output (files: bmp_file.h).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "GUI_BMP.h"
#include "captured_output.h"
#include "bmp_file.h"
#include "GUI_Paint.h"

namespace bmptest {

// The conversion of eight-bit components: low bits dropped.
constexpr uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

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
    uint8_t result = 0;
    testsupport::Output output =
        testsupport::output_of([&] { result = GUI_ReadBmp(path.c_str()); });
    return {result, std::move(output.out), std::move(output.err)};
}

inline Loaded load(const Bmp &bmp) { return load(TempFile(bmp.bytes()).path()); }

}  // namespace bmptest
