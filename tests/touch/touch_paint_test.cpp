// touch_to_image against Paint_SetPixel itself: for every rotation and
// mirroring, the pixel drawn at the mapped point is the touched one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "touch_gestures.h"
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

// A report past an edge (get_touch_data's x wraps below 0 to 65535 and
// down) is mapped as the point on the nearer edge.
TEST_P(TouchToImage, ClampedPointsPastAnEdgeCountAtTheNearerEdge)
{
    const Layout &l = GetParam();
    const auto w = l.width, h = l.height;
    const uint16_t last_x = static_cast<uint16_t>(w - 1), last_y = static_cast<uint16_t>(h - 1);
    const struct {
        uint16_t x, y, edge_x, edge_y;
    } cases[] = {
        {65533, 2, 0, 2},                                  // raw x 322
        {61760, 2, 0, 2},                                  // raw x 4095
        {w, 2, last_x, 2},                                 // just past the right
        {1, 65535, 1, 0},                                  // just above the top
        {1, h, 1, last_y},                                 // just past the bottom
        {1, 4095, 1, last_y},                              // the furthest raw y
        {65535, 65535, 0, 0},                              // past a corner
        {static_cast<uint16_t>(w + 30000), 0, last_x, 0},  // far, but nearer the right
        {static_cast<uint16_t>(65536 - 30000), 0, 0, 0},   // far, but nearer the left
        {last_x, last_y, last_x, last_y},                  // inside: as it is
    };
    for (const auto &c : cases) {
        uint16_t want_x = 0, want_y = 0, x = 1234, y = 4321;
        ASSERT_TRUE(touch_to_image(&Paint, c.edge_x, c.edge_y, &want_x, &want_y));
        ASSERT_TRUE(touch_to_image_clamped(&Paint, c.x, c.y, &x, &y)) << c.x << ", " << c.y;
        EXPECT_EQ(x, want_x) << c.x << ", " << c.y;
        EXPECT_EQ(y, want_y) << c.x << ", " << c.y;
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

// A swipe from the middle of the panel that ends past one of its edges is
// a swipe towards that edge, in the drawing's axes: the end point counts at
// the edge, not at the far side (x = 319 - raw x wraps past the left edge).
TEST(TouchToImageClamped, SwipesEndingPastEachEdge)
{
    constexpr auto kUp = TOUCH_GESTURE_SWIPE_UP, kDown = TOUCH_GESTURE_SWIPE_DOWN,
                   kLeft = TOUCH_GESTURE_SWIPE_LEFT, kRight = TOUCH_GESTURE_SWIPE_RIGHT;
    struct Edge {
        const char *name;
        uint16_t x, y;                    // the swipe's last report, past the edge
        touch_gesture_kind_t kind[4][4];  // by rotation / 90, then mirroring
    };
    // Each row: no mirroring, horizontal, vertical, both.
    const Edge edges[] = {
        {"left (raw x 322)",
         65533,
         240,
         {{kLeft, kRight, kLeft, kRight},
          {kDown, kUp, kDown, kUp},
          {kRight, kLeft, kRight, kLeft},
          {kUp, kDown, kUp, kDown}}},
        {"right",
         322,
         240,
         {{kRight, kLeft, kRight, kLeft},
          {kUp, kDown, kUp, kDown},
          {kLeft, kRight, kLeft, kRight},
          {kDown, kUp, kDown, kUp}}},
        {"top",
         160,
         65533,
         {{kUp, kUp, kDown, kDown},
          {kLeft, kLeft, kRight, kRight},
          {kDown, kDown, kUp, kUp},
          {kRight, kRight, kLeft, kLeft}}},
        {"bottom",
         160,
         483,
         {{kDown, kDown, kUp, kUp},
          {kRight, kRight, kLeft, kLeft},
          {kUp, kUp, kDown, kDown},
          {kLeft, kLeft, kRight, kRight}}},
    };
    std::vector<uint16_t> cells(320 * 480);
    for (const Edge &edge : edges) {
        for (uint16_t turn = 0; turn < 4; ++turn) {
            for (uint8_t mirror = MIRROR_NONE; mirror <= MIRROR_ORIGIN; ++mirror) {
                Paint_NewImage(cells.data(), 320, 480, static_cast<uint16_t>(turn * 90), 0, 16);
                Paint.Mirror = mirror;
                touch_gestures_t gestures;
                touch_gestures_init(&gestures);
                const touch_event_t panel[] = {{TOUCH_DOWN, 160, 240, 0},
                                               {TOUCH_UP, edge.x, edge.y, 200}};
                for (touch_event_t e : panel) {
                    ASSERT_TRUE(touch_to_image_clamped(&Paint, e.x, e.y, &e.x, &e.y));
                    touch_gestures_feed(&gestures, &e);
                }
                touch_gesture_t gesture{};
                ASSERT_TRUE(touch_gestures_next(&gestures, 200, &gesture))
                    << edge.name << " " << turn * 90 << " " << int{mirror};
                EXPECT_STREQ(touch_gesture_name(gesture.kind),
                             touch_gesture_name(edge.kind[turn][mirror]))
                    << edge.name << ", rotation " << turn * 90 << ", mirroring " << int{mirror};
            }
        }
    }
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
    EXPECT_FALSE(touch_to_image_clamped(&Paint, 10, 10, &x, &y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
}

}  // namespace
