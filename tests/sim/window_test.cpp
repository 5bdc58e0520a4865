// The live window's pieces that need no display: scale, mouse to panel,
// the second finger, the title, the redraw hooks, and the mouse fed
// through the touch model as the touch script's events are.
#include "sim_test_util.h"
#include "window.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace simtest;
using lcdsim::detail::PanelPoint;

namespace {

// Tests the window's arithmetic and text as plain functions, without opening a window, then the
// two places where it meets the emulator: the counters that tell of panel changes, and
// feed_mouse(), which turns button states into touches. Tables of cases cover scale, mouse mapping
// and title. The tests of fed mouse input register record_report() on the interrupt pin, advance
// emulated time with delay() and compare the collected lines, which are kept under reports_mutex
// because the callback runs on another thread.
TEST(WindowScale, LargestWholeFactorThatFitsTheUsableScreen)
{
    // The frame takes 16 columns and 64 rows; what is left is divided by 320 and 480, and the
    // smaller whole result counts, held within 1 to 16. For 1024 x 1024 that is 1008 / 320 = 3
    // against 960 / 480 = 2, so 2.
    static constexpr struct {
        int width, height, scale;
    } kCases[] = {
        {1920, 1080, 2},    // (1080 - 64) / 480
        {3840, 2160, 4},    // by height again
        {1024, 1024, 2},    // exactly room for 960 + the frame
        {1024, 1023, 1},    // one row short
        {656, 2000, 2},     // by width: 640 + 16
        {655, 2000, 1},     // one column short
        {800, 600, 1},      // smaller than the panel: 1 all the same
        {0, 0, 1},          // no usable area reported
        {99999, 99999, 16}  // the largest factor
    };
    for (const auto &c : kCases)
        EXPECT_EQ(lcdsim::detail::fit_scale(c.width, c.height), c.scale)
            << c.width << " x " << c.height;
}

TEST(WindowScale, EnvironmentValueIsAWholeFactorFrom1To16)
{
    // The whole text must be decimal digits: a leading blank, a sign, a fraction or a trailing
    // letter is refused. "016" is 16, so a leading zero does not mean octal, which would give 14.
    static constexpr struct {
        const char *text;
        int scale;  // 0: refused
    } kCases[] = {{"1", 1}, {"3", 3},  {"16", 16}, {"016", 16}, {"0", 0},  {"17", 0},
                  {"x", 0}, {"2x", 0}, {"-1", 0},  {"1.5", 0},  {" 2", 0}, {"99999999999999", 0},
                  {"", 0}};
    for (const auto &c : kCases) {
        std::string error;
        const std::optional<int> scale = lcdsim::detail::parse_window_scale(c.text, &error);
        if (c.scale) {
            EXPECT_EQ(scale, c.scale) << c.text;
        } else {
            EXPECT_FALSE(scale) << c.text;
            EXPECT_EQ(error, std::string("LCDSIM_WINDOW_SCALE: expected a whole factor from 1 to "
                                         "16, got \"") +
                                 c.text + "\"");
        }
    }
}

TEST(WindowMouse, WindowPixelsMapToThePanelPixelUnderThemClampedToThePanel)
{
    // The panel pixel is the window pixel divided by the scale, rounded down, then held to 0..319
    // and 0..479. At scale 3, 299 gives 99 and 300 gives 100. Points outside count as the nearest
    // edge, so -5000, 50 becomes 0, 16.
    static constexpr struct {
        int x, y, scale;
        PanelPoint expected;
    } kCases[] = {
        {0, 0, 1, {0, 0}},         {319, 479, 1, {319, 479}},   {320, 480, 1, {319, 479}},
        {0, 0, 2, {0, 0}},         {1, 1, 2, {0, 0}},           {2, 3, 2, {1, 1}},
        {639, 959, 2, {319, 479}}, {640, 960, 2, {319, 479}},   {-1, -1, 2, {0, 0}},
        {-5000, 50, 3, {0, 16}},   {5000, -3, 3, {319, 0}},     {299, 449, 3, {99, 149}},
        {300, 450, 3, {100, 150}}, {1279, 1919, 4, {319, 479}}, {4, 0, 4, {1, 0}},
    };
    for (const auto &c : kCases)
        EXPECT_EQ(lcdsim::detail::mouse_to_panel(c.x, c.y, c.scale), c.expected)
            << c.x << ", " << c.y << " at scale " << c.scale;
}

TEST(WindowMouse, SecondFinger60PixelsRightOrLeftWhereRightLeavesThePanel)
{
    // 259 is the last x with room on the right, as 259 + 60 = 319; at 260 the finger goes to the
    // left instead, to 200. y stays the same.
    static constexpr struct {
        PanelPoint first, second;
    } kCases[] = {{{0, 10}, {60, 10}},
                  {{259, 5}, {319, 5}},
                  {{260, 5}, {200, 5}},
                  {{319, 479}, {259, 479}},
                  {{160, 240}, {220, 240}}};
    for (const auto &c : kCases)
        EXPECT_EQ(lcdsim::detail::second_finger(c.first), c.second)
            << c.first.x << ", " << c.first.y;
}

TEST(WindowMouse, ButtonsBecomeFingers)
{
    using lcdsim::detail::mouse_fingers;
    // 300 + 60 would leave the panel, so the second finger is expected at 240.
    const PanelPoint at{300, 40};
    const auto none = mouse_fingers(7, false, false, at);
    EXPECT_EQ(none.at_ms, 7u);
    EXPECT_EQ(none.fingers, 0);
    EXPECT_EQ(mouse_fingers(7, false, true, at).fingers, 0);  // right alone adds nothing
    const auto one = mouse_fingers(8, true, false, at);
    EXPECT_EQ(one.fingers, 1);
    EXPECT_EQ(one.x[0], 300);
    EXPECT_EQ(one.y[0], 40);
    const auto two = mouse_fingers(9, true, true, at);
    EXPECT_EQ(two.fingers, 2);
    EXPECT_EQ(two.x[0], 300);
    EXPECT_EQ(two.y[0], 40);
    EXPECT_EQ(two.x[1], 240);
    EXPECT_EQ(two.y[1], 40);
}

TEST(WindowTitle, PanelStatePointMemoryWritesAndTheProgramsReturn)
{
    // Shared by the cases: the loop sets four flags, and the other fields keep their initial
    // values.
    lcdsim::PanelState state{};
    struct Case {
        bool in_reset, sleeping, display_on, inverted;
        std::optional<PanelPoint> pointer;
        unsigned writes;
        std::optional<int> returned;
        const char *title;
    };
    // Reset wins over sleep, and sleep over the display state: the first case has all four flags
    // set and still says reset. A missing pointer leaves its part out, and a returned status moves
    // to the front, even when it is 0.
    const Case kCases[] = {
        {true, true, true, true, std::nullopt, 0, std::nullopt,
         "lcdsim: reset, inversion on | 0 Memory Writes/s"},
        {false, true, true, false, std::nullopt, 0, std::nullopt,
         "lcdsim: sleep, inversion off | 0 Memory Writes/s"},
        {false, false, false, true, PanelPoint{0, 0}, 3, std::nullopt,
         "lcdsim: display off, inversion on | 0, 0 | 3 Memory Writes/s"},
        {false, false, true, true, PanelPoint{319, 479}, 100, std::nullopt,
         "lcdsim: display on, inversion on | 319, 479 | 100 Memory Writes/s"},
        {false, false, true, true, std::nullopt, 0, 0,
         "lcdsim: the program returned with status 0; close the window to end | display on, "
         "inversion on | 0 Memory Writes/s"},
        {false, false, true, true, PanelPoint{5, 6}, 0, 3,
         "lcdsim: the program returned with status 3; close the window to end | display on, "
         "inversion on | 5, 6 | 0 Memory Writes/s"},
    };
    for (const Case &c : kCases) {
        state.in_reset = c.in_reset;
        state.sleeping = c.sleeping;
        state.display_on = c.display_on;
        state.inverted = c.inverted;
        EXPECT_EQ(lcdsim::detail::window_title(state, c.pointer, c.writes, c.returned), c.title);
    }
}

TEST(WindowRedraw, PanelChangesAndMemoryWritesAreCountedOnlyWhenTheyHappen)
{
    using namespace lcdsim::detail;
    open_buses();
    wake_panel();
    uint64_t generation = panel_generation();
    const uint64_t writes = panel_memory_writes();
    delay(50);
    lcdsim::queue_touch(lcdsim::now_ms(), 1, 2);
    delay(50);
    EXPECT_EQ(panel_generation(), generation) << "nothing sent to the panel";
    window(0, 0, 1, 1);
    EXPECT_GT(panel_generation(), generation);
    // Three commands were sent with their parameters, but only 0x2C counts as a memory write.
    EXPECT_EQ(panel_memory_writes(), writes + 1);
    // Read again after a change, so that the next check can't pass on the earlier one.
    generation = panel_generation();
    pixels({0xF800});
    EXPECT_GT(panel_generation(), generation);
    generation = panel_generation();
    digitalWrite(kLcdRst, 0);
    EXPECT_GT(panel_generation(), generation);
    // Neither the pixel data nor the reset adds to this count, though both moved the generation
    // on.
    EXPECT_EQ(panel_memory_writes(), writes + 1);
}

std::mutex reports_mutex;
std::vector<std::string> reports;

// What the driver would read at each edge: the time, the count and the
// first two point records.
void record_report()
{
    std::string line = std::to_string(lcdsim::now_ms()) + ":";
    for (uint8_t reg = 0x02; reg <= 0x0C; ++reg) {
        if (reg == 0x07 || reg == 0x08)
            continue;  // weight and area of the first point
        // Room for a blank, two hex digits and the terminating zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", lcdsim::touch_register(reg));
        line += hex;
    }
    std::lock_guard<std::mutex> lock(reports_mutex);
    reports.push_back(line);
}

TEST(WindowMouse, FingersAreReportedByTheTouchModelLikeScriptedOnes)
{
    lcdsim::reset();
    ASSERT_EQ(wiringPiSetupGpio(), 0);
    ASSERT_EQ(wiringPiISR(kTpInt, INT_EDGE_FALLING, record_report), 0);
    delay(5);
    // Time stands at 5 here. Reports follow the 10 ms rhythm from this press, so the change to two
    // fingers at 20 shows up at 25.
    lcdsim::detail::feed_mouse(true, false, {10, 300});
    delay(15);  // press at 5, contact at 15
    lcdsim::detail::feed_mouse(true, true, {300, 41});
    delay(10);  // two points at 25
    // With only the right button held no finger is down, so both points lift. Their records keep
    // the last coordinates, and 80 turns into 40 in the x high bytes.
    lcdsim::detail::feed_mouse(false, true, {300, 41});
    delay(30);  // the lift at once, at 30, and nothing after it
    lcdsim::wait_for_interrupts();
    // Raw x is mirrored: 319 - 10 = 309 = 0x135, 319 - 300 = 19, 319 - 240 = 79.
    // count, XH XL YH YL of point 1, XH XL YH YL of point 2.
    const std::vector<std::string> expected = {
        "5: 01 01 35 01 2c ff ff ff ff",
        "15: 01 81 35 01 2c ff ff ff ff",
        "25: 02 80 13 00 29 80 4f 10 29",
        "30: 00 40 13 00 29 40 4f 10 29",
    };
    std::lock_guard<std::mutex> lock(reports_mutex);
    EXPECT_EQ(reports, expected);
}

// A touchpad tap or xdotool click: press and lift at the same emulated
// millisecond. The press is reported, held for its second report, lifted.
TEST(WindowMouse, AnInstantClickIsHeldForOneReportPeriod)
{
    // The second period shows that the hold follows the setting: with 25 the three reports come at
    // 5, 30 and 55.
    for (const uint32_t period : {lcdsim::kDefaultReportPeriodMs, 25u}) {
        lcdsim::reset();
        lcdsim::set_report_period(period);
        {
            // Lines from an earlier pass or test would otherwise stand ahead of the expected ones.
            std::lock_guard<std::mutex> lock(reports_mutex);
            reports.clear();
        }
        ASSERT_EQ(wiringPiSetupGpio(), 0);
        // Registered again in each pass, since reset() drops the callback.
        ASSERT_EQ(wiringPiISR(kTpInt, INT_EDGE_FALLING, record_report), 0);
        delay(5);
        lcdsim::detail::feed_mouse(true, false, {10, 300});
        lcdsim::detail::feed_mouse(false, false, {10, 300});
        delay(100);
        lcdsim::wait_for_interrupts();
        const std::vector<std::string> expected = {
            "5: 01 01 35 01 2c ff ff ff ff",
            std::to_string(5 + period) + ": 01 81 35 01 2c ff ff ff ff",
            std::to_string(5 + 2 * period) + ": 00 41 35 01 2c ff ff ff ff",
        };
        std::lock_guard<std::mutex> lock(reports_mutex);
        EXPECT_EQ(reports, expected) << "report period " << period << " ms";
    }
}

}  // namespace
