// ST7796 panel driver against the emulated module: the bytes, D/C levels
// and delays on the bus, and the frame memory they produce.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "bus_trace.h"
#include "emulated_module.h"
#include "lcdsim.h"
#include "st7796.h"

using hwtest::append_block;
using hwtest::append_command;
using hwtest::append_window;
using hwtest::events;

namespace {

constexpr int kWidth = lcdsim::kPanelWidth;
constexpr int kHeight = lcdsim::kPanelHeight;

class St7796 : public testing::Test {
protected:
    // Starts the module but not the driver, so the init test can record the reset and the whole
    // sequence; tests that draw call init() first.
    void SetUp() override { hwtest::start_module_quietly(); }

    // Runs the driver's init and then empties the trace, so events() afterwards lists just what
    // the tested call put on the bus. Without the clear, the exact comparisons would also see the
    // reset and the init commands.
    void init()
    {
        st7796_init();
        lcdsim::clear_trace();
    }

    // Pixels of the frame memory that differ from 0, the power-on content.
    static int written_pixels()
    {
        int count = 0;
        for (uint16_t value : lcdsim::frame())
            count += value != 0;
        return count;
    }

    // True when exactly the inclusive rectangle holds colour and the rest 0.
    static testing::AssertionResult frame_is_rectangle(int xs, int ys, int xe, int ye,
                                                       uint16_t colour)
    {
        // Takes the frame memory once and checks the panel row by row, stopping at the first wrong
        // pixel. Pixels outside the rectangle must still be 0, so stray writes fail as well as
        // gaps. The colour must not be 0, or an unpainted rectangle would pass.
        const std::vector<uint16_t> frame = lcdsim::frame();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x >= xs && x <= xe && y >= ys && y <= ye;
                const uint16_t expected = inside ? colour : 0;
                const uint16_t actual = frame[static_cast<std::size_t>(y) * kWidth + x];
                if (actual != expected)
                    return testing::AssertionFailure()
                           << "pixel (" << x << ", " << y << ") is 0x" << std::hex << actual
                           << ", expected 0x" << expected;
            }
        }
        return testing::AssertionSuccess();
    }
};

TEST_F(St7796, InitSendsResetThenTheSequenceWithItsDelays)
{
    const uint64_t start = lcdsim::now_ms();
    st7796_init();

    // Reset is pin 27 high, low, high, with 100 ms after each level, and must come before the
    // first command.
    std::vector<std::string> expected = {"write 27 1", "delay 100",  "write 27 0",
                                         "delay 100",  "write 27 1", "delay 100"};
    append_command(expected, 0x11);
    expected.push_back("delay 120");
    append_command(expected, 0x36, {0x08});
    append_command(expected, 0x3A, {0x05});
    append_command(expected, 0xF0, {0xC3});
    append_command(expected, 0xF0, {0x96});
    append_command(expected, 0xB4, {0x01});
    append_command(expected, 0xB7, {0xC6});
    append_command(expected, 0xC0, {0x80, 0x45});
    append_command(expected, 0xC1, {0x13});
    append_command(expected, 0xC2, {0xA7});
    append_command(expected, 0xC5, {0x0A});
    append_command(expected, 0xE8, {0x40, 0x8A, 0x00, 0x00, 0x29, 0x19, 0xA5, 0x33});
    append_command(
        expected, 0xE0,
        {0xD0, 0x08, 0x0F, 0x06, 0x06, 0x33, 0x30, 0x33, 0x47, 0x17, 0x13, 0x13, 0x2B, 0x31});
    append_command(
        expected, 0xE1,
        {0xD0, 0x0A, 0x11, 0x0B, 0x09, 0x07, 0x2F, 0x33, 0x47, 0x38, 0x15, 0x16, 0x2C, 0x32});
    append_command(expected, 0xF0, {0x3C});
    append_command(expected, 0xF0, {0x69});
    expected.push_back("delay 120");
    append_command(expected, 0x21);
    append_command(expected, 0x29);

    EXPECT_EQ(events(), expected);
    // Three delays of 100 and two of 120 add up to 540 ms, which leaves no millisecond for
    // anything else.
    EXPECT_EQ(lcdsim::now_ms() - start, 540u);

    const lcdsim::PanelState panel = lcdsim::panel();
    EXPECT_FALSE(panel.in_reset);
    EXPECT_FALSE(panel.sleeping);
    EXPECT_TRUE(panel.display_on);
    EXPECT_TRUE(panel.inverted);
    EXPECT_EQ(panel.madctl, 0x08);
    EXPECT_EQ(panel.colmod, 0x05);
    EXPECT_EQ(panel.faults, 0u) << testing::PrintToString(lcdsim::fault_log());
}

// columns holds xs then xe and rows holds ys then ye, each as two bytes with the high one first:
// 315 is 0x013B, so it is expected as 0x01, 0x3B.
struct WindowCase {
    const char *name;
    uint16_t xs, ys, xe, ye;
    std::vector<uint8_t> columns, rows;
};

void PrintTo(const WindowCase &c, std::ostream *out) { *out << c.name; }

class St7796Window : public St7796, public testing::WithParamInterface<WindowCase> {};

TEST_P(St7796Window, SendsBigEndianWordsUnchangedThenMemoryWrite)
{
    init();
    const WindowCase &c = GetParam();
    st7796_set_windows(c.xs, c.ys, c.xe, c.ye);

    // Just the address bytes are compared and no pixel follows, so coordinates that are off the
    // panel or in reverse order can be checked here: st7796_set_windows passes them on, while
    // st7796_draw_rectangle sorts its corners before it sends a window.
    std::vector<std::string> expected;
    append_command(expected, 0x2A);
    append_block(expected, c.columns);
    append_command(expected, 0x2B);
    append_block(expected, c.rows);
    append_command(expected, 0x2C);
    EXPECT_EQ(events(), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Windows, St7796Window,
    testing::Values(
        WindowCase{"whole_panel", 0, 0, 319, 479,
                   {0x00, 0x00, 0x01, 0x3F}, {0x00, 0x00, 0x01, 0xDF}},
        WindowCase{"high_byte_first", 0x0102, 0x0304, 0x0506, 0x0708,
                   {0x01, 0x02, 0x05, 0x06}, {0x03, 0x04, 0x07, 0x08}},
        WindowCase{"past_the_edge_not_clipped", 315, 475, 325, 485,
                   {0x01, 0x3B, 0x01, 0x45}, {0x01, 0xDB, 0x01, 0xE5}},
        WindowCase{"end_before_start_sent_as_given", 20, 30, 10, 5,
                   {0x00, 0x14, 0x00, 0x0A}, {0x00, 0x1E, 0x00, 0x05}},
        WindowCase{"largest", 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                   {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}}),
    [](const testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.name); });
// clang-format on

struct ColourCase {
    uint16_t colour;
    uint8_t high, low;
};

void PrintTo(const ColourCase &c, std::ostream *out) { *out << "0x" << std::hex << c.colour; }

class St7796Pixel : public St7796, public testing::WithParamInterface<ColourCase> {};

TEST_P(St7796Pixel, SinglePixelRectangleIsWindowAndOneBytePair)
{
    init();
    const ColourCase &c = GetParam();
    st7796_draw_rectangle(7, 9, 7, 9, c.colour);

    std::vector<std::string> expected;
    append_window(expected, 7, 9, 7, 9);
    append_block(expected, {c.high});
    append_block(expected, {c.low});
    EXPECT_EQ(events(), expected);
    EXPECT_TRUE(frame_is_rectangle(7, 9, 7, 9, c.colour));
}

INSTANTIATE_TEST_SUITE_P(Colours, St7796Pixel,
                         testing::Values(ColourCase{0xF800, 0xF8, 0x00},
                                         ColourCase{0x0400, 0x04, 0x00},
                                         ColourCase{0x001F, 0x00, 0x1F},
                                         ColourCase{0x1234, 0x12, 0x34}),
                         [](const testing::TestParamInfo<ColourCase> &info) {
                             // gtest allows just letters, digits and underscores here and needs a
                             // distinct name per case. to_string writes decimal, so 0xF800 becomes
                             // colour_63488.
                             return "colour_" + std::to_string(info.param.colour);
                         });

TEST_F(St7796, RectangleSendsTwoOneByteTransfersPerPixel)
{
    init();
    st7796_draw_rectangle(10, 20, 12, 21, 0xF800);

    std::vector<std::string> expected;
    append_window(expected, 10, 20, 12, 21);
    // Columns 10 to 12 and rows 20 to 21 are 3 * 2 = 6 pixels, each sent as its high byte and then
    // its low byte in a transfer of its own.
    for (int pixel = 0; pixel < 6; ++pixel) {
        append_block(expected, {0xF8});
        append_block(expected, {0x00});
    }
    EXPECT_EQ(events(), expected);
    EXPECT_TRUE(frame_is_rectangle(10, 20, 12, 21, 0xF800));
}

using hwtest::CornerCase;

class St7796Corners : public St7796, public testing::WithParamInterface<CornerCase> {};

TEST_P(St7796Corners, AnyCornerOrderFillsTheSameRectangle)
{
    init();
    const CornerCase &c = GetParam();
    st7796_draw_rectangle(c.xs, c.ys, c.xe, c.ye, 0x001F);

    std::vector<std::string> expected;
    // The expected window is fixed, so each entry of hwtest::kCornerOrders must name the rectangle
    // 30..33 by 40..42 in some order of its corners, and the driver has to sort them. That is 4 *
    // 3 = 12 pixels.
    append_window(expected, 30, 40, 33, 42);
    for (int pixel = 0; pixel < 4 * 3; ++pixel) {
        append_block(expected, {0x00});
        append_block(expected, {0x1F});
    }
    EXPECT_EQ(events(), expected);
    EXPECT_TRUE(frame_is_rectangle(30, 40, 33, 42, 0x001F));
}

INSTANTIATE_TEST_SUITE_P(Orders, St7796Corners, hwtest::kCornerOrders, hwtest::corner_case_name);

// 256 x 256 = 65536 pixels: a 16-bit count would send none.
TEST_F(St7796, RectangleOfMoreThan65535PixelsIsFilledWhole)
{
    init();
    st7796_draw_rectangle(0, 0, 255, 255, 0x0400);

    std::size_t data_bytes = 0;
    // Counts one-byte data transfers holding either half of 0x0400. 65536 pixels need 131072 of
    // them; the count does not tell which pixels were hit, so the frame check below does.
    for (const std::string &event : events())
        data_bytes += event == "spi 0 dc=1 1 04" || event == "spi 0 dc=1 1 00";
    EXPECT_EQ(data_bytes, 2u * 65536u);
    EXPECT_TRUE(frame_is_rectangle(0, 0, 255, 255, 0x0400));
}

TEST_F(St7796, ClearSendsTheWindowThen480RowsOf640Bytes)
{
    init();
    st7796_clear(0xF800);

    std::vector<uint8_t> row;
    for (int pixel = 0; pixel < kWidth; ++pixel) {
        row.push_back(0xF8);
        row.push_back(0x00);
    }
    std::vector<std::string> expected;
    append_window(expected, 0, 0, 319, 479);
    // One transfer per row: 320 pixels of two bytes are 640 bytes, unlike the one-byte transfers
    // of st7796_draw_rectangle.
    for (int y = 0; y < kHeight; ++y)
        append_block(expected, row);
    EXPECT_EQ(events(), expected);
    EXPECT_TRUE(frame_is_rectangle(0, 0, kWidth - 1, kHeight - 1, 0xF800));
}

TEST_F(St7796, ClearOfTheFramesColourAfterAnotherRepaintsEveryPixel)
{
    init();
    // The two colours differ in both bytes, so a pixel the second clear missed, even in one byte,
    // would not read as 0x0400.
    st7796_clear(0x1234);
    st7796_clear(0x0400);
    EXPECT_TRUE(frame_is_rectangle(0, 0, kWidth - 1, kHeight - 1, 0x0400));
    EXPECT_EQ(lcdsim::panel().faults, 0u) << testing::PrintToString(lcdsim::fault_log());
}

TEST_F(St7796, SquarePastTheEdgeIsSentWholeAndCutByThePanel)
{
    init();
    st7796_draw_rectangle(315, 475, 325, 485, 0xF800);

    std::size_t data_bytes = 0;
    // rfind with position 0 tests for a prefix. Columns 315 to 325 and rows 475 to 485 are 11 * 11
    // = 121 pixels, so 242 one-byte transfers go out, though the panel keeps just the 5 * 5 = 25
    // that lie on it.
    for (const std::string &event : events())
        data_bytes += event.rfind("spi 0 dc=1 1 ", 0) == 0;
    EXPECT_EQ(data_bytes, 2u * 121u);
    EXPECT_TRUE(frame_is_rectangle(315, 475, 319, 479, 0xF800));
    EXPECT_EQ(written_pixels(), 25);
}

TEST(SwapUint16, ExchangesTheTwoBytes)
{
    EXPECT_EQ(swap_uint16(0xF800), 0x00F8);
    EXPECT_EQ(swap_uint16(0x1234), 0x3412);
    EXPECT_EQ(swap_uint16(0x00FF), 0xFF00);
    EXPECT_EQ(swap_uint16(0x0000), 0x0000);
}

}  // namespace
