/*
 * Turns the cells drawn through Paint into text pictures and builds expected pictures in the same
 * form, so that the two can be compared as strings. A Canvas owns the buffer it binds with
 * Paint_NewImage, and picture() reads that buffer after the draw calls. stamp, block and blank
 * compute their rows from coordinates alone, without Paint. Pictures from either side go through
 * join, so each row ends in a newline.
 */
#include "paint_canvas.h"

#include <algorithm>

namespace paint_test {

namespace {

constexpr uint32_t GUARD_CELLS = 16;
constexpr uint16_t GUARD = 0x5A5A;

}  // namespace

std::string join(const std::vector<std::string> &rows)
{
    std::string out;
    for (const std::string &row : rows) {
        out += row;
        out += '\n';
    }
    return out;
}

Canvas::Canvas(uint16_t width, uint16_t height, uint16_t rotate, uint16_t depth)
    : width_(width), height_(height), buffer_(uint32_t{width} * height + GUARD_CELLS, GUARD)
{
    // The buffer starts out full of GUARD; zeroing just the first width * height cells leaves the
    // guard behind them. A 4 x 3 image zeroes 12 of 28 cells.
    std::fill_n(buffer_.begin(), uint32_t{width} * height, uint16_t{0});
    Paint_NewImage(buffer_.data(), width, height, rotate, 0, depth);
}

std::vector<uint16_t> Canvas::image_cells() const
{
    return {buffer_.begin(), buffer_.begin() + uint32_t{width_} * height_};
}

std::string Canvas::picture() const
{
    return picture([](uint16_t cell) {
        switch (cell) {
        case 0:
            return '.';
        // Cells are matched with their bytes swapped, so INK 0xF800 is looked for as 0x00F8.
        case swapped(INK):
            return '#';
        case swapped(WHITE):
            return 'o';
        default:
            return '?';
        }
    });
}

std::string Canvas::picture(const std::function<char(uint16_t)> &legend) const
{
    std::vector<std::string> rows(height_, std::string(width_, ' '));
    for (uint16_t y = 0; y < height_; ++y) {
        for (uint16_t x = 0; x < width_; ++x) {
            rows[y][x] = legend(buffer_[x + uint32_t{y} * width_]);
        }
    }
    return join(rows);
}

bool Canvas::guard_intact() const
{
    return std::all_of(buffer_.end() - GUARD_CELLS, buffer_.end(),
                       [](uint16_t cell) { return cell == GUARD; });
}

std::string stamp(const std::vector<std::string> &dots, int n, int width)
{
    const int height = static_cast<int>(dots.size());
    const int dots_width = height == 0 ? 0 : static_cast<int>(dots[0].size());
    if (width < 0) {
        width = dots_width;
    }
    std::vector<std::string> rows(height, std::string(width, '.'));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < dots_width; ++x) {
            if (dots[y][x] != '#') {
                continue;
            }
            // A dot is one column narrower than it is tall: n = 2 at x = 5, y = 5 covers columns
            // 3..5 and rows 3..6.
            for (int px = x - n; px <= x + n - 2; ++px) {
                for (int py = y - n; py <= y + n - 1; ++py) {
                    if (px >= 0 && px < width && py >= 0 && py < height) {
                        rows[py][px] = '#';
                    }
                }
            }
        }
    }
    return join(rows);
}

std::string block(uint16_t width, uint16_t height, int x0, int y0, int x1, int y1)
{
    std::vector<std::string> rows(height, std::string(width, '.'));
    for (int y = std::max(y0, 0); y <= y1 && y < height; ++y) {
        for (int x = std::max(x0, 0); x <= x1 && x < width; ++x) {
            rows[y][x] = '#';
        }
    }
    return join(rows);
}

// The end -1 lies before the start 0, so the loops in block set nothing.
std::string blank(uint16_t width, uint16_t height) { return block(width, height, 0, 0, -1, -1); }

std::string lines(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text + "\r\n";
    }
    return out;
}

}  // namespace paint_test
