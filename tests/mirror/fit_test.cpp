// Fitting a captured output to the panel: where it lands at each rotation
// and size, the exact cells of 1:1 copies, averages and borders, damage-only
// conversion, and panel points mapped back to the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fit.h"

namespace {

using mirror::FrameView;
using mirror::PixelFormat;
using mirror::Point;
using mirror::Rect;

}  // namespace

namespace mirror {
void PrintTo(const Rect &r, std::ostream *os)
{
    *os << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}
void PrintTo(const Point &p, std::ostream *os) { *os << "(" << p.x << ", " << p.y << ")"; }
}  // namespace mirror

namespace {

constexpr int kW = 320, kH = 480;

// An XRGB8888 output whose pixels a function gives.
struct Output {
    int width, height;
    std::vector<uint8_t> bytes;

    template <typename F>
    Output(int w, int h, F rgb_at) : width(w), height(h), bytes(std::size_t(w) * h * 4)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                set(x, y, rgb_at(x, y));
    }
    void set(int x, int y, uint32_t rgb)
    {
        uint8_t *p = &bytes[(std::size_t(y) * width + x) * 4];
        p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16), p[3] = 0xFF;
    }
    FrameView view() const
    {
        return {bytes.data(), width, height, std::size_t(width) * 4, PixelFormat::xrgb8888};
    }
};

uint16_t rgb565(uint32_t rgb)
{
    return uint16_t((rgb >> 19 & 0x1F) << 11 | (rgb >> 10 & 0x3F) << 5 | (rgb >> 3 & 0x1F));
}

// The colour word of panel pixel (x, y) in a frame of Paint's cells.
uint16_t at(const std::vector<uint16_t> &frame, int x, int y)
{
    const uint16_t cell = frame[std::size_t(y) * kW + x];
    return uint16_t(cell << 8 | cell >> 8);
}

// A whole frame fitted from the output.
std::vector<uint16_t> fitted(const Output &out, std::optional<Rect> region, int rotation,
                             uint32_t background, mirror::Fit *fit_out = nullptr)
{
    std::string error;
    std::optional<mirror::Fit> fit =
        mirror::make_fit(out.width, out.height, region, rotation, background, &error);
    EXPECT_TRUE(fit) << error;
    std::vector<uint16_t> frame(std::size_t(kW) * kH);
    if (!fit)
        return frame;
    mirror::fill_background(*fit, frame.data());
    mirror::fit_damage(*fit, out.view(), {fit->region}, frame.data());
    if (fit_out != nullptr)
        *fit_out = *fit;
    return frame;
}

// Every pixel its own colour, so that a misplaced one shows.
uint32_t numbered(int x, int y) { return uint32_t(x) << 12 ^ uint32_t(y) * 0x9E37u; }

struct Placement {
    const char *name;
    int width, height;
    std::optional<Rect> region;
    int rotation;
    Rect placed;  // panel axes at the rotation
};

void PrintTo(const Placement &c, std::ostream *os) { *os << c.name; }

const Placement kPlacements[] = {
    {"landscape_1_to_1", 480, 320, {}, 90, {0, 0, 480, 320}},
    {"portrait_1_to_1", 320, 480, {}, 0, {0, 0, 320, 480}},
    {"half_scale", 960, 640, {}, 270, {0, 0, 480, 320}},
    {"four_by_three_pillarboxed", 640, 480, {}, 90, {26, 0, 427, 320}},
    {"full_hd_letterboxed", 1920, 1080, {}, 90, {0, 25, 480, 270}},
    {"full_hd_upright_panel", 1920, 1080, {}, 0, {0, 150, 320, 180}},
    {"small_square_scaled_up", 100, 100, {}, 180, {0, 80, 320, 320}},
    {"region_scaled_up", 960, 640, Rect{100, 50, 240, 160}, 90, {0, 0, 480, 320}},
};

class FitPlacement : public testing::TestWithParam<Placement> {};

TEST_P(FitPlacement, LandsCentredWithItsAspectKept)
{
    const Placement &c = GetParam();
    std::string error;
    const auto fit = mirror::make_fit(c.width, c.height, c.region, c.rotation, 0, &error);
    ASSERT_TRUE(fit) << error;
    EXPECT_EQ(fit->placed, c.placed);
    EXPECT_EQ(fit->axes.Rotate, c.rotation);
}

INSTANTIATE_TEST_SUITE_P(Fit, FitPlacement, testing::ValuesIn(kPlacements),
                         [](const auto &info) { return std::string(info.param.name); });

// 1:1 at each rotation: the panel pixel that shows output (x, y) is where
// Paint_SetPixel puts logical (x, y); each corner of the output checked.
struct Corners {
    int rotation;
    int width, height;
    Point panel_of_origin, panel_of_last;  // output (0, 0) and (w - 1, h - 1)
};

class FitOneToOne : public testing::TestWithParam<Corners> {};

TEST_P(FitOneToOne, CopiesEveryPixelTruncatedToRgb565)
{
    const Corners &c = GetParam();
    const Output out(c.width, c.height, numbered);
    mirror::Fit fit;
    const std::vector<uint16_t> frame = fitted(out, {}, c.rotation, 0x123456, &fit);
    EXPECT_EQ(at(frame, c.panel_of_origin.x, c.panel_of_origin.y), rgb565(numbered(0, 0)));
    EXPECT_EQ(at(frame, c.panel_of_last.x, c.panel_of_last.y),
              rgb565(numbered(c.width - 1, c.height - 1)));
    // And every pixel: each panel pixel maps back to the output pixel it shows.
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const auto p = mirror::panel_to_output(fit, uint16_t(x), uint16_t(y));
            ASSERT_TRUE(p) << x << "," << y;
            ASSERT_EQ(at(frame, x, y), rgb565(numbered(p->x, p->y))) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fit, FitOneToOne,
                         testing::Values(Corners{0, 320, 480, {0, 0}, {319, 479}},
                                         Corners{90, 480, 320, {319, 0}, {0, 479}},
                                         Corners{180, 320, 480, {319, 479}, {0, 0}},
                                         Corners{270, 480, 320, {0, 479}, {319, 0}}),
                         [](const auto &info) { return std::to_string(info.param.rotation); });

TEST(Fit, DownscaleAveragesEachBoxRoundedTo8BitsThenTruncated)
{
    // Each 2 x 2 box of a 640 x 960 output holds red 7, 8, 8, 8: the
    // average 7.75 rounds to 8, which is 1 in five bits (truncating the
    // average first would give 0). Green and blue: 2, 3, 3, 3 -> 3 -> 0
    // in six bits, and 255, 254, 254, 254 -> 254 -> 31.
    const Output out(640, 960, [](int x, int y) {
        const bool first = x % 2 == 0 && y % 2 == 0;
        return first ? 0x0702FFu : 0x0803FEu;
    });
    const std::vector<uint16_t> frame = fitted(out, {}, 0, 0);
    const uint16_t expected = uint16_t(1 << 11 | 0 << 5 | 31);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(at(frame, x, y), expected) << x << "," << y;
}

TEST(Fit, DownscaleBoxesCoverTheirOwnSourcePixels)
{
    // A 1920 x 1080 output, upright panel: 6 x 6 boxes; box (i, j) holds the
    // grey level of its own index, so any box off by a pixel shows.
    const Output out(1920, 1080, [](int x, int y) {
        const uint32_t v = uint32_t((x / 6 + y / 6) % 256);
        return v << 16 | v << 8 | v;
    });
    const std::vector<uint16_t> frame = fitted(out, {}, 0, 0xFF00FF);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool picture = y >= 150 && y < 330;
            const uint32_t v = uint32_t((x + (y - 150)) % 256);
            const uint16_t expected = picture ? rgb565(v << 16 | v << 8 | v) : rgb565(0xFF00FF);
            ASSERT_EQ(at(frame, x, y), expected) << x << "," << y;
        }
    }
}

TEST(Fit, BordersTakeTheBackgroundColour)
{
    const Output out(640, 480, [](int, int) { return 0xFFFFFFu; });
    const std::vector<uint16_t> frame = fitted(out, {}, 0, 0x204080);
    // Upright panel: 320 x 240 placed at y 120.
    for (int y : {0, 119, 120, 359, 360, 479})
        EXPECT_EQ(at(frame, 5, y), y >= 120 && y < 360 ? 0xFFFF : rgb565(0x204080)) << y;
}

TEST(Fit, DamageConvertsOnlyTheBoxesItTouchesAndCountsTheChangedCells)
{
    Output out(480, 320, [](int, int) { return 0u; });
    mirror::Fit fit;
    std::vector<uint16_t> frame = fitted(out, {}, 0, 0, &fit);  // 1.5 : 1 on an upright panel
    ASSERT_EQ(fit.placed, (Rect{0, 133, 320, 213}));
    const std::vector<uint16_t> before = frame;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 480; ++x)
            out.set(x, y, 0xFFFFFF);  // everything changes ...
    // ... but only this rectangle is said to: source pixels 30..32 touch the
    // boxes 20 ([30, 31)) and 21 ([31, 33)), not 22 ([33, 34)).
    const uint32_t changed = mirror::fit_damage(fit, out.view(), {{30, 30, 3, 3}}, frame.data());
    int differing = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            differing += frame[std::size_t(y) * kW + x] != before[std::size_t(y) * kW + x];
    EXPECT_EQ(changed, 4u);
    EXPECT_EQ(differing, 4);
    EXPECT_EQ(at(frame, 20, 133 + 20), 0xFFFF);
    EXPECT_EQ(at(frame, 21, 133 + 21), 0xFFFF);
    EXPECT_EQ(at(frame, 22, 133 + 21), 0x0000);
    // The same again changes nothing.
    EXPECT_EQ(mirror::fit_damage(fit, out.view(), {{30, 30, 3, 3}}, frame.data()), 0u);
}

TEST(Fit, Rgb565SourcesCopyExactlyAtOneToOne)
{
    std::vector<uint8_t> words(std::size_t(kW) * kH * 2);
    for (std::size_t i = 0; i < words.size() / 2; ++i) {
        const auto w = uint16_t(i * 2654435761u >> 7);
        words[2 * i] = uint8_t(w), words[2 * i + 1] = uint8_t(w >> 8);
    }
    std::string error;
    const auto fit = mirror::make_fit(kW, kH, {}, 0, 0, &error);
    ASSERT_TRUE(fit);
    std::vector<uint16_t> frame(std::size_t(kW) * kH);
    mirror::fit_damage(*fit, {words.data(), kW, kH, std::size_t(kW) * 2, PixelFormat::rgb565},
                       {fit->region}, frame.data());
    for (std::size_t i = 0; i < frame.size(); ++i)
        ASSERT_EQ(at(frame, int(i % kW), int(i / kW)),
                  uint16_t(words[2 * i] | words[2 * i + 1] << 8));
}

struct MappedPoint {
    const char *name;
    int width, height;
    std::optional<Rect> region;
    int rotation;
    Point panel;
    std::optional<Point> output;  // empty: on a border
};

void PrintTo(const MappedPoint &c, std::ostream *os) { *os << c.name; }

const MappedPoint kMappedPoints[] = {
    {"landscape_origin", 480, 320, {}, 90, {319, 0}, Point{0, 0}},
    {"landscape_far_corner", 480, 320, {}, 90, {0, 479}, Point{479, 319}},
    {"portrait_180", 320, 480, {}, 180, {0, 0}, Point{319, 479}},
    {"half_scale_box_centre", 960, 640, {}, 90, {319, 0}, Point{0, 0}},
    {"full_hd_box_centre", 1920, 1080, {}, 90, {319 - 26, 1}, Point{5, 5}},
    {"full_hd_top_border", 1920, 1080, {}, 90, {319 - 24, 1}, std::nullopt},
    {"full_hd_bottom_border", 1920, 1080, {}, 90, {319 - 295, 1}, std::nullopt},
    {"pillarbox_left_border", 640, 480, {}, 90, {100, 25}, std::nullopt},
    {"pillarbox_first_column", 640, 480, {}, 90, {319, 26}, Point{0, 0}},
    {"region_offset", 960, 640, Rect{100, 50, 240, 160}, 90, {319, 0}, Point{100, 50}},
    {"region_far_corner", 960, 640, Rect{100, 50, 240, 160}, 90, {0, 479}, Point{339, 209}},
};

class FitPointBack : public testing::TestWithParam<MappedPoint> {};

TEST_P(FitPointBack, LandsOnTheOutputPointShownThereOrNowhere)
{
    const MappedPoint &c = GetParam();
    std::string error;
    const auto fit = mirror::make_fit(c.width, c.height, c.region, c.rotation, 0, &error);
    ASSERT_TRUE(fit) << error;
    EXPECT_EQ(mirror::panel_to_output(*fit, uint16_t(c.panel.x), uint16_t(c.panel.y)), c.output);
}

INSTANTIATE_TEST_SUITE_P(Fit, FitPointBack, testing::ValuesIn(kMappedPoints),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Fit, ARegionOutsideTheOutputIsRefused)
{
    std::string error;
    EXPECT_FALSE(mirror::make_fit(480, 320, Rect{400, 0, 100, 100}, 90, 0, &error));
    EXPECT_EQ(error, "region 100x100+400+0 does not lie inside the output's 480 x 320");
}

}  // namespace
