// The update planner as a pure function: from the frame, what the panel
// shows and the bus costs to the areas that st7796_update sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "st7796.h"
#include "st7796_plan.h"

namespace st7796_plan {
// Found by GoogleTest beside the type.
void PrintTo(const Area &a, std::ostream *out)
{
    *out << "(" << a.x0 << "," << a.y0 << ")-(" << a.x1 << "," << a.y1 << ")";
}
}  // namespace st7796_plan

namespace {

using st7796_plan::Area;
using st7796_plan::AreaList;
using st7796_plan::Rule;

constexpr int kWidth = ST7796_WIDTH;
constexpr int kHeight = ST7796_HEIGHT;
constexpr std::size_t kCells = std::size_t{kWidth} * kHeight;
constexpr Area kWhole{0, 0, kWidth - 1, kHeight - 1};

const st7796_plan::BusCosts kCosts = st7796_plan::pi_bus_costs();

using Cells = std::vector<uint16_t>;

// The frame: shown with every pixel of the rectangles changed.
Cells changed(const Cells &shown, const std::vector<Area> &rects)
{
    Cells frame = shown;
    for (const Area &r : rects)
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x)
                frame[static_cast<std::size_t>(y) * kWidth + x] ^= 0xFFFF;
    return frame;
}

std::vector<Area> list(const AreaList &areas) { return {areas.begin(), areas.end()}; }

// Areas in a fixed order, whatever order the planner found them in.
std::vector<Area> sorted(std::vector<Area> areas)
{
    std::sort(areas.begin(), areas.end(), [](const Area &a, const Area &b) {
        return std::tie(a.y0, a.x0, a.y1, a.x1) < std::tie(b.y0, b.x0, b.y1, b.x1);
    });
    return areas;
}

TEST(PlanCosts, AWindowIsWorth306PixelsOnAPi3)
{
    // 6 ioctls of 17 us, 6 D/C changes of 3 us, 11 command bytes polled at
    // 225 ns; a pixel 400 ns, 450 ns in a window under 67 pixels (a transfer
    // under 133 bytes, which spi-bcm2835 polls at 40 MHz).
    EXPECT_EQ(kCosts.window_ns, 6 * 17000u + 6 * 3000u + 11 * 225u);
    EXPECT_EQ(kCosts.pixel_ns, 400u);
    EXPECT_EQ(kCosts.polled_pixel_ns, 450u);
    EXPECT_EQ(kCosts.window_ns / kCosts.pixel_ns, 306u);
    EXPECT_EQ(st7796_plan::cost_ns(Area{0, 0, 65, 0}, kCosts), kCosts.window_ns + 66 * 450u);
    EXPECT_EQ(st7796_plan::cost_ns(Area{0, 0, 66, 0}, kCosts), kCosts.window_ns + 67 * 400u);
}

struct PlanCase {
    const char *name;
    std::vector<Area> changes;
    std::vector<Area> areas;  // what plan_update gives, in sorted order
};

void PrintTo(const PlanCase &c, std::ostream *out) { *out << c.name; }

class PlanUpdate : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanUpdate, GivesTheseAreas)
{
    const PlanCase &c = GetParam();
    const Cells shown(kCells, 0x1234);
    const Cells frame = changed(shown, c.changes);
    EXPECT_EQ(sorted(list(st7796_plan::plan_update(frame.data(), shown.data(), kCosts))),
              sorted(c.areas));
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, PlanUpdate,
    testing::Values(
        PlanCase{"nothing", {}, {}},
        PlanCase{"one_pixel", {{160, 240, 160, 240}}, {{160, 240, 160, 240}}},
        PlanCase{
            "corners", {{0, 0, 0, 0}, {319, 479, 319, 479}}, {{0, 0, 0, 0}, {319, 479, 319, 479}}},
        PlanCase{"block", {{10, 20, 42, 26}}, {{10, 20, 42, 26}}},
        // Gaps of up to 8 pixels in a row join at once.
        PlanCase{"row_gap_of_8", {{10, 5, 10, 5}, {19, 5, 19, 5}}, {{10, 5, 19, 5}}},
        // Two single pixels 306 apart share a window, 307 apart do not.
        PlanCase{"row_gap_at_the_break_even",
                 {{10, 50, 10, 50}, {317, 50, 317, 50}},
                 {{10, 50, 317, 50}}},
        PlanCase{"row_gap_past_the_break_even",
                 {{10, 50, 10, 50}, {318, 50, 318, 50}},
                 {{10, 50, 10, 50}, {318, 50, 318, 50}}},
        // Side by side: one window while the gap between them costs less.
        PlanCase{"blocks_side_by_side",
                 {{100, 100, 109, 114}, {130, 100, 139, 114}},
                 {{100, 100, 139, 114}}},
        PlanCase{"blocks_side_by_side_a_row_taller",
                 {{100, 100, 109, 115}, {130, 100, 139, 115}},
                 {{100, 100, 109, 115}, {130, 100, 139, 115}}},
        PlanCase{"blocks_far_apart",
                 {{0, 0, 49, 49}, {200, 300, 249, 349}},
                 {{0, 0, 49, 49}, {200, 300, 249, 349}}},
        // The bar takes one row of the stem; the rest of the stem is its own.
        PlanCase{"narrow_stem_under_a_wide_bar",
                 {{0, 100, 299, 104}, {150, 105, 151, 304}},
                 {{0, 100, 299, 105}, {150, 106, 151, 304}}},
        // An L: the two arms, not their bounding box.
        PlanCase{
            "l_shape", {{0, 0, 9, 199}, {10, 190, 309, 199}}, {{0, 0, 9, 189}, {0, 190, 309, 199}}},
        // A frame around the screen: four strips, never the whole frame.
        PlanCase{"border",
                 {{0, 0, 319, 1}, {0, 478, 319, 479}, {0, 2, 1, 477}, {318, 2, 319, 477}},
                 {{0, 0, 319, 1}, {0, 2, 1, 477}, {318, 2, 319, 477}, {0, 478, 319, 479}}},
        PlanCase{"everything", {kWhole}, {kWhole}}),
    [](const testing::TestParamInfo<PlanCase> &info) { return std::string(info.param.name); });

// What every plan keeps to: each changed pixel in exactly one area, areas
// within the panel, none overlapping, the chosen plan no dearer than the
// cheapest rule or the whole frame.
testing::AssertionResult sound(const AreaList &areas, const Cells &frame, const Cells &shown)
{
    std::vector<uint8_t> covered(kCells, 0);
    for (const Area &a : areas) {
        if (a.x0 > a.x1 || a.y0 > a.y1 || a.x1 >= kWidth || a.y1 >= kHeight)
            return testing::AssertionFailure() << "bad area " << testing::PrintToString(a);
        for (int y = a.y0; y <= a.y1; ++y)
            for (int x = a.x0; x <= a.x1; ++x)
                if (covered[static_cast<std::size_t>(y) * kWidth + x]++ != 0)
                    return testing::AssertionFailure()
                           << "(" << x << ", " << y << ") lies in two areas";
    }
    for (std::size_t i = 0; i < kCells; ++i)
        if (frame[i] != shown[i] && covered[i] == 0)
            return testing::AssertionFailure()
                   << "changed (" << i % kWidth << ", " << i / kWidth << ") is not sent";
    return testing::AssertionSuccess();
}

TEST(PlanRules, RandomChangesAreCoveredOnceAndTheCheapestIsChosen)
{
    std::mt19937 random(23);
    auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const Cells shown(kCells, 0);
    for (int step = 0; step < 60; ++step) {
        std::vector<Area> rects;
        for (int n = uniform(1, 12); n > 0; --n) {
            const int x0 = uniform(0, kWidth - 1), y0 = uniform(0, kHeight - 1);
            const int x1 = std::min(kWidth - 1, x0 + uniform(0, uniform(0, 1) ? 6 : 200));
            const int y1 = std::min(kHeight - 1, y0 + uniform(0, uniform(0, 1) ? 6 : 300));
            rects.push_back({static_cast<uint16_t>(x0), static_cast<uint16_t>(y0),
                             static_cast<uint16_t>(x1), static_cast<uint16_t>(y1)});
        }
        Cells frame = changed(shown, {});
        for (const Area &r : rects)  // overlapping rectangles may change a pixel back
            frame = changed(frame, {r});
        SCOPED_TRACE("step " + std::to_string(step));

        uint64_t cheapest = UINT64_MAX;
        for (Rule rule : {Rule::grow, Rule::capped, Rule::bands, Rule::bounding_box, Rule::full}) {
            const AreaList areas = st7796_plan::plan_by(rule, frame.data(), shown.data(), kCosts);
            EXPECT_TRUE(sound(areas, frame, shown)) << static_cast<int>(rule);
            cheapest = std::min(cheapest, st7796_plan::cost_ns(areas, kCosts));
        }
        const AreaList plan = st7796_plan::plan_update(frame.data(), shown.data(), kCosts);
        EXPECT_TRUE(sound(plan, frame, shown));
        EXPECT_EQ(st7796_plan::cost_ns(plan, kCosts), cheapest);
        EXPECT_LE(cheapest, st7796_plan::cost_ns(kWhole, kCosts));
    }
}

// Patterns that cost a planner the most: many changed spans in every row.
// A plan of them costs at most the whole frame; where the changes line up
// in columns, each column is one window.
struct PatternCase {
    const char *name;
    bool (*changed)(int x, int y);
    std::vector<Area> areas;  // what plan_update gives, in sorted order; none: any sound plan
    double most_of_full;      // its bus time at most, as a part of the whole frame's
};

void PrintTo(const PatternCase &c, std::ostream *out) { *out << c.name; }

std::vector<Area> columns(int first, int step, uint16_t last_row)
{
    std::vector<Area> areas;
    for (int x = first; x < kWidth; x += step)
        areas.push_back({static_cast<uint16_t>(x), 0, static_cast<uint16_t>(x), last_row});
    return areas;
}

bool picked_row(int y) { return (static_cast<unsigned>(y) * 2654435761u >> 7) % 480 < 300; }

class PlanPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(PlanPattern, IsSoundAndNoDearerThanItShouldBe)
{
    const PatternCase &c = GetParam();
    const Cells shown(kCells, 0x1234);
    Cells frame = shown;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (c.changed(x, y))
                frame[static_cast<std::size_t>(y) * kWidth + x] ^= 0xFFFF;
    const AreaList plan = st7796_plan::plan_update(frame.data(), shown.data(), kCosts);
    EXPECT_TRUE(sound(plan, frame, shown));
    if (!c.areas.empty()) {
        EXPECT_EQ(sorted(list(plan)), sorted(c.areas));
    }
    EXPECT_LE(static_cast<double>(st7796_plan::cost_ns(plan, kCosts)),
              c.most_of_full * static_cast<double>(st7796_plan::cost_ns(kWhole, kCosts)));
}

INSTANTIATE_TEST_SUITE_P(
    Adversarial, PlanPattern,
    testing::Values(
        PatternCase{"dot_every_10_px_odd_rows_shifted_5",
                    [](int x, int y) { return (x + y % 2 * 5) % 10 == 0; }, columns(0, 5, 479),
                    0.33},
        PatternCase{"dot_every_10_px_300_rows_shifted_5",
                    [](int x, int y) { return (x + (picked_row(y) ? 5 : 0)) % 10 == 0; },
                    {},
                    0.33},
        PatternCase{"dot_every_10_px_in_columns", [](int x, int) { return x % 10 == 0; },
                    columns(0, 10, 479), 0.17},
        PatternCase{"dot_every_10_px_every_third_row",
                    [](int x, int y) { return y % 3 == 0 && x % 10 == 0; }, columns(0, 10, 477),
                    0.17},
        PatternCase{"dot_every_10_px_on_a_diagonal",
                    [](int x, int y) { return (x + y) % 10 == 0; },
                    {kWhole},
                    1.0},
        PatternCase{"one_pixel_in_16_at_random",
                    [](int x, int y) {
                        return (static_cast<unsigned>(y * kWidth + x) * 2654435761u >> 12) % 16 ==
                               0;
                    },
                    {kWhole},
                    1.0}),
    [](const testing::TestParamInfo<PatternCase> &info) { return std::string(info.param.name); });

// Bands: a run continues down only through bands with the same columns,
// over the changed rows of its first and last band.
TEST(PlanRules, BandsContinueARunOnlyWhileItsColumnsStay)
{
    const Cells shown(kCells, 0);
    const Cells frame =
        changed(shown, {{10, 2, 20, 31}, {10, 32, 25, 47}, {40, 5, 40, 60}, {60, 100, 61, 130}});
    EXPECT_EQ(sorted(list(st7796_plan::plan_by(Rule::bands, frame.data(), shown.data(), kCosts))),
              sorted({{10, 2, 20, 31}, {10, 32, 25, 47}, {40, 2, 40, 60}, {60, 100, 61, 130}}));
}

// A rule whose parts already cost more than the whole frame stops there and
// sends the frame.
TEST(PlanRules, GrowAndCappedStopOncePastTheWholeFrame)
{
    const Cells shown(kCells, 0);
    Cells frame = shown;
    for (int y = 0; y < kHeight; ++y)
        for (int x = (y * 7) % 10; x < kWidth; x += 10)
            frame[static_cast<std::size_t>(y) * kWidth + x] = 0xFFFF;
    for (Rule rule : {Rule::grow, Rule::capped})
        EXPECT_EQ(list(st7796_plan::plan_by(rule, frame.data(), shown.data(), kCosts)),
                  std::vector<Area>{kWhole});
}

// Grow and capped weigh joins only on frames of at most kMaxJoinedSpans
// spans: dots every 10 px down columns, one row more than that allows, go
// out whole by them (bands still gives the columns).
TEST(PlanRules, GrowAndCappedSendTheWholeFrameOverTheirSpanLimit)
{
    constexpr int kDotsPerRow = kWidth / 10;
    constexpr int kRowsAllowed = static_cast<int>(st7796_plan::kMaxJoinedSpans) / kDotsPerRow;
    const Cells shown(kCells, 0);
    for (const int rows : {kRowsAllowed, kRowsAllowed + 1}) {
        Cells frame = shown;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < kWidth; x += 10)
                frame[static_cast<std::size_t>(y) * kWidth + x] = 0xFFFF;
        const auto last_row = static_cast<uint16_t>(rows - 1);
        const std::vector<Area> expected =
            rows == kRowsAllowed ? columns(0, 10, last_row) : std::vector<Area>{kWhole};
        for (Rule rule : {Rule::grow, Rule::capped}) {
            EXPECT_EQ(sorted(list(st7796_plan::plan_by(rule, frame.data(), shown.data(), kCosts))),
                      sorted(expected))
                << rows << " rows";
        }
        EXPECT_EQ(
            sorted(list(st7796_plan::plan_by(Rule::bands, frame.data(), shown.data(), kCosts))),
            sorted(columns(0, 10, last_row)));
    }
}

// One pixel in three changed: every rule's windows cost more than the
// frame, which goes out whole.
TEST(PlanRules, DenseScatteredChangesSendTheWholeFrame)
{
    const Cells shown(kCells, 0);
    Cells frame = shown;
    for (std::size_t i = 0; i < kCells; i += 3)
        frame[i] = 0xFFFF;
    EXPECT_EQ(list(st7796_plan::plan_update(frame.data(), shown.data(), kCosts)),
              std::vector<Area>{kWhole});
}

// More areas than the list holds, as only windows far cheaper than the
// Pi's make: the rule sends the whole frame.
TEST(PlanRules, MoreAreasThanTheListHoldsSendTheWholeFrame)
{
    const st7796_plan::BusCosts cheap_windows{400, 400, 450};  // worth one pixel
    const Cells shown(kCells, 0);
    Cells frame = shown;
    // A pixel every 20 columns of every 12th row: 16 x 40 = 640 lone pixels.
    for (int y = 0; y < kHeight; y += 12)
        for (int x = 0; x < kWidth; x += 20)
            frame[static_cast<std::size_t>(y) * kWidth + x] = 0xFFFF;
    for (Rule rule : {Rule::grow, Rule::capped})
        EXPECT_EQ(list(st7796_plan::plan_by(rule, frame.data(), shown.data(), cheap_windows)),
                  std::vector<Area>{kWhole});
    // Fewer of them fit.
    for (std::size_t i = 0; i < kCells / 2; ++i)
        frame[i] = 0;
    EXPECT_EQ(st7796_plan::plan_by(Rule::grow, frame.data(), shown.data(), cheap_windows).size(),
              320u);
}

}  // namespace
