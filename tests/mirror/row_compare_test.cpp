// Damage of polled sources: rows compared with the last frame, runs of
// changed rows as rectangles as wide as their changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "row_compare.h"

namespace {

using mirror::Rect;

// Gives compare_rows one 16 x 10 RGB565 frame three times: at first with an empty last buffer,
// then with a case's changes painted in, then untouched. The view points into the pixel vector, so
// painting needs no new view, and last carries the previous frame from call to call.
struct Case {
    const char *name;
    std::vector<Rect> changes;  // filled with a new value
    std::vector<Rect> damage;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// In the adjacent_rows case, columns 1 to 2 of row 2 and 7 to 8 of row 3 become one rectangle from
// column 1 to 8.
const Case kCases[] = {
    {"nothing", {}, {}},
    {"one_pixel", {{5, 7, 1, 1}}, {{5, 7, 1, 1}}},
    {"a_block", {{2, 3, 4, 2}}, {{2, 3, 4, 2}}},
    {"runs_of_rows_apart", {{1, 0, 2, 1}, {6, 5, 3, 2}}, {{1, 0, 2, 1}, {6, 5, 3, 2}}},
    {"adjacent_rows_join_as_wide_as_both", {{1, 2, 2, 1}, {7, 3, 2, 1}}, {{1, 2, 8, 2}}},
    {"whole_frame", {{0, 0, 16, 10}}, {{0, 0, 16, 10}}},
};

class RowCompare : public testing::TestWithParam<Case> {};

TEST_P(RowCompare, FindsTheChangedRowsAndKeepsTheNewFrame)
{
    constexpr int kW = 16, kH = 10;
    std::vector<uint16_t> pixels(kW * kH, 0x1234);
    const mirror::FrameView view{reinterpret_cast<const uint8_t *>(pixels.data()), kW, kH, kW * 2,
                                 mirror::PixelFormat::rgb565};
    std::vector<uint8_t> last;
    // With no earlier frame to compare, the whole frame is damage.
    EXPECT_EQ(mirror::compare_rows(view, &last), (std::vector<Rect>{{0, 0, kW, kH}}));
    for (const Rect &r : GetParam().changes)
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x)
                pixels[std::size_t(y) * kW + x] = 0xBEEF;
    EXPECT_EQ(mirror::compare_rows(view, &last), GetParam().damage);
    EXPECT_EQ(mirror::compare_rows(view, &last), std::vector<Rect>{});  // kept
}

INSTANTIATE_TEST_SUITE_P(Mirror, RowCompare, testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
