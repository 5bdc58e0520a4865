// The ST7796 model: where memory writes land, what the glass shows, and
// which protocol faults it counts.
#include "panel_snapshot.h"
#include "platform_ext.h"
#include "scratch_dir.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>

using namespace simtest;

namespace {

// One expected pixel, in panel coordinates as lcdsim::pixel takes them, that is after any MADCTL
// exchange or mirroring has been applied.
struct Placed {
    int x, y;
    uint16_t color;
};

// The whole frame memory must hold exactly these pixels and zero elsewhere.
void expect_frame(const std::vector<Placed> &expected)
{
    // If a list names the same position twice, the later entry wins, as a later memory write
    // would. An empty list therefore demands a frame of zeros.
    std::map<std::pair<int, int>, uint16_t> want;
    for (const Placed &p : expected)
        want[{p.x, p.y}] = p.color;
    const std::vector<uint16_t> frame = lcdsim::frame();
    // The size check guards the indexing below. ASSERT in a helper returns from the helper alone,
    // so the calling test still runs its remaining checks.
    ASSERT_EQ(frame.size(), size_t(lcdsim::kPanelWidth * lcdsim::kPanelHeight));
    for (int y = 0; y < lcdsim::kPanelHeight; ++y) {
        for (int x = 0; x < lcdsim::kPanelWidth; ++x) {
            auto it = want.find({x, y});
            const uint16_t color = it == want.end() ? 0 : it->second;
            // The frame is row by row, so (x, y) sits at y * width + x. Stopping at the first
            // mismatch avoids a report for each pixel of a shifted image.
            ASSERT_EQ(frame[size_t(y * lcdsim::kPanelWidth + x)], color) << "at " << x << "," << y;
        }
    }
}

// Counts from 1 because 0 is what untouched memory holds: a pixel of value 0 could not be told
// from one that never landed. The values also show the order in which pixels were sent.
std::vector<uint16_t> numbered(int n)
{
    std::vector<uint16_t> colors;
    for (int i = 1; i <= n; ++i)
        colors.push_back(uint16_t(i));
    return colors;
}

// One memory write: the window is given in the controller's columns and rows, the expected pixels
// in panel coordinates. With MADCTL 0x28 the column becomes the panel's y, so column 479 is still
// on the glass while row 320 is not.
struct WindowCase {
    const char *name;
    uint8_t madctl;
    uint16_t xs, ys, xe, ye;
    // Dropped pixels still use up a number and a window position. For columns 318 to 320, pixels 3
    // and 6 fall on column 320 and vanish, so the next row starts with 4. A count larger than the
    // window wraps: three pixels in a two-pixel window leave 3 over 1.
    int count;  // pixels 1, 2, 3, ...
    std::vector<Placed> expected;
};

// GoogleTest finds this by overload and shows the case name in failures; without it the struct
// would be printed as raw bytes.
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

// clang-format off
const WindowCase kWindowCases[] = {
    {"fills_left_to_right_top_to_bottom", 0x08, 10, 20, 11, 21, 4,
     {{10, 20, 1}, {11, 20, 2}, {10, 21, 3}, {11, 21, 4}}},
    {"wraps_to_window_start", 0x08, 5, 5, 6, 5, 3, {{5, 5, 3}, {6, 5, 2}}},
    {"drops_past_last_column_and_row", 0x08, 318, 478, 320, 479, 6,
     {{318, 478, 1}, {319, 478, 2}, {318, 479, 4}, {319, 479, 5}}},
    {"drops_all_of_a_window_right_of_the_panel", 0x08, 320, 0, 321, 0, 2, {}},
    {"mirror_columns", 0x48, 0, 0, 1, 0, 2, {{319, 0, 1}, {318, 0, 2}}},
    {"mirror_rows", 0x88, 0, 0, 1, 0, 2, {{0, 479, 1}, {1, 479, 2}}},
    {"exchange", 0x28, 0, 0, 1, 0, 2, {{0, 0, 1}, {0, 1, 2}}},
    {"exchange_columns_reach_row_479", 0x28, 479, 0, 480, 0, 2, {{0, 479, 1}}},
    {"exchange_rows_stop_at_column_319", 0x28, 0, 319, 0, 320, 2, {{319, 0, 1}}},
    {"exchange_mirror_columns", 0x68, 0, 0, 1, 0, 2, {{319, 0, 1}, {319, 1, 2}}},
    {"exchange_mirror_rows", 0xA8, 0, 0, 1, 0, 2, {{0, 479, 1}, {0, 478, 2}}},
    {"exchange_both_mirrors", 0xE8, 0, 0, 1, 0, 2, {{319, 479, 1}, {319, 478, 2}}},
};
// clang-format on

class WindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, PixelsLandWhereTheControllerPutsThem)
{
    const WindowCase &c = GetParam();
    open_buses();
    wake_panel(c.madctl);
    window(c.xs, c.ys, c.xe, c.ye);
    // The window command leaves the controller in Memory Write, so the pixels must follow it
    // directly; another command in between would end the write.
    pixels(numbered(c.count));
    expect_frame(c.expected);
    EXPECT_EQ(lcdsim::panel().faults, 0u);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Panel, WindowTest, testing::ValuesIn(kWindowCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Where the controller puts each pixel of a memory write, one at a time:
// the reference the model's whole-row path must match.
void reference_write(std::vector<uint16_t> &frame, uint8_t madctl, uint16_t xs, uint16_t ys,
                     uint16_t xe, uint16_t ye, const std::vector<uint16_t> &colors)
{
    // The position starts at the window's corner on each call, just as a fresh Memory Write does.
    // The frame itself carries over, so later windows overwrite earlier ones.
    uint32_t column = xs, row = ys;
    for (uint16_t color : colors) {
        const bool exchange = madctl & 0x20;
        // Exchange comes before the range check and mirroring, so the limits 320 and 480 apply to
        // panel axes. With 0xE8, column 1 of row 0 becomes x 0, y 1 and then mirrors to (319,
        // 478).
        uint32_t x = exchange ? row : column, y = exchange ? column : row;
        // Off-panel pixels must be rejected before mirroring: the values are unsigned, so 319 -
        // 320 would wrap to a huge index. The position below still advances for a rejected pixel.
        if (x < 320 && y < 480) {
            if (madctl & 0x40)
                x = 319 - x;
            if (madctl & 0x80)
                y = 479 - y;
            frame[y * 320 + x] = color;
        }
        // Both ends are inclusive. Past xe the column returns to xs and the row moves on; past ye
        // the row returns to ys, so surplus pixels start again at the top left.
        if (++column > xe) {
            column = xs;
            if (++row > ye)
                row = ys;
        }
    }
}

// Random windows (past the edges too), pixel counts that wrap, and
// transfers cut at any byte, odd ones included, in every orientation.
TEST(Panel, MemoryWritesMatchThePixelByPixelReference)
{
    // The fixed seed repeats the same sequence on each run with a given standard library, so a
    // failure can be reproduced. Adding or reordering draws changes the cases that follow.
    std::mt19937 random(7);
    auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (uint8_t madctl : {0x08, 0x48, 0x88, 0x28, 0xE8}) {
        open_buses();
        wake_panel(madctl);
        // The reference starts from zeros for each orientation, so open_buses has to leave the
        // model's frame memory blank too.
        std::vector<uint16_t> expected(320 * 480, 0);
        for (int step = 0; step < 40; ++step) {
            const auto xs = static_cast<uint16_t>(uniform(0, 330));
            const auto ys = static_cast<uint16_t>(uniform(0, 490));
            // About half the windows are at most 4 columns wide. With at most 61 rows these hold
            // up to 244 pixels, so a few thousand colors wrap around them many times. The others
            // may run far past the right edge.
            const auto xe = static_cast<uint16_t>(xs + uniform(0, uniform(0, 1) ? 3 : 400));
            const auto ye = static_cast<uint16_t>(ys + uniform(0, 60));
            std::vector<uint16_t> colors(static_cast<std::size_t>(uniform(1, 5000)));
            // Zero is excluded because it would look like memory that was never written.
            for (uint16_t &c : colors)
                c = static_cast<uint16_t>(uniform(1, 0xFFFF));
            window(xs, ys, xe, ye);
            std::vector<uint8_t> bytes;
            for (uint16_t c : colors) {
                // The high byte goes first on the wire, the order in which the model pairs bytes
                // into pixels.
                bytes.push_back(uint8_t(c >> 8));
                bytes.push_back(uint8_t(c & 0xff));
            }
            for (std::size_t at = 0; at < bytes.size();) {
                // The minimum keeps the last piece inside the buffer, and a piece has at least one
                // byte, so the loop ends. An odd length splits a pixel between two sends, which
                // the model must join again.
                const std::size_t n = std::min<std::size_t>(bytes.size() - at, uniform(1, 999));
                send(1, std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                             bytes.begin() + static_cast<long>(at + n)));
                at += n;
            }
            reference_write(expected, madctl, xs, ys, xe, ye, colors);
        }
        // The frames are compared once after all 40 windows, so a failure names the orientation,
        // in decimal, but not the window that caused it.
        ASSERT_EQ(lcdsim::frame(), expected) << "MADCTL " << int(madctl);
        EXPECT_EQ(lcdsim::panel().faults, 0u);
    }
}

TEST(Panel, PixelBytesPairAcrossTransfers)
{
    open_buses();
    wake_panel();
    window(7, 9, 7, 9);
    // The first byte alone is half a pixel; the model has to hold it until the second transfer
    // completes 0xF800.
    send(1, {0xF8});
    send(1, {0x00});
    EXPECT_EQ(lcdsim::pixel(7, 9), 0xF800);
}

TEST(Panel, WriteOnlyTransfersReachThePanelAndLeaveTheBuffer)
{
    open_buses();
    wake_panel();
    window(7, 9, 8, 9);
    const unsigned char bytes[4] = {0xF8, 0x00, 0x00, 0x1F};
    // Drops what the set-up recorded, so the trace below holds just the D/C write and the one
    // transfer.
    lcdsim::clear_trace();
    digitalWrite(kLcdDc, 1);
    EXPECT_EQ(lcdkit_spi_write(0, bytes, 4), 4);
    EXPECT_EQ(lcdkit_spi_flush(0), 0);
    EXPECT_EQ(lcdsim::trace(),
              (std::vector<std::string>{"120 write 25 1", "120 spi 0 dc=1 4 f8 00 00 1f"}));
    EXPECT_EQ(lcdsim::pixel(7, 9), 0xF800);
    EXPECT_EQ(lcdsim::pixel(8, 9), 0x001F);
    EXPECT_EQ(bytes[0], 0xF8);  // not overwritten by what MISO returned

    // One byte over the limit must be refused outright with -1, not shortened.
    const std::vector<unsigned char> too_long(lcdkit_spi_max_transfer(0) + 1);
    EXPECT_EQ(lcdkit_spi_max_transfer(0), 4096u);
    EXPECT_EQ(lcdkit_spi_write(0, too_long.data(), too_long.size()), -1);
    EXPECT_EQ(lcdkit_spi_write(1, bytes, 4), -1);  // channel 1 never opened
}

// A transfer that times out on a Pi, on demand: the channel stays open and
// every write fails until the fault ends.
TEST(Panel, AnSpiFaultInjectedAfterTheStartFailsTheWrites)
{
    open_buses();
    wake_panel();
    window(7, 9, 8, 9);
    const unsigned char bytes[4] = {0xF8, 0x00, 0x00, 0x1F};
    unsigned char exchanged[2] = {0xF8, 0x00};
    digitalWrite(kLcdDc, 1);
    lcdsim::inject(lcdsim::Fault::spi);
    EXPECT_EQ(lcdkit_spi_write(0, bytes, 4), -1);
    EXPECT_EQ(wiringPiSPIDataRW(0, exchanged, 2), -1);
    EXPECT_EQ(lcdsim::pixel(7, 9), 0x0000);
    lcdsim::clear_faults();
    // Repeating the write shows that the failed ones did not move the write position. Had their
    // three pixels counted, this two-pixel window would stand at its second column and 0xF800
    // would land on (8, 9).
    EXPECT_EQ(lcdkit_spi_write(0, bytes, 4), 4);
    EXPECT_EQ(lcdsim::pixel(7, 9), 0xF800);
}

struct GlassCase {
    const char *name;
    uint8_t madctl;
    bool inversion;
    // 0 means that no command is sent, so 0x00 itself can't be tested through this field.
    uint8_t last_command;  // sent after the panel is up
    // The color in frame memory and the color on the glass, both 5-6-5 bits. Without the BGR bit
    // the outer fields swap: 0x1234 is 2, 17, 20 and becomes 20, 17, 2, which is 0xA222. Without
    // inversion the bits flip, so 0xF800 shows as 0x07FF; with neither it is swapped to 0x001F,
    // then flipped to 0xFFE0.
    uint16_t written, seen;
};

void PrintTo(const GlassCase &c, std::ostream *os) { *os << c.name; }

const GlassCase kGlassCases[] = {
    {"bgr_and_inversion_show_as_written", 0x08, true, 0x00, 0x1234, 0x1234},
    {"without_bgr_red_and_blue_swap", 0x00, true, 0x00, 0xF800, 0x001F},
    {"without_bgr_mixed", 0x00, true, 0x00, 0x1234, 0xA222},
    {"without_inversion_inverted", 0x08, false, 0x00, 0xF800, 0x07FF},
    {"without_both", 0x00, false, 0x00, 0xF800, 0xFFE0},
    {"sleeping_is_black", 0x08, true, 0x10, 0xFFFF, 0x0000},
    {"display_off_is_black", 0x08, true, 0x28, 0xFFFF, 0x0000},
};

class GlassTest : public testing::TestWithParam<GlassCase> {};

TEST_P(GlassTest, ShowsTheFrameThroughThePanel)
{
    const GlassCase &c = GetParam();
    open_buses();
    wake_panel(c.madctl, c.inversion);
    window(3, 4, 3, 4);
    pixels({c.written});
    if (c.last_command) {
        // Sleep In less than 120 ms after Sleep Out counts as a fault, which would break the zero
        // fault check at the end.
        delay(120);
        command(c.last_command);
    }
    // Frame memory keeps the written color in each case; what differs is how the glass shows it.
    EXPECT_EQ(lcdsim::pixel(3, 4), c.written);
    EXPECT_EQ(lcdsim::glass(3, 4), c.seen);
    EXPECT_EQ(lcdsim::glass_frame()[size_t(4 * lcdsim::kPanelWidth + 3)], c.seen);
    EXPECT_EQ(lcdsim::panel().faults, 0u);
}

INSTANTIATE_TEST_SUITE_P(Panel, GlassTest, testing::ValuesIn(kGlassCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Panel, PowerOnGlassIsBlack)
{
    open_buses();
    EXPECT_EQ(lcdsim::glass(0, 0), 0);
    const lcdsim::PanelState s = lcdsim::panel();
    EXPECT_FALSE(s.in_reset);
    EXPECT_TRUE(s.sleeping);
    EXPECT_FALSE(s.display_on);
    // The power-on pixel format is not 16 bits per pixel, so pixel data sent before COLMOD is set
    // gets dropped.
    EXPECT_EQ(s.colmod, 0x66);
}

// One step of a fault scenario: bytes with a D/C level, a wait, or the
// reset line.
struct Step {
    // The kind has no default and comes first, so a step such as {Step::reset_low} can leave out
    // the other two fields.
    enum Kind { cmd, data, wait, reset_low, reset_high } kind;
    std::vector<uint8_t> bytes = {};
    unsigned ms = 0;
};

// Sends a single command byte; its parameters follow in a separate data step.
Step C(uint8_t c) { return {Step::cmd, {c}}; }
Step D(std::vector<uint8_t> b) { return {Step::data, std::move(b)}; }
Step W(unsigned ms) { return {Step::wait, {}, ms}; }

// A scenario run straight after open_buses, without wake_panel, so the registers hold their
// power-on values and the clock in the log starts at 0 ms.
struct FaultCase {
    const char *name;
    std::vector<Step> steps;
    // The exact lines in order, stamped with the time of detection. Too few parameters, or half a
    // pixel, show only when the next command arrives, which is why such scenarios end with
    // C(0x00). Repeats within one command are logged once: two data transfers after 0x29 give one
    // line. A command 4 ms after a release at 10 ms is logged at 14 ms.
    std::vector<std::string> log;
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

// clang-format off
const FaultCase kFaultCases[] = {
    {"clean_start_up",
     {{Step::reset_low}, W(10), {Step::reset_high}, W(5), C(0x11), W(5), C(0x36), D({0x08}),
      C(0x3A), D({0x05}), C(0x21), C(0x29), C(0x2A), D({0, 0, 0, 9}), C(0x2B), D({0, 0, 0, 9}),
      C(0x2C), D({1, 2, 3, 4})},
     {}},
    {"data_without_command", {D({1, 2})}, {"0 ms: 2 data byte(s) without a command"}},
    {"data_after_parameterless_command", {C(0x29), D({1}), D({2})},
     {"0 ms: command 0x29 takes 0 parameter byte(s), got more"}},
    {"too_many_parameters", {C(0x36), D({8, 8})},
     {"0 ms: command 0x36 takes 1 parameter byte(s), got more"}},
    {"too_few_parameters", {C(0x2A), D({0, 0, 0}), W(3), C(0x00)},
     {"3 ms: command 0x2a takes 4 parameter byte(s), got 3"}},
    {"column_start_past_end",
     {C(0x3A), D({0x05}), C(0x2A), D({0, 5, 0, 4}), C(0x2C), D({0, 1}), D({0, 2})},
     {"0 ms: column start 5 past its end 4",
      "0 ms: pixel data into a window whose start is past its end: dropped"}},
    {"row_start_past_end", {C(0x2B), D({1, 0, 0, 255})}, {"0 ms: row start 256 past its end 255"}},
    {"pixels_in_18_bit_mode", {C(0x2C), D({1, 2, 3})},
     {"0 ms: pixel data while COLMOD is 0x66, not 16 bits per pixel: dropped"}},
    {"odd_pixel_byte_count", {C(0x3A), D({0x55}), C(0x2C), D({1, 2, 3}), W(1), C(0x00)},
     {"1 ms: Memory Write ended inside a pixel (odd number of data bytes)"}},
    {"bytes_while_reset_held", {{Step::reset_low}, W(2), C(0x29), D({1, 2})},
     {"2 ms: 1 byte(s) sent while the reset line is held low: ignored",
      "2 ms: 2 byte(s) sent while the reset line is held low: ignored"}},
    {"command_too_soon_after_reset", {{Step::reset_low}, W(10), {Step::reset_high}, W(4), C(0x11)},
     {"14 ms: command 0x11 4 ms after reset release (needs 5 ms)"}},
    {"command_too_soon_after_sleep_out", {C(0x11), W(4), C(0x29)},
     {"4 ms: command 0x29 4 ms after Sleep Out (needs 5 ms)"}},
    {"command_too_soon_after_software_reset", {C(0x01), C(0x29)},
     {"0 ms: command 0x29 0 ms after Software Reset (needs 5 ms)"}},
    {"sleep_in_too_soon_after_sleep_out", {C(0x11), W(119), C(0x10), W(5), C(0x00)},
     {"119 ms: Sleep In only 119 ms after Sleep Out (needs 120 ms)"}},
};
// clang-format on

class FaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultTest, CountsAndLogsEachFault)
{
    const FaultCase &c = GetParam();
    open_buses();
    for (const Step &s : c.steps) {
        switch (s.kind) {
        case Step::cmd:
            send(0, s.bytes);
            break;
        case Step::data:
            send(1, s.bytes);
            break;
        case Step::wait:
            delay(s.ms);
            break;
        case Step::reset_low:
            digitalWrite(kLcdRst, 0);
            break;
        case Step::reset_high:
            digitalWrite(kLcdRst, 1);
            break;
        }
    }
    EXPECT_EQ(lcdsim::fault_log(), c.log);
    // The counter and the log must agree, one fault for each line, so a fault that is counted but
    // not logged fails here.
    EXPECT_EQ(lcdsim::panel().faults, c.log.size());
}

INSTANTIATE_TEST_SUITE_P(Panel, FaultTest, testing::ValuesIn(kFaultCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Panel, HardwareResetRestoresRegistersAndKeepsMemory)
{
    open_buses();
    wake_panel();
    window(1, 1, 1, 1);
    pixels({0xABCD});
    digitalWrite(kLcdRst, 0);
    // This is a snapshot taken while the line is still low: the registers have to return to their
    // defaults at the falling edge, not on release.
    lcdsim::PanelState s = lcdsim::panel();
    EXPECT_TRUE(s.in_reset);
    EXPECT_TRUE(s.sleeping);
    EXPECT_FALSE(s.display_on);
    EXPECT_FALSE(s.inverted);
    EXPECT_EQ(s.madctl, 0);
    EXPECT_EQ(s.colmod, 0x66);
    EXPECT_EQ(s.x_end, 319);
    EXPECT_EQ(s.y_end, 479);
    EXPECT_FALSE(s.ram_write);
    EXPECT_EQ(lcdsim::pixel(1, 1), 0xABCD);
    // The pixel survives in memory, but the reset put the panel to sleep with its display off, so
    // the glass is black.
    EXPECT_EQ(lcdsim::glass(1, 1), 0);
    digitalWrite(kLcdRst, 1);
    EXPECT_FALSE(lcdsim::panel().in_reset);
}

TEST(Panel, RecordsCommandsWithParametersButNotPixels)
{
    open_buses();
    // These commands carry parameters but touch neither the window nor the pixel format, so the
    // test checks that their bytes are recorded as sent.
    command(0xF0, {0xC3});
    command(0xE8, {0x40, 0x8A});
    window(0, 0, 0, 0);
    pixels({0xF800});
    // With D/C low each byte is a command of its own. The 0x00 also ends the memory write, which
    // the ram_write check below relies on.
    send(0, {0x00, 0x29});  // two commands in one transfer
    const std::vector<lcdsim::Command> got = lcdsim::commands();
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> want = {{0xF0, {0xC3}},
                                                                        {0xE8, {0x40, 0x8A}},
                                                                        {0x2A, {0, 0, 0, 0}},
                                                                        {0x2B, {0, 0, 0, 0}},
                                                                        {0x2C, {}},
                                                                        {0x00, {}},
                                                                        {0x29, {}}};
    // Must stop the test on a mismatch, since the loop indexes both lists by the same position.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].cmd, want[i].first) << i;
        EXPECT_EQ(got[i].params, want[i].second) << i;
    }
    const lcdsim::PanelState s = lcdsim::panel();
    EXPECT_FALSE(s.ram_write);
    EXPECT_TRUE(s.display_on);
}

TEST(Spi, TransferOverwritesTheBufferWithWhatMisoCarries)
{
    open_buses();
    unsigned char buffer[3] = {0x2A, 0x00, 0x12};
    // The exchange is full duplex and uses one buffer for both directions, so a caller that needs
    // its bytes again must keep a copy. The model answers 0xFF for each byte.
    EXPECT_EQ(wiringPiSPIDataRW(0, buffer, 3), 3);
    EXPECT_EQ(buffer[0], 0xFF);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(buffer[2], 0xFF);
}

TEST(Spi, UnopenedChannelFailsAndReachesNoController)
{
    // Uses reset instead of open_buses so that channel 0 stays closed. The failed call must also
    // leave the caller's byte as it was.
    lcdsim::reset();
    unsigned char byte = 0x29;
    EXPECT_EQ(wiringPiSPIDataRW(0, &byte, 1), -1);
    EXPECT_EQ(byte, 0x29);
    EXPECT_TRUE(lcdsim::commands().empty());
}

TEST(Spi, DcLevelIsTheLineAtTransferTime)
{
    open_buses();
    digitalWrite(kLcdDc, 1);
    unsigned char byte = 0x29;
    wiringPiSPIDataRW(0, &byte, 1);  // data, not the Display On command
    EXPECT_FALSE(lcdsim::panel().display_on);
    // The one fault is the data byte that arrived with no command before it.
    EXPECT_EQ(lcdsim::panel().faults, 1u);
}

// The backlight behind the glass: whatever the panel shows, the glass and
// its PNG are dark while LCD_BL is off (PWM value 0 or written low).
struct BacklightCase {
    const char *name;
    // A plain function pointer is enough because the lambdas capture nothing. The cases that end
    // lit after a PWM of 0 go dark first, so they show that the later call turns the light back
    // on.
    void (*set)();
    bool lit;
};

void PrintTo(const BacklightCase &c, std::ostream *os) { *os << c.name; }

const BacklightCase kBacklightCases[] = {
    {"pwm_0_is_dark", [] { pwmWrite(18, 0); }, false},
    {"pwm_1_is_lit", [] { pwmWrite(18, 1); }, true},
    {"pwm_0_then_512_is_lit", [] { pwmWrite(18, 0), pwmWrite(18, 512); }, true},
    {"written_low_is_dark", [] { digitalWrite(18, 0); }, false},
    {"written_high_is_lit", [] { pwmWrite(18, 0), digitalWrite(18, 1); }, true},
    {"another_pwm_pin_changes_nothing", [] { pwmWrite(13, 0); }, true},
};

class BacklightTest : public testing::TestWithParam<BacklightCase> {};

TEST_P(BacklightTest, DarkensTheGlassAndItsPngOnlyWhileOff)
{
    const BacklightCase &c = GetParam();
    open_buses();
    wake_panel();
    window(3, 4, 3, 4);
    pixels({0xF81F});
    c.set();
    // The light is either on or off in this model: a PWM value of 1 shows the same full color as
    // 512, with no dimming.
    const uint16_t seen = c.lit ? 0xF81F : 0x0000;
    EXPECT_EQ(lcdsim::pixel(3, 4), 0xF81F);  // the frame memory keeps it
    EXPECT_EQ(lcdsim::glass(3, 4), seen);
    EXPECT_EQ(lcdsim::glass_frame()[size_t(4 * lcdsim::kPanelWidth + 3)], seen);

    const testsupport::ScratchDir dir;
    std::string error;
    // Reading the PNG back checks the file against the same expected color as the glass, so the
    // two can't drift apart.
    ASSERT_TRUE(lcdsim::write_png(dir.path("glass.png"), &error)) << error;
    testsupport::PanelSnapshot snapshot;
    ASSERT_TRUE(testsupport::read_panel_snapshot(dir.path("glass.png"), &snapshot, &error))
        << error;
    EXPECT_EQ(snapshot.at(3, 4), seen);
    EXPECT_EQ(lcdsim::panel().faults, 0u);
}

INSTANTIATE_TEST_SUITE_P(Panel, BacklightTest, testing::ValuesIn(kBacklightCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
