// Decoding of raw FT6336U register dumps into touch points.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "ft6336u.h"
#include "ft6336u_report.h"

namespace {

// Values no decoded point can take, so a slot still holding them was not written. Decoded x is 319
// minus a 12-bit number, giving 0..319 or, wrapped, 61760..65535, and y is at most 4095.
constexpr touch_coords_t kUntouched = {0xDEAD, 0xBEEF};

// One register dump and the whole report expected from it. Slots beyond the count must keep
// kUntouched, and a false result goes with a touch_num of 0.
struct Dump {
    const char *name;
    uint8_t count;                                     // register 0x02
    std::array<uint8_t, ft6336u::kPointsSize> points;  // registers 0x03..0x0E
    bool result;
    uint16_t touch_num;
    std::array<touch_coords_t, 2> coords;
};

void PrintTo(const Dump &dump, std::ostream *out) { *out << dump.name; }

// Each point takes six bytes: x high, x low, y high, y low and two that the result ignores. Only
// the low nibble of a high byte counts, and x is mirrored: 0x00, 0x05 is raw 5, so 319 - 5 = 314.
// Raw 320 gives -1, stored as 65535. Shorter byte lists are filled up with zeros.
const Dump kDumps[] = {
    {"no_points",
     0,
     {0x00, 0x05, 0x00, 0x06, 0, 0, 0x00, 0x07, 0x00, 0x08, 0, 0},
     false,
     0,
     {kUntouched, kUntouched}},
    {"one_point",
     1,
     {0x00, 0x05, 0x00, 0x06, 0, 0, 0x00, 0x07, 0x00, 0x08, 0, 0},
     true,
     1,
     {{{314, 6}, kUntouched}}},
    {"two_points",
     2,
     {0x00, 0x05, 0x00, 0x06, 0, 0, 0x00, 0x07, 0x00, 0x08, 0, 0},
     true,
     2,
     {{{314, 6}, {312, 8}}}},
    {"raw_x_0_is_last_column",
     1,
     {0x00, 0x00, 0x01, 0xDF, 0, 0},
     true,
     1,
     {{{319, 479}, kUntouched}}},
    {"raw_x_319_is_first_column",
     1,
     {0x01, 0x3F, 0x00, 0x00, 0, 0},
     true,
     1,
     {{{0, 0}, kUntouched}}},
    {"raw_x_320_wraps", 1, {0x01, 0x40, 0x00, 0x00, 0, 0}, true, 1, {{{65535, 0}, kUntouched}}},
    {"largest_raw_values",
     1,
     {0x0F, 0xFF, 0x0F, 0xFF, 0, 0},
     true,
     1,
     {{{static_cast<uint16_t>(319 - 0x0FFF), 0x0FFF}, kUntouched}}},
    {"upper_nibbles_ignored",
     2,
     {0xF1, 0x23, 0xA1, 0x45, 0xFF, 0xFF, 0x80, 0x10, 0x10, 0x20, 0xAA, 0x55},
     true,
     2,
     {{{static_cast<uint16_t>(319 - 0x123), 0x145}, {303, 0x020}}}},
    {"count_3_invalid",
     3,
     {0x00, 0x05, 0x00, 0x06, 0, 0, 0x00, 0x07, 0x00, 0x08, 0, 0},
     false,
     0,
     {kUntouched, kUntouched}},
    {"count_ff_invalid",
     0xFF,
     {0x00, 0x05, 0x00, 0x06, 0, 0, 0x00, 0x07, 0x00, 0x08, 0, 0},
     false,
     0,
     {kUntouched, kUntouched}},
};

class TouchReport : public testing::TestWithParam<Dump> {};

TEST_P(TouchReport, DecodesTheDump)
{
    const Dump &dump = GetParam();
    // The odd touch_num shows that a refused count writes 0 there instead of leaving the field
    // alone.
    touch_data_t report = {{kUntouched, kUntouched}, 0x5555};

    EXPECT_EQ(ft6336u::decode_report(dump.count, dump.points, report), dump.result);
    EXPECT_EQ(report.touch_num, dump.touch_num);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(report.coords[k].x, dump.coords[k].x) << "point " << k;
        EXPECT_EQ(report.coords[k].y, dump.coords[k].y) << "point " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Dumps, TouchReport, testing::ValuesIn(kDumps),
                         [](const testing::TestParamInfo<Dump> &info) {
                             return std::string(info.param.name);
                         });

// Usable at compile time: no bus access hides in the decoding.
static_assert(ft6336u::decode_point(std::array<uint8_t, 6>{0x00, 0x0A, 0x00, 0x14, 0, 0}).x == 309);
// Two is the largest count a report can carry, so 3 is the first one refused above it.
static_assert(!ft6336u::valid_count(3) && ft6336u::valid_count(2));

}  // namespace
