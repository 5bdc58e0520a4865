// st7796_flush against the emulated module: the window it opens, the bytes
// and transfers it sends, and the frame memory they produce from a Paint
// buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "bus_trace.h"
#include "emulated_module.h"
#include "lcdsim.h"
#include "st7796.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizers' allocator interface, which GCC ships no header of.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

using hwtest::append_block;
using hwtest::append_window;
using hwtest::events;

namespace {

constexpr int kWidth = lcdsim::kPanelWidth;
constexpr int kHeight = lcdsim::kPanelHeight;

// A colour that differs for every pixel of the panel and in both bytes.
uint16_t colour_at(int x, int y) { return static_cast<uint16_t>(x * 0x0101 + y * 0x2F13); }

class St7796Flush : public testing::Test {
protected:
    void SetUp() override { hwtest::start_module_quietly(st7796_init); }

    void TearDown() override
    {
        EXPECT_EQ(lcdsim::panel().faults, 0u) << testing::PrintToString(lcdsim::fault_log());
    }

    // Lengths of the data transfers after the window's Memory Write.
    static std::vector<std::size_t> pixel_transfers()
    {
        std::vector<std::size_t> lengths;
        bool after_memory_write = false;
        for (const std::string &event : events()) {
            if (event == "spi 0 dc=0 1 2c") {
                after_memory_write = true;
                continue;
            }
            constexpr char kData[] = "spi 0 dc=1 ";
            if (after_memory_write && event.rfind(kData, 0) == 0)
                lengths.push_back(std::stoul(event.substr(sizeof kData - 1)));
        }
        return lengths;
    }

    // True when the frame holds colour_at inside the inclusive rectangle
    // and 0, the power-on content, everywhere else.
    static testing::AssertionResult frame_holds_pattern(int xs, int ys, int xe, int ye)
    {
        const std::vector<uint16_t> frame = lcdsim::frame();
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const bool inside = x >= xs && x <= xe && y >= ys && y <= ye;
                const uint16_t expected = inside ? colour_at(x, y) : 0;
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

// A w x h block of colour_at(x0 + i, y0 + j) drawn with Paint, so the cells
// are in the buffer's own form.
std::vector<uint16_t> paint_block(int x0, int y0, int w, int h)
{
    std::vector<uint16_t> cells(static_cast<std::size_t>(w) * h);
    Paint_NewImage(cells.data(), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0, 16);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            Paint_SetPixel(static_cast<uint16_t>(i), static_cast<uint16_t>(j),
                           colour_at(x0 + i, y0 + j));
    return cells;
}

TEST_F(St7796Flush, SendsTheWindowThenThePaintBytesAsOneBlock)
{
    uint16_t cells[3 * 2];
    Paint_NewImage(cells, 3, 2, 0, 0, 16);
    const uint16_t colours[] = {0xF800, 0x07E0, 0x001F, 0x1234, 0xFFFF, 0x0000};
    for (int i = 0; i < 6; ++i)
        Paint_SetPixel(static_cast<uint16_t>(i % 3), static_cast<uint16_t>(i / 3), colours[i]);

    st7796_flush(10, 20, 12, 21, Paint.Image);

    std::vector<std::string> expected;
    append_window(expected, 10, 20, 12, 21);
    append_block(expected,
                 {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0x12, 0x34, 0xFF, 0xFF, 0x00, 0x00});
    EXPECT_EQ(events(), expected);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(lcdsim::pixel(10 + i % 3, 20 + i / 3), colours[i]) << "pixel " << i;
}

TEST_F(St7796Flush, WholePaintImageFillsTheFrameIn75Transfers)
{
    std::vector<uint16_t> image = paint_block(0, 0, kWidth, kHeight);

    st7796_flush(0, 0, kWidth - 1, kHeight - 1, Paint.Image);

    const lcdsim::PanelState panel = lcdsim::panel();
    EXPECT_EQ(panel.x_start, 0);
    EXPECT_EQ(panel.x_end, kWidth - 1);
    EXPECT_EQ(panel.y_start, 0);
    EXPECT_EQ(panel.y_end, kHeight - 1);
    EXPECT_EQ(pixel_transfers(), std::vector<std::size_t>(75, 4096));
    EXPECT_TRUE(frame_holds_pattern(0, 0, kWidth - 1, kHeight - 1));
}

TEST_F(St7796Flush, CallersBufferComesBackUnchanged)
{
    std::vector<uint16_t> image = paint_block(0, 0, 100, 50);
    const std::vector<uint16_t> before = image;
    st7796_flush(0, 0, 99, 49, image.data());
    EXPECT_EQ(image, before);
}

struct BlockCase {
    const char *name;
    uint16_t width, height;
    std::vector<std::size_t> transfers;
};

void PrintTo(const BlockCase &c, std::ostream *out) { *out << c.name; }

class St7796FlushBlocks : public St7796Flush, public testing::WithParamInterface<BlockCase> {};

TEST_P(St7796FlushBlocks, SplitOnlyAtTheTransferLimit)
{
    const BlockCase &c = GetParam();
    std::vector<uint16_t> image = paint_block(0, 0, c.width, c.height);
    st7796_flush(0, 0, c.width - 1, c.height - 1, image.data());
    EXPECT_EQ(pixel_transfers(), c.transfers);
    EXPECT_TRUE(frame_holds_pattern(0, 0, c.width - 1, c.height - 1));
}

INSTANTIATE_TEST_SUITE_P(Sizes, St7796FlushBlocks,
                         testing::Values(BlockCase{"one_pixel", 1, 1, {2}},
                                         BlockCase{"one_panel_row", 320, 1, {640}},
                                         BlockCase{"exactly_the_limit", 64, 32, {4096}},
                                         BlockCase{"one_pixel_more", 41, 50, {4096, 4}},
                                         BlockCase{"a_third_of_the_panel", 320, 160,
                                                   std::vector<std::size_t>(25, 4096)}),
                         [](const testing::TestParamInfo<BlockCase> &info) {
                             return std::string(info.param.name);
                         });

using hwtest::CornerCase;

class St7796FlushCorners : public St7796Flush, public testing::WithParamInterface<CornerCase> {};

// A reversed pair would otherwise give a wrapped count far past the buffer.
TEST_P(St7796FlushCorners, AnyCornerOrderSendsTheSameWindowAndPixels)
{
    const CornerCase &c = GetParam();
    std::vector<uint16_t> image = paint_block(30, 40, 4, 3);
    st7796_flush(c.xs, c.ys, c.xe, c.ye, image.data());

    std::vector<std::string> expected;
    append_window(expected, 30, 40, 33, 42);
    std::vector<uint8_t> bytes;
    for (uint16_t cell : image) {
        bytes.push_back(static_cast<uint8_t>(cell & 0xFF));  // the cell's first byte in memory
        bytes.push_back(static_cast<uint8_t>(cell >> 8));
    }
    append_block(expected, bytes);
    EXPECT_EQ(events(), expected);
    EXPECT_TRUE(frame_holds_pattern(30, 40, 33, 42));
}

INSTANTIATE_TEST_SUITE_P(Orders, St7796FlushCorners, hwtest::kCornerOrders,
                         hwtest::corner_case_name);

TEST_F(St7796Flush, WindowPastTheEdgeIsSentWholeAndCutByThePanel)
{
    std::vector<uint16_t> image = paint_block(310, 470, 20, 20);
    st7796_flush(310, 470, 329, 489, image.data());
    EXPECT_EQ(pixel_transfers(), std::vector<std::size_t>{800});
    EXPECT_TRUE(frame_holds_pattern(310, 470, 319, 479));
}

TEST_F(St7796Flush, NullBufferSendsNothing)
{
    st7796_flush(0, 0, 9, 9, nullptr);
    EXPECT_TRUE(events().empty());
}

}  // namespace

// A long run with no test driving the module (the live window's, say)
// keeps nothing per command: its memory stays flat. Each flush is one full
// row, which opens its window with the same three commands as the whole
// screen at a 480th of the emulator's work.
TEST(St7796FlushRun, ManyFlushesWithNoTestAttachedKeepTheMemoryFlat)
{
    ASSERT_EQ(DEV_ModuleInit(), 0);  // no lcdsim call: the module is not taken over
    st7796_init();
    std::vector<uint16_t> row(kWidth, 0x1234);
    // ASan's quarantine keeps freed blocks resident, so there its allocator
    // tells what is still live; elsewhere the resident set does.
    auto resident_kib = []() -> long {
#if defined(__SANITIZE_ADDRESS__)
        return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
        long pages = 0, resident = 0;
        if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose(statm);
        }
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
#endif
    };
    constexpr int kFlushes = 100'000, kWarmUp = 1000;
    long before = 0;
    for (int i = 0; i < kFlushes; ++i) {
        if (i == kWarmUp)
            before = resident_kib();
        const auto y = static_cast<uint16_t>(i % kHeight);
        st7796_flush(0, y, kWidth - 1, y, row.data());
    }
    ASSERT_GT(before, 0);
    // A Command kept per window command would be about 15 MiB by now.
    EXPECT_LT(resident_kib() - before, 1024)
        << "KiB grown over " << kFlushes - kWarmUp << " flushes";
}
