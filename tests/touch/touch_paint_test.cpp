// touch_to_image against Paint_SetPixel itself: for every rotation and
// mirroring, the pixel drawn at the mapped point is the touched one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "touch_paint.h"

namespace {

struct Layout {
    uint16_t width, height;  // the buffer, in panel pixels
    uint16_t rotate;
    uint8_t mirror;
};

std::string layout_name(const Layout &l)
{
    static const char *const kMirrors[] = {"none", "horizontal", "vertical", "origin"};
    return std::to_string(l.width) + "x" + std::to_string(l.height) + "_rotate" +
           std::to_string(l.rotate) + "_mirror_" + kMirrors[l.mirror];
}

void PrintTo(const Layout &l, std::ostream *out) { *out << layout_name(l); }

std::vector<Layout> all_layouts()
{
    std::vector<Layout> layouts;
    for (const auto &[w, h] : {std::pair<uint16_t, uint16_t>{320, 480}, {7, 5}})
        for (uint16_t rotate : {0, 90, 180, 270})
            for (uint8_t mirror = MIRROR_NONE; mirror <= MIRROR_ORIGIN; ++mirror)
                layouts.push_back({w, h, rotate, mirror});
    return layouts;
}

class TouchToImage : public testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        const Layout &l = GetParam();
        cells_.assign(std::size_t{l.width} * l.height, 0);
        Paint_NewImage(cells_.data(), l.width, l.height, l.rotate, 0, 16);
        Paint.Mirror = l.mirror;  // as Paint_SetMirroring, without its line
    }

    std::vector<uint16_t> cells_;
};

// Every panel point of the buffer: drawing at the mapped point sets that
// cell and no other (each is cleared again, so a stray one stays set).
TEST_P(TouchToImage, DrawingAtTheMappedPointHitsTheTouchedPixel)
{
    const Layout &l = GetParam();
    int wrong = 0;
    for (uint16_t py = 0; py < l.height; ++py) {
        for (uint16_t px = 0; px < l.width; ++px) {
            uint16_t x = 0, y = 0;
            ASSERT_TRUE(touch_to_image(&Paint, px, py, &x, &y)) << px << ", " << py;
            ASSERT_LT(x, Paint.Width);
            ASSERT_LT(y, Paint.Height);
            Paint_SetPixel(x, y, 0xFFFF);
            uint16_t &cell = cells_[std::size_t{py} * l.width + px];
            if (cell != 0xFFFF && wrong++ < 5)
                ADD_FAILURE() << "panel (" << px << ", " << py << ") mapped to (" << x << ", " << y
                              << ") draws elsewhere";
            cell = 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(cells_, std::vector<uint16_t>(cells_.size(), 0));
}

TEST_P(TouchToImage, PointsOutsideTheBufferAreRefused)
{
    const Layout &l = GetParam();
    const uint16_t outside[][2] = {
        {l.width, 0}, {0, l.height}, {l.width, l.height}, {UINT16_MAX, UINT16_MAX}};
    for (const auto &p : outside) {
        uint16_t x = 1234, y = 4321;
        EXPECT_FALSE(touch_to_image(&Paint, p[0], p[1], &x, &y)) << p[0] << ", " << p[1];
        EXPECT_EQ(x, 1234);
        EXPECT_EQ(y, 4321);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TouchToImage, testing::ValuesIn(all_layouts()),
                         [](const auto &info) { return layout_name(info.param); });

// The case of a program drawing a landscape screen.
TEST(TouchToImageExample, PanelPointInALandscapeImage)
{
    std::vector<uint16_t> cells(320 * 480);
    Paint_NewImage(cells.data(), 320, 480, 90, 0, 16);
    uint16_t x = 0, y = 0;
    ASSERT_TRUE(touch_to_image(&Paint, 160, 240, &x, &y));
    EXPECT_EQ(x, 240);
    EXPECT_EQ(y, 159);
}

// What Paint_SetPixel draws nothing with, nothing is mapped into.
TEST(TouchToImageExample, RotationOrMirroringPaintDoesNotDrawWith)
{
    std::vector<uint16_t> cells(320 * 480);
    Paint_NewImage(cells.data(), 320, 480, 45, 0, 16);
    uint16_t x = 7, y = 7;
    EXPECT_FALSE(touch_to_image(&Paint, 10, 10, &x, &y));
    Paint_NewImage(cells.data(), 320, 480, 0, 0, 16);
    Paint.Mirror = MIRROR_ORIGIN + 1;
    EXPECT_FALSE(touch_to_image(&Paint, 10, 10, &x, &y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
}

}  // namespace
