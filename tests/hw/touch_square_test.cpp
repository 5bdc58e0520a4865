// The touch demo's square: 11 x 11 from the touch point, and only the part on
// the panel for a point whose far corner wraps past 65535.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "emulated_module.h"
#include "lcdsim.h"
#include "st7796.h"
#include "touch_square.h"

namespace {

struct SquareCase {
    const char *name;
    uint16_t x, y;
    TouchSquare expected;
};

void PrintTo(const SquareCase &c, std::ostream *out) { *out << c.name; }

class TouchSquareCorners : public testing::TestWithParam<SquareCase> {};

TEST_P(TouchSquareCorners, FarCornerAtPlusTenStartClampedOnlyWhenItWraps)
{
    const SquareCase &c = GetParam();
    const TouchSquare s = touch_square(c.x, c.y);
    EXPECT_EQ(s.x_start, c.expected.x_start);
    EXPECT_EQ(s.y_start, c.expected.y_start);
    EXPECT_EQ(s.x_end, c.expected.x_end);
    EXPECT_EQ(s.y_end, c.expected.y_end);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Points, TouchSquareCorners,
    testing::Values(
        SquareCase{"inside", 100, 200, {100, 200, 110, 210}},
        SquareCase{"past_the_right_and_bottom_edges_unclipped", 315, 475, {315, 475, 325, 485}},
        SquareCase{"raw_x_320_wraps_to_column_9", 65535, 100, {0, 100, 9, 110}},
        SquareCase{"raw_x_329_wraps_to_column_0", 65526, 100, {0, 100, 0, 110}},
        SquareCase{"raw_x_330_does_not_wrap", 65525, 100, {65525, 100, 65535, 110}},
        SquareCase{"y_wraps_too", 10, 65530, {10, 0, 20, 4}}),
    [](const testing::TestParamInfo<SquareCase> &info) { return std::string(info.param.name); });
// clang-format on

// Sent as computed, a wrapped square would fill a band from column 9 to the
// right edge; clamped, the panel shows the square's columns 0..9.
TEST(TouchSquarePanel, WrappedSquareShowsOnlyItsPartOnThePanel)
{
    hwtest::start_module_quietly(st7796_init);
    st7796_clear(0x0400);
    const TouchSquare s = touch_square(65535, 100);
    st7796_draw_rectangle(s.x_start, s.y_start, s.x_end, s.y_end, 0xF800);

    int red = 0;
    for (int y = 0; y < lcdsim::kPanelHeight; ++y) {
        for (int x = 0; x < lcdsim::kPanelWidth; ++x) {
            const bool inside = x <= 9 && y >= 100 && y <= 110;
            EXPECT_EQ(lcdsim::pixel(x, y), inside ? 0xF800 : 0x0400) << x << ", " << y;
            red += inside;
        }
    }
    EXPECT_EQ(red, 110);
    EXPECT_EQ(lcdsim::panel().faults, 0u);
}

}  // namespace
