// The touch overlay of lcdkit-kernel-files: a finger on the emulated
// module, its raw report taken through the overlay's size and flags by the
// rules of the kernel's touchscreen helpers, lands on the picture point that
// touch_to_image gives for a Paint image of the same rotation; the axes'
// ranges are the picture's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "kernel_files.h"
#include "rotation_cases.h"
#include "lcdsim.h"
#include "platform.h"
#include "touch_paint.h"

namespace {

using kernel_files::Rotation;

struct Point {
    unsigned x, y;
    bool operator==(const Point &) const = default;
};

void PrintTo(const Point &p, std::ostream *out) { *out << "(" << p.x << ", " << p.y << ")"; }

// What the overlay tells the kernel, read from its source.
struct TouchProperties {
    unsigned size_x = 0, size_y = 0;
    bool inverted_x = false, inverted_y = false, swapped = false;
};

// The overlay's lines with their indentation taken off.
std::vector<std::string> trimmed_lines(const std::string &dts)
{
    std::vector<std::string> lines;
    std::istringstream in(dts);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(std::min(line.find_first_not_of(" \t"), line.size())));
    return lines;
}

std::optional<unsigned> cell(const std::string &dts, const std::string &property)
{
    const std::string head = property + " = <";
    for (const std::string &line : trimmed_lines(dts)) {
        if (line.rfind(head, 0) == 0 && line.size() > head.size() + 2 &&
            line.compare(line.size() - 2, 2, ">;") == 0) {
            const std::string digits = line.substr(head.size(), line.size() - head.size() - 2);
            if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
                return static_cast<unsigned>(std::stoul(digits));
        }
    }
    return std::nullopt;
}

bool flag(const std::string &dts, const std::string &property)
{
    const std::vector<std::string> lines = trimmed_lines(dts);
    return std::find(lines.begin(), lines.end(), property + ";") != lines.end();
}

TouchProperties overlay_properties(const Rotation &r)
{
    const std::string dts = kernel_files::touch_overlay_source(
        {r, kernel_files::kDefaultSpeedHz, std::string(kernel_files::kDefaultName)});
    TouchProperties p;
    p.size_x = cell(dts, "touchscreen-size-x").value_or(0);
    p.size_y = cell(dts, "touchscreen-size-y").value_or(0);
    p.inverted_x = flag(dts, "touchscreen-inverted-x");
    p.inverted_y = flag(dts, "touchscreen-inverted-y");
    p.swapped = flag(dts, "touchscreen-swapped-x-y");
    return p;
}

// The first point's raw coordinates as the controller reports them for a
// finger at panel point p (the emulated module mirrors x as the real one).
Point raw_report(Point p)
{
    lcdsim::reset();
    lcdsim::queue_touch(1, static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y));
    delay(2);
    const auto reg = lcdsim::touch_register;
    EXPECT_EQ(reg(0x02), 1) << "no touch reported";
    return {unsigned(reg(0x03) & 0x0F) << 8 | reg(0x04),
            unsigned(reg(0x05) & 0x0F) << 8 | reg(0x06)};
}

// edt-ft5x06 reports through touchscreen_report_pos: inversion against
// size - 1 on the raw axes, then the swap.
Point kernel_report(const TouchProperties &p, Point raw)
{
    Point out = raw;
    if (p.inverted_x)
        out.x = p.size_x - 1 - out.x;
    if (p.inverted_y)
        out.y = p.size_y - 1 - out.y;
    if (p.swapped)
        std::swap(out.x, out.y);
    return out;
}

class TouchOverlay : public testing::TestWithParam<Rotation> {};

TEST_P(TouchOverlay, PutsATouchOnThePaintImagePointUnderTheFinger)
{
    const Rotation &r = GetParam();
    const TouchProperties props = overlay_properties(r);
    ASSERT_EQ(props.size_x, 320u);
    ASSERT_EQ(props.size_y, 480u);

    std::vector<uint16_t> cells(320 * 480);
    Paint_NewImage(cells.data(), 320, 480, r.degrees, 0, 16);
    const PAINT image = Paint;
    // The four corners, the centre and a point off every axis of symmetry.
    for (const Point panel : {Point{0, 0}, Point{319, 0}, Point{0, 479}, Point{319, 479},
                              Point{160, 240}, Point{17, 301}}) {
        uint16_t x = 0, y = 0;
        ASSERT_TRUE(touch_to_image(&image, static_cast<uint16_t>(panel.x),
                                   static_cast<uint16_t>(panel.y), &x, &y));
        EXPECT_EQ(kernel_report(props, raw_report(panel)), (Point{x, y}))
            << "finger at panel " << testing::PrintToString(panel);
    }
}

TEST_P(TouchOverlay, ReportsAxesAsLargeAsThePicture)
{
    const Rotation &r = GetParam();
    const TouchProperties p = overlay_properties(r);
    // The kernel sets the raw axes from the sizes and swaps the ranges with them.
    const unsigned x_max = (p.swapped ? p.size_y : p.size_x) - 1;
    const unsigned y_max = (p.swapped ? p.size_x : p.size_y) - 1;
    EXPECT_EQ(x_max, r.width - 1u);
    EXPECT_EQ(y_max, r.height - 1u);
}

INSTANTIATE_TEST_SUITE_P(Rotations, TouchOverlay, kerneltest::kRotations,
                         kerneltest::rotation_name);

}  // namespace
