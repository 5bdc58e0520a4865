// Partial updates against the emulated module: st7796_flush_rect's window,
// bytes and transfers, and st7796_update / st7796_update_full leaving the
// frame memory and shown equal to the frame for every kind of change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "bus_trace.h"
#include "emulated_module.h"
#include "lcdsim.h"
#include "st7796.h"

using hwtest::append_window;
using hwtest::events;

namespace {

constexpr int kWidth = lcdsim::kPanelWidth;
constexpr int kHeight = lcdsim::kPanelHeight;
constexpr std::size_t kCells = std::size_t{kWidth} * kHeight;
constexpr std::size_t kSpiLimit = 4096;  // the emulated spidev's bufsiz

using Cells = std::vector<uint16_t>;

// A cell as Paint stores it: high byte first in memory.
void store(uint16_t &cell, uint16_t colour)
{
    // Writing through a byte pointer gives the same memory on a host of either byte order: 0x1234
    // is stored as 0x12, 0x34. Read as a uint16_t on a little-endian host the cell is 0x3412, so a
    // cell and a colour must not be compared without colour_of.
    auto *bytes = reinterpret_cast<uint8_t *>(&cell);
    bytes[0] = static_cast<uint8_t>(colour >> 8);
    bytes[1] = static_cast<uint8_t>(colour & 0xFF);
}

uint16_t colour_of(const uint16_t &cell)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(&cell);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// A colour that differs for every pixel of the panel and in both bytes.
uint16_t colour_at(int x, int y) { return static_cast<uint16_t>(x * 0x0101 + y * 0x2F13); }

// A w x h buffer holding colour_at(x0 + i, y0 + j).
Cells pattern(int w, int h, int x0 = 0, int y0 = 0)
{
    Cells cells(static_cast<std::size_t>(w) * h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            store(cells[static_cast<std::size_t>(j) * w + i], colour_at(x0 + i, y0 + j));
    return cells;
}

void set(Cells &frame, int x, int y, uint16_t colour)
{
    store(frame[static_cast<std::size_t>(y) * kWidth + x], colour);
}

// Differs from every colour_at in both bytes where it is used.
uint16_t changed(const Cells &frame, int x, int y)
{
    // Inverting every bit changes both bytes, as 0x1234 becomes 0xEDCB. The operand is promoted to
    // int, so the cast drops the extra high bits.
    return static_cast<uint16_t>(~colour_of(frame[static_cast<std::size_t>(y) * kWidth + x]));
}

// Changing a pixel twice brings its old colour back, so the areas a test changes this way must not
// overlap.
void change(Cells &frame, int x, int y) { set(frame, x, y, changed(frame, x, y)); }

void change_rect(Cells &frame, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            change(frame, x, y);
}

// The first pixel where the frame memory differs from the frame's colours.
testing::AssertionResult panel_shows(const Cells &frame)
{
    const std::vector<uint16_t> memory = lcdsim::frame();
    for (std::size_t i = 0; i < kCells; ++i) {
        if (memory[i] != colour_of(frame[i]))
            return testing::AssertionFailure()
                   << "pixel (" << i % kWidth << ", " << i / kWidth << ") is 0x" << std::hex
                   << memory[i] << ", expected 0x" << colour_of(frame[i]);
    }
    return testing::AssertionSuccess();
}

// What went out after each Memory Write: the window count, the pixel
// bytes and the length of each data transfer.
struct Sent {
    int windows = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::size_t> transfers;
};

Sent sent_pixels()
{
    Sent sent;
    // Set by Memory Write (0x2C) and cleared by any other command, so the address bytes of a
    // window are left out and just pixel data is collected. Pin and delay events don't touch it.
    bool after_memory_write = false;
    for (const std::string &event : events()) {
        // Tested before the general command prefix below, which this event also matches; in the
        // other order no window would ever be counted.
        if (event == "spi 0 dc=0 1 2c") {
            after_memory_write = true;
            ++sent.windows;
        } else if (event.rfind("spi 0 dc=0 ", 0) == 0) {
            after_memory_write = false;
        } else if (after_memory_write && event.rfind("spi 0 dc=1 ", 0) == 0) {
            std::istringstream fields(event.substr(std::string("spi 0 dc=1 ").size()));
            std::size_t length = 0;
            // An event such as "spi 0 dc=1 2 12 34" leaves "2 12 34" here. The length is decimal
            // and must be read before std::hex, which stays set on the stream for the bytes.
            fields >> length;
            sent.transfers.push_back(length);
            // Read as unsigned, since extracting into a uint8_t would take a single character
            // instead of a number. The loop ends when the fields run out.
            for (unsigned byte = 0; fields >> std::hex >> byte;)
                sent.bytes.push_back(static_cast<uint8_t>(byte));
        }
    }
    return sent;
}

// The fewest transfers that carry length bytes.
std::vector<std::size_t> packed(std::size_t length)
{
    // Parentheses make this a count of copies of one value: 4800 bytes give one 4096 and a rest of
    // 704. A multiple of the limit adds no empty transfer at the end, so a whole frame is exactly
    // 307200 / 4096 = 75.
    std::vector<std::size_t> transfers(length / kSpiLimit, kSpiLimit);
    if (length % kSpiLimit != 0)
        transfers.push_back(length % kSpiLimit);
    return transfers;
}

class St7796Update : public testing::Test {
protected:
    void SetUp() override { hwtest::start_module_quietly(st7796_init); }

    void TearDown() override
    {
        // Runs after each test of this fixture and those derived from it, so a panel fault fails
        // the test even when its pixels came out right.
        EXPECT_EQ(lcdsim::panel().faults, 0u) << testing::PrintToString(lcdsim::fault_log());
        lcdsim::set_bus_model(model_);  // reset() keeps it
    }

    // Read when the fixture object is built, before SetUp and the test body, so it is the model
    // from before any change a test makes. gtest builds a new object for each test.
    const lcdsim::BusModel model_ = lcdsim::bus_model();
};

// ---- st7796_flush_rect ----

struct RectCase {
    const char *name;
    // x + width and y + height must stay within the buffer, and the target within the panel: the
    // test indexes both without bounds checks. A rectangle over the panel's edge has a test of its
    // own.
    int buffer_width, buffer_height;  // the caller's buffer
    int x, y, width, height;          // the rectangle inside it
    int panel_x, panel_y;             // where it goes
};

void PrintTo(const RectCase &c, std::ostream *out) { *out << c.name; }

class St7796FlushRect : public St7796Update, public testing::WithParamInterface<RectCase> {};

TEST_P(St7796FlushRect, SendsExactlyTheRectanglePackedIntoFewestTransfers)
{
    const RectCase &c = GetParam();
    const Cells buffer = pattern(c.buffer_width, c.buffer_height, 1000, 0);
    // The driver gets a pointer to the rectangle's first cell, not to the buffer, plus the
    // buffer's width as the distance between rows. For part_of_an_image_elsewhere that is cell 6 *
    // 40 + 5 = 245.
    const uint16_t *top_left = buffer.data() + static_cast<std::size_t>(c.y) * c.buffer_width + c.x;
    const int xe = c.panel_x + c.width - 1, ye = c.panel_y + c.height - 1;

    st7796_flush_rect(static_cast<uint16_t>(c.panel_x), static_cast<uint16_t>(c.panel_y),
                      static_cast<uint16_t>(xe), static_cast<uint16_t>(ye), top_left,
                      static_cast<uint32_t>(c.buffer_width));

    Cells expected(kCells, 0);
    std::vector<uint8_t> bytes;
    for (int j = 0; j < c.height; ++j) {
        for (int i = 0; i < c.width; ++i) {
            const uint16_t cell = top_left[static_cast<std::size_t>(j) * c.buffer_width + i];
            expected[static_cast<std::size_t>(c.panel_y + j) * kWidth + c.panel_x + i] = cell;
            bytes.push_back(static_cast<uint8_t>(colour_of(cell) >> 8));
            bytes.push_back(static_cast<uint8_t>(colour_of(cell) & 0xFF));
        }
    }
    const Sent sent = sent_pixels();
    EXPECT_EQ(sent.windows, 1);
    EXPECT_EQ(sent.bytes, bytes);
    // Rows are packed without regard to where they end. In rows_cut_at_the_limit, eight rows of
    // 600 bytes make 4800, sent as 4096 and 704, so the first transfer ends 496 bytes into the
    // seventh row.
    EXPECT_EQ(sent.transfers, packed(bytes.size()));
    const lcdsim::PanelState panel = lcdsim::panel();
    EXPECT_EQ(panel.x_start, c.panel_x);
    EXPECT_EQ(panel.y_start, c.panel_y);
    EXPECT_EQ(panel.x_end, xe);
    EXPECT_EQ(panel.y_end, ye);
    EXPECT_TRUE(panel_shows(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rectangles, St7796FlushRect,
    testing::Values(
        // Part of a full-screen frame, flushed to the same place.
        RectCase{"part_of_a_frame", kWidth, kHeight, 10, 20, 33, 7, 10, 20},
        RectCase{"wider_stride_many_transfers", kWidth, kHeight, 7, 3, 301, 400, 7, 3},
        RectCase{"rows_cut_at_the_limit", 1000, 9, 1, 1, 300, 8, 0, 100},
        RectCase{"small_image_elsewhere", 17, 9, 0, 0, 17, 9, 200, 300},
        RectCase{"part_of_an_image_elsewhere", 40, 30, 5, 6, 11, 13, 301, 0},
        RectCase{"touching_the_left_edge", kWidth, kHeight, 0, 100, 5, 50, 0, 100},
        RectCase{"touching_the_top_edge", kWidth, kHeight, 100, 0, 50, 5, 100, 0},
        RectCase{"touching_the_right_edge", kWidth, kHeight, 300, 100, 20, 50, 300, 100},
        RectCase{"touching_the_bottom_edge", kWidth, kHeight, 100, 470, 50, 10, 100, 470},
        RectCase{"whole_frame", kWidth, kHeight, 0, 0, kWidth, kHeight, 0, 0},
        RectCase{"first_pixel", kWidth, kHeight, 0, 0, 1, 1, 0, 0},
        RectCase{"last_pixel", kWidth, kHeight, 319, 479, 1, 1, 319, 479},
        RectCase{"pixel_of_an_image_elsewhere", 3, 3, 1, 1, 1, 1, 160, 240},
        RectCase{"one_column", kWidth, kHeight, 200, 0, 1, kHeight, 200, 0}),
    [](const testing::TestParamInfo<RectCase> &info) { return std::string(info.param.name); });

using hwtest::CornerCase;

class St7796FlushRectCorners : public St7796Update,
                               public testing::WithParamInterface<CornerCase> {};

TEST_P(St7796FlushRectCorners, AnyCornerOrderSendsTheSameWindowAndPixels)
{
    const CornerCase &c = GetParam();
    const Cells frame = pattern(kWidth, kHeight);
    // The pointer is to pixel (30, 40), the top-left corner, whichever corners the case passes:
    // sorting them must not move where the pixels are read from.
    st7796_flush_rect(c.xs, c.ys, c.xe, c.ye, frame.data() + 40 * kWidth + 30, kWidth);

    std::vector<std::string> expected;
    append_window(expected, 30, 40, 33, 42);
    const std::vector<std::string> all = events();
    ASSERT_GE(all.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + expected.size()), expected);
    Cells shown(kCells, 0);
    for (int y = 40; y <= 42; ++y)
        for (int x = 30; x <= 33; ++x)
            shown[static_cast<std::size_t>(y) * kWidth + x] =
                frame[static_cast<std::size_t>(y) * kWidth + x];
    EXPECT_TRUE(panel_shows(shown));
}

INSTANTIATE_TEST_SUITE_P(Orders, St7796FlushRectCorners, hwtest::kCornerOrders,
                         hwtest::corner_case_name);

TEST_F(St7796Update, FlushRectPastTheEdgeIsSentWholeAndCutByThePanel)
{
    const Cells image = pattern(40, 20, 310, 470);
    st7796_flush_rect(310, 470, 329, 489, image.data(), 40);

    // 20 columns by 20 rows are 400 pixels, 800 bytes, though the rows start 40 cells apart in the
    // image. The panel keeps the 10 * 10 that fall on it, and the pattern's offset lets colour_at
    // take panel coordinates directly.
    EXPECT_EQ(sent_pixels().transfers, std::vector<std::size_t>{800});
    Cells expected(kCells, 0);
    for (int y = 470; y < kHeight; ++y)
        for (int x = 310; x < kWidth; ++x)
            store(expected[static_cast<std::size_t>(y) * kWidth + x], colour_at(x, y));
    EXPECT_TRUE(panel_shows(expected));
}

TEST_F(St7796Update, FlushRectWithoutPixelsOrWithAStrideBelowTheWidthSendsNothing)
{
    const Cells image = pattern(10, 10);
    st7796_flush_rect(0, 0, 9, 9, nullptr, 10);
    st7796_flush_rect(0, 0, 9, 9, image.data(), 9);
    st7796_flush_rect(9, 0, 0, 9, image.data(), 0);
    EXPECT_TRUE(events().empty());
}

// spidev's bufsiz raised past the staging buffer: rows that follow one
// another go out at the full limit, rows of a wider buffer at the buffer's.
TEST_F(St7796Update, FlushRectUsesALimitAboveTheStagingBuffer)
{
    lcdsim::BusModel model = lcdsim::bus_model();
    model.spi_bufsiz = 131072;
    lcdsim::set_bus_model(model);
    const Cells frame = pattern(kWidth, kHeight);

    st7796_flush_rect(0, 0, kWidth - 1, kHeight - 1, frame.data(), kWidth);
    // 307200 = 2 * 131072 + 45056: the rows touch, so the driver sends at the raised limit.
    EXPECT_EQ(sent_pixels().transfers, (std::vector<std::size_t>{131072, 131072, 45056}));
    lcdsim::clear_trace();
    st7796_flush_rect(10, 0, 309, 399, frame.data() + 10, kWidth);
    // 300 columns by 400 rows are 240000 bytes, in pieces of 65536 with 43392 left over. A stride
    // of 320 leaves 20 cells between rows, so they go through the staging buffer.
    EXPECT_EQ(sent_pixels().transfers, (std::vector<std::size_t>{65536, 65536, 65536, 43392}));
    EXPECT_TRUE(panel_shows(frame));
}

// ---- st7796_update_full and st7796_update ----

TEST_F(St7796Update, FullUpdateSendsTheWholeFrameAndCopiesIt)
{
    const Cells frame = pattern(kWidth, kHeight);
    Cells shown(kCells, 0x5555);

    EXPECT_EQ(st7796_update_full(frame.data(), shown.data()), kCells);

    const Sent sent = sent_pixels();
    EXPECT_EQ(sent.windows, 1);
    EXPECT_EQ(sent.transfers, std::vector<std::size_t>(75, kSpiLimit));
    EXPECT_TRUE(panel_shows(frame));
    EXPECT_EQ(shown, frame);
}

TEST_F(St7796Update, FullUpdateWithoutShownStillSendsTheFrame)
{
    const Cells frame = pattern(kWidth, kHeight);
    EXPECT_EQ(st7796_update_full(frame.data(), nullptr), kCells);
    EXPECT_TRUE(panel_shows(frame));
}

TEST_F(St7796Update, NothingChangedCostsNoBusTime)
{
    lcdsim::BusModel model = lcdsim::bus_model();
    // A board in the model makes transfers take simulated time, so an unchanged clock means
    // something. TearDown puts the old model back.
    model.board = lcdsim::Board::pi3;
    lcdsim::set_bus_model(model);
    const Cells frame = pattern(kWidth, kHeight);
    Cells shown = frame;
    const uint64_t before = lcdsim::now_us();
    EXPECT_EQ(st7796_update(frame.data(), shown.data()), 0u);
    EXPECT_EQ(lcdsim::now_us(), before);
    EXPECT_TRUE(events().empty());
}

TEST_F(St7796Update, NullBuffersSendNothing)
{
    Cells frame = pattern(kWidth, kHeight);
    EXPECT_EQ(st7796_update(nullptr, frame.data()), 0u);
    // st7796_update needs shown to find what changed and returns 0 without it, whereas
    // st7796_update_full takes a null shown and sends the frame all the same.
    EXPECT_EQ(st7796_update(frame.data(), nullptr), 0u);
    EXPECT_EQ(st7796_update_full(nullptr, frame.data()), 0u);
    EXPECT_TRUE(events().empty());
}

struct ChangeCase {
    const char *name;
    std::function<void(Cells &)> change;
    uint32_t pixels;  // sent, unchanged ones in joined windows included
    int windows;
};

void PrintTo(const ChangeCase &c, std::ostream *out) { *out << c.name; }

class St7796UpdateChanges : public St7796Update, public testing::WithParamInterface<ChangeCase> {};

TEST_P(St7796UpdateChanges, SendsWhatDiffersAndLeavesPanelAndShownEqualToTheFrame)
{
    const ChangeCase &c = GetParam();
    Cells frame = pattern(kWidth, kHeight);
    Cells shown(kCells, 0);
    // Brings panel and shown level with the frame, so that the update finds just what c.change
    // does. The trace is cleared afterwards, or this window would be counted with the update's.
    st7796_update_full(frame.data(), shown.data());
    ASSERT_TRUE(panel_shows(frame));
    lcdsim::clear_trace();

    c.change(frame);
    const uint32_t pixels = st7796_update(frame.data(), shown.data());

    EXPECT_EQ(pixels, c.pixels);
    const Sent sent = sent_pixels();
    EXPECT_EQ(sent.windows, c.windows);
    EXPECT_EQ(sent.bytes.size(), 2 * std::size_t{pixels});
    EXPECT_TRUE(panel_shows(frame));
    EXPECT_EQ(shown, frame);
}

// A window costs the wire time of 306 pixels beyond its own (and a pixel of
// a window under 67 pixels is polled, nine clocks a byte): an area takes in
// up to that many unchanged pixels, more start a second window.
INSTANTIATE_TEST_SUITE_P(
    Patterns, St7796UpdateChanges,
    testing::Values(
        ChangeCase{"nothing", [](Cells &) {}, 0, 0},
        ChangeCase{"top_left_pixel", [](Cells &f) { change(f, 0, 0); }, 1, 1},
        ChangeCase{"top_right_pixel", [](Cells &f) { change(f, 319, 0); }, 1, 1},
        ChangeCase{"bottom_left_pixel", [](Cells &f) { change(f, 0, 479); }, 1, 1},
        ChangeCase{"bottom_right_pixel", [](Cells &f) { change(f, 319, 479); }, 1, 1},
        ChangeCase{"full_row", [](Cells &f) { change_rect(f, 0, 200, 319, 200); }, 320, 1},
        ChangeCase{"full_column", [](Cells &f) { change_rect(f, 77, 0, 77, 479); }, 480, 1},
        ChangeCase{"every_other_pixel_of_a_row",
                   [](Cells &f) {
                       // Columns 0, 2, ... 318 change, 160 pixels; the one-pixel gaps are cheaper
                       // to send than to skip, so one window of 319 covers them. Column 319 is
                       // unchanged and stays out.
                       for (int x = 0; x < kWidth; x += 2)
                           change(f, x, 33);
                   },
                   319, 1},
        ChangeCase{"odd_width_block", [](Cells &f) { change_rect(f, 101, 201, 103, 205); }, 15, 1},
        ChangeCase{"odd_width_strip", [](Cells &f) { change_rect(f, 0, 9, 318, 11); }, 957, 1},
        ChangeCase{"two_distant_changes",
                   [](Cells &f) {
                       change(f, 0, 0);
                       change(f, 319, 479);
                   },
                   2, 2},
        ChangeCase{"row_gap_at_the_break_even",
                   [](Cells &f) {
                       // Columns 10 to 317 are 308 pixels, two changed and 306 between them, just
                       // the cost of a window, so they are joined.
                       change(f, 10, 50);
                       change(f, 317, 50);
                   },
                   308, 1},
        ChangeCase{"row_gap_past_the_break_even",
                   [](Cells &f) {
                       // One column further leaves 307 unchanged pixels between the two, more than
                       // a window costs, so each gets its own.
                       change(f, 10, 50);
                       change(f, 318, 50);
                   },
                   2, 2},
        ChangeCase{"column_gap_at_the_break_even",
                   [](Cells &f) {
                       change(f, 5, 10);
                       change(f, 5, 317);
                   },
                   308, 1},
        ChangeCase{"column_gap_past_the_break_even",
                   [](Cells &f) {
                       change(f, 5, 10);
                       change(f, 5, 318);
                   },
                   2, 2},
        ChangeCase{"two_nearby_blocks_share_a_window",
                   [](Cells &f) {
                       // The box 100..139 by 100..129 is 1200 pixels, 800 changed and 400 not.
                       // That is more than the 306 of one window but less than the 612 of the two
                       // that joining the three blocks saves.
                       change_rect(f, 100, 100, 109, 119);
                       change_rect(f, 130, 100, 139, 119);
                       change_rect(f, 100, 120, 139, 129);
                   },
                   1200, 1},
        // The bar's window takes one row of the stem, within a window's
        // cost of unchanged pixels; the rest of the stem gets its own.
        ChangeCase{"narrow_stem_under_a_wide_bar",
                   [](Cells &f) {
                       // The bar's window grows to six rows, 300 * 6, and its last row has 298
                       // unchanged pixels. The other 199 rows of the stem, two pixels wide, are
                       // the second window, 2198 pixels in all.
                       change_rect(f, 0, 100, 299, 104);
                       change_rect(f, 150, 105, 151, 304);
                   },
                   300 * 6 + 2 * 199, 2},
        ChangeCase{"everything", [](Cells &f) { change_rect(f, 0, 0, 319, 479); },
                   static_cast<uint32_t>(kCells), 1}),
    [](const testing::TestParamInfo<ChangeCase> &info) { return std::string(info.param.name); });

// Bus time of sending after from before, on a board, from the same start.
uint64_t bus_us(lcdsim::Board board, const Cells &before, const Cells &after,
                uint32_t (*send)(const uint16_t *, uint16_t *))
{
    // Each measurement first puts before on the panel and in shown, ahead of reading the clock, so
    // both senders start alike and the preparation isn't timed. The model stays on the given board
    // when this returns.
    Cells shown(kCells, 0);
    lcdsim::BusModel model = lcdsim::bus_model();
    model.board = lcdsim::Board::none;
    lcdsim::set_bus_model(model);
    st7796_update_full(before.data(), shown.data());
    model.board = board;
    lcdsim::set_bus_model(model);
    const uint64_t start = lcdsim::now_us();
    send(after.data(), shown.data());
    return lcdsim::now_us() - start;
}

// However the frame changed, the update costs no more than sending it whole.
TEST_F(St7796Update, NeverCostsMoreBusTimeThanAFullUpdate)
{
    const Cells before = pattern(kWidth, kHeight);
    const struct {
        const char *name;
        // With 320 columns, a step of 2 gives vertical stripes, a step of 3 shifts the pattern
        // from row to row, and 97 leaves three or four changed pixels in a row.
        int step;  // every step-th pixel changed
    } cases[] = {{"everything", 1}, {"every_other", 2}, {"one_in_three", 3}, {"one_in_97", 97}};
    for (const auto &c : cases) {
        Cells after = before;
        for (std::size_t i = 0; i < kCells; i += static_cast<std::size_t>(c.step))
            change(after, static_cast<int>(i % kWidth), static_cast<int>(i / kWidth));
        for (lcdsim::Board board : {lcdsim::Board::pi3, lcdsim::Board::pi4, lcdsim::Board::pi5}) {
            // now_us() is whole microseconds: the same bytes may differ by one.
            EXPECT_LE(bus_us(board, before, after, st7796_update),
                      bus_us(board, before, after, st7796_update_full) + 1)
                << c.name << " on board " << static_cast<int>(board);
        }
        // The order in which the two measurements above run is open, but bus_us sends after last
        // in either case, so the panel must show it.
        EXPECT_TRUE(panel_shows(after)) << c.name;
    }
}

// More areas at once than the driver keeps open: the oldest go out early.
TEST_F(St7796Update, ScatteredPixelsAreSentInFewerWindowsThanPixels)
{
    std::mt19937 random(100);
    Cells frame = pattern(kWidth, kHeight);
    Cells shown(kCells, 0);
    st7796_update_full(frame.data(), shown.data());
    lcdsim::clear_trace();
    for (int n = 0; n < 100; ++n)
        change(frame, static_cast<int>(random() % kWidth), static_cast<int>(random() % kHeight));

    const uint32_t pixels = st7796_update(frame.data(), shown.data());

    const Sent sent = sent_pixels();
    EXPECT_EQ(sent.bytes.size(), 2 * std::size_t{pixels});
    EXPECT_GE(pixels, 100u);
    EXPECT_LT(sent.windows, 100);
    EXPECT_TRUE(panel_shows(frame));
    EXPECT_EQ(shown, frame);
}

TEST_F(St7796Update, RandomRectanglesKeepPanelAndShownEqualToTheFrame)
{
    std::mt19937 random(13);
    auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    Cells frame = pattern(kWidth, kHeight);
    Cells shown(kCells, 0);
    st7796_update_full(frame.data(), shown.data());

    // frame, shown and the panel carry over from step to step, so a pixel missed once stays wrong
    // and is caught. The ASSERTs end the test at the first step that fails.
    for (int step = 0; step < 40; ++step) {
        lcdsim::clear_trace();
        std::size_t differing = 0;
        const Cells before = frame;
        for (int n = uniform(0, 6); n > 0; --n) {
            const int x0 = uniform(0, kWidth - 1), y0 = uniform(0, kHeight - 1);
            // The inner draw picks between small and large extents, and min keeps the far corner
            // on the panel; set has no bounds check and would write into the next row or past the
            // buffer.
            const int x1 = std::min(kWidth - 1, x0 + uniform(0, uniform(0, 1) ? 8 : 200));
            const int y1 = std::min(kHeight - 1, y0 + uniform(0, uniform(0, 1) ? 8 : 300));
            const auto colour = static_cast<uint16_t>(uniform(0, 0xFFFF));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    set(frame, x, y, colour);
        }
        // Compared with a copy, not added up from the rectangles, as they may overlap or repaint a
        // pixel in the colour it already has.
        for (std::size_t i = 0; i < kCells; ++i)
            differing += frame[i] != before[i];

        const uint32_t pixels = st7796_update(frame.data(), shown.data());

        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_GE(pixels, differing);
        // Zero must match both ways: an unchanged frame sends nothing and a changed one sends
        // something. A step may draw no rectangles at all.
        EXPECT_EQ(pixels == 0, differing == 0);
        EXPECT_EQ(sent_pixels().bytes.size(), 2 * std::size_t{pixels});
        ASSERT_TRUE(panel_shows(frame));
        ASSERT_EQ(shown, frame);
    }
}

}  // namespace
