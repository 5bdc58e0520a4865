// A small Paint image for tests: binds a buffer with guard cells behind it
// and renders the buffer as an ASCII picture, one text row per memory row.
#ifndef LCDKIT_TESTS_PAINT_CANVAS_H
#define LCDKIT_TESTS_PAINT_CANVAS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GUI_Paint.h"
#include "captured_output.h"

namespace paint_test {

constexpr uint16_t INK = 0xF800;
constexpr uint16_t WHITE = 0xFFFF;

constexpr uint16_t swapped(uint16_t color)
{
    return static_cast<uint16_t>(color << 8 | color >> 8);
}

// One picture: rows joined with '\n', so that a failed comparison shows the
// whole drawing.
std::string join(const std::vector<std::string> &rows);

class Canvas {
public:
    // Binds a fresh image of zero cells with Paint_NewImage.
    Canvas(uint16_t width, uint16_t height, uint16_t rotate = 0, uint16_t depth = 16);

    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    uint16_t *cells() { return buffer_.data(); }
    uint16_t cell(uint32_t index) const { return buffer_.at(index); }
    std::vector<uint16_t> image_cells() const;

    // Colour depth: '.' empty, '#' INK, 'o' WHITE, '?' anything else.
    std::string picture() const;
    std::string picture(const std::function<char(uint16_t)> &legend) const;

    // True while no cell behind the image has been written.
    bool guard_intact() const;

private:
    uint16_t width_;
    uint16_t height_;
    std::vector<uint16_t> buffer_;
};

// The picture that dots of size n (DOT_FILL_AROUND) at the '#' marks of
// `dots` cover with '#', '.' elsewhere. It has the size of `dots` unless
// `width` is given; pixels outside it are dropped.
std::string stamp(const std::vector<std::string> &dots, int n, int width = -1);

// A width x height picture of '.' with a '#' block over columns x0..x1 and
// rows y0..y1 (inclusive; empty when x1 < x0 or y1 < y0).
std::string block(uint16_t width, uint16_t height, int x0, int y0, int x1, int y1);

// A blank picture of the canvas' size.
std::string blank(uint16_t width, uint16_t height);

// What `draw` prints on standard output.
template <typename Draw>
std::string output_of(Draw draw)
{
    return testsupport::stdout_of(draw);
}

// `times` copies of the line `text` followed by "\r\n".
std::string lines(const std::string &text, int times = 1);

}  // namespace paint_test

#endif
