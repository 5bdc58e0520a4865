// The drawing target: binding, rotation, mirroring, the pixel write and its
// cell layouts, clearing, image and bitmap copies.
#include <gtest/gtest.h>

#include <vector>

#include "GUI_Paint.h"
#include "paint_canvas.h"

// Checks a C drawing library by calling it and comparing the global Paint record, the printed
// messages and the raw 16-bit cells with exact expected values. Most tests build a Canvas first,
// which binds a buffer with a given size, rotation and depth, then change the mirror, draw, and
// read the cells back. Because Paint is shared by the library and the tests, a test sets the state
// it depends on before it draws. Larger groups are tables of cases, with a fresh Canvas for each
// row so that no pixels carry over.
extern "C" void paint_draw_from_c(uint16_t *image);

namespace paint_test {
namespace {

// Compared as a whole string, so the CR LF ending counts and a second report in the same call
// would fail the match.
const std::string BOUNDARY = "Debug : Exceeding display boundaries\r\n";

// Relies on each test running in a process of its own (see tests/CMakeLists.txt).
TEST(PaintInitialState, RecordIsZeroAndOnlyTheOriginReportsTheBoundary)
{
    EXPECT_EQ(Paint.Image, nullptr);
    EXPECT_EQ(Paint.Width, 0);
    EXPECT_EQ(Paint.Height, 0);
    EXPECT_EQ(Paint.WidthByte, 0);
    EXPECT_EQ(Paint.HeightByte, 0);
    EXPECT_EQ(Paint.Rotate, 0);
    EXPECT_EQ(Paint.Depth, 0);

    // With a zero extent the origin is already one past the edge, which is reported. Column 1 lies
    // further out, where the pixel write returns without a message.
    EXPECT_EQ(output_of([] { Paint_SetPixel(0, 0, INK); }), BOUNDARY);
    EXPECT_EQ(output_of([] { Paint_SetPixel(1, 0, INK); }), "");
    // Both extents are zero, so there are no cells to visit. The null image and the null source
    // must therefore stay untouched.
    EXPECT_EQ(output_of([] {
                  Paint_Clear(INK);
                  Paint_DrawBitMap(nullptr);
              }),
              "");
}

TEST(PaintNewImage, QuarterTurnSwapsTheLogicalExtentAndPrintsNothing)
{
    std::vector<uint16_t> buffer(320 * 480, 0x1111);
    // A non-default mirror is planted first, so that the MIRROR_NONE expected below proves that
    // binding resets the field.
    Paint.Mirror = MIRROR_ORIGIN;
    const std::string out =
        output_of([&] { Paint_NewImage(buffer.data(), 320, 480, 90, 0x07E0, 16); });

    EXPECT_EQ(out, "");
    EXPECT_EQ(Paint.Image, buffer.data());
    EXPECT_EQ(Paint.Width, 480);
    EXPECT_EQ(Paint.Height, 320);
    EXPECT_EQ(Paint.WidthMemory, 320);
    EXPECT_EQ(Paint.HeightMemory, 480);
    EXPECT_EQ(Paint.WidthByte, 320);
    EXPECT_EQ(Paint.HeightByte, 480);
    EXPECT_EQ(Paint.Color, 0x07E0);
    EXPECT_EQ(Paint.Rotate, 90);
    EXPECT_EQ(Paint.Mirror, MIRROR_NONE);
    EXPECT_EQ(Paint.Depth, 16);
    // The colour passed to Paint_NewImage is only recorded in Paint.Color. The buffer keeps its
    // 0x1111 fill until something draws or clears.
    EXPECT_EQ(buffer, std::vector<uint16_t>(320 * 480, 0x1111));
}

// Paint_NewImage does not validate the angle, unlike Paint_SetRotate: 45 is stored as it is and
// swaps the extents as a quarter turn does.
TEST(PaintNewImage, InvalidRotationIsStoredSwappedAndDisablesEveryPixel)
{
    Canvas canvas(4, 3, 45);
    EXPECT_EQ(Paint.Rotate, 45);
    EXPECT_EQ(Paint.Width, 3);
    EXPECT_EQ(Paint.Height, 4);

    const std::string out = output_of([] {
        // The range runs past both logical extents of 3 x 4. Points such as (3, 0) would report
        // the boundary at a valid turn, so the empty output shows that a bad angle ends the call
        // without a message.
        for (uint16_t y = 0; y <= 5; ++y) {
            for (uint16_t x = 0; x <= 5; ++x) {
                Paint_SetPixel(x, y, INK);
            }
        }
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(canvas.picture(), blank(4, 3));
}

TEST(PaintSelectImage, SwitchesOnlyTheBuffer)
{
    Canvas canvas(4, 3, 90);
    Paint_SetMirroring(MIRROR_VERTICAL);
    // A copy of the record taken before the switch, so each field can be compared with its earlier
    // value.
    const PAINT before = Paint;
    std::vector<uint16_t> other(12, 0);

    Paint_SelectImage(other.data());
    EXPECT_EQ(Paint.Image, other.data());
    EXPECT_EQ(Paint.Width, before.Width);
    EXPECT_EQ(Paint.Height, before.Height);
    EXPECT_EQ(Paint.Rotate, before.Rotate);
    EXPECT_EQ(Paint.Mirror, before.Mirror);
    EXPECT_EQ(Paint.Depth, before.Depth);

    Paint_SetPixel(0, 0, INK);
    EXPECT_EQ(canvas.picture(), blank(4, 3));
    // At 90 degrees in a 4 x 3 buffer, logical (0, 0) is memory column 3, row 0. The vertical
    // mirror acts after the turn and flips the memory row to 2, giving cell 3 + 2 * 4 = 11.
    EXPECT_EQ(other[3 + 2 * 4], swapped(INK));
}

// One requested angle, the exact message it prints, and the rotation and logical extent the record
// must hold afterwards.
struct RotateCase {
    uint16_t rotate;
    std::string output;
    uint16_t stored_rotate;
    uint16_t width;
    uint16_t height;
};

TEST(PaintSetRotate, AcceptsQuarterTurnsOnly)
{
    const RotateCase cases[] = {
        {0, "Debug : Set image Rotate 0\r\n", 0, 5, 3},
        {90, "Debug : Set image Rotate 90\r\n", 90, 3, 5},
        {180, "Debug : Set image Rotate 180\r\n", 180, 5, 3},
        {270, "Debug : Set image Rotate 270\r\n", 270, 3, 5},
        {45, "Debug : rotate = 0, 90, 180, 270\r\n", 90, 3, 5},
        {1, "Debug : rotate = 0, 90, 180, 270\r\n", 90, 3, 5},
        {360, "Debug : rotate = 0, 90, 180, 270\r\n", 90, 3, 5},
        {65535, "Debug : rotate = 0, 90, 180, 270\r\n", 90, 3, 5},
    };
    for (const RotateCase &c : cases) {
        SCOPED_TRACE(c.rotate);
        // Starting at 90 makes a refusal visible: a rejected angle must leave rotation 90 and
        // extent 3 x 5, while 0 and 180 must bring back 5 x 3.
        Canvas canvas(5, 3, 90);
        Paint_SetMirroring(MIRROR_HORIZONTAL);
        EXPECT_EQ(output_of([&] { Paint_SetRotate(c.rotate); }), c.output);
        EXPECT_EQ(Paint.Rotate, c.stored_rotate);
        EXPECT_EQ(Paint.Width, c.width);
        EXPECT_EQ(Paint.Height, c.height);
        // Changing the rotation must keep the mirror, whereas binding a new image resets it.
        EXPECT_EQ(Paint.Mirror, MIRROR_HORIZONTAL);
    }
}

struct MirrorCase {
    uint8_t mirror;
    std::string output;
    uint16_t stored;
};

TEST(PaintSetMirroring, AcceptsTheFourMirrorValuesOnly)
{
    // The two literals join into one line, so the run of spaces before MIRROR_VERTICAL is part of
    // the expected message.
    const std::string rejected = "Debug : mirror should be MIRROR_NONE, MIRROR_HORIZONTAL,"
                                 "         MIRROR_VERTICAL or MIRROR_ORIGIN\r\n";
    const MirrorCase cases[] = {
        {MIRROR_NONE, "Debug : mirror image x:none, y:none\r\n", MIRROR_NONE},
        {MIRROR_HORIZONTAL, "Debug : mirror image x:mirror, y:none\r\n", MIRROR_HORIZONTAL},
        {MIRROR_VERTICAL, "Debug : mirror image x:none, y:mirror\r\n", MIRROR_VERTICAL},
        {MIRROR_ORIGIN, "Debug : mirror image x:mirror, y:mirror\r\n", MIRROR_ORIGIN},
        {4, rejected, MIRROR_VERTICAL},
        {255, rejected, MIRROR_VERTICAL},
    };
    for (const MirrorCase &c : cases) {
        // Widened to int because a uint8_t would be streamed as a character, not as a number.
        SCOPED_TRACE(int{c.mirror});
        Canvas canvas(4, 3);
        // Written straight to the field so the starting value does not depend on the function
        // under test. The rejected values 4 and 255 must leave it in place.
        Paint.Mirror = MIRROR_VERTICAL;
        EXPECT_EQ(output_of([&] { Paint_SetMirroring(c.mirror); }), c.output);
        EXPECT_EQ(Paint.Mirror, c.stored);
    }
}

// Logical pixel k of a 3 x 2 buffer (in logical row order) gets the colour
// 'a' + k; the picture shows where each landed in memory.
struct MappingCase {
    uint16_t rotate;
    uint8_t mirror;
    std::vector<std::string> memory;
};

// Rotation comes first and the mirror then flips memory columns or rows. On this 3 x 2 buffer, 90
// degrees sends logical (x, y) to column 2 - y, row x, so 'c' at (0, 1) lands in column 1 of row
// 0. At 270 degrees it is column y, row 1 - x. A horizontal mirror then reverses each memory row,
// turning "eca" into "ace".
TEST(PaintSetPixel, RotationAndMirrorMapLogicalToMemory)
{
    const MappingCase cases[] = {
        {0, MIRROR_NONE, {"abc", "def"}},       {0, MIRROR_HORIZONTAL, {"cba", "fed"}},
        {0, MIRROR_VERTICAL, {"def", "abc"}},   {0, MIRROR_ORIGIN, {"fed", "cba"}},
        {90, MIRROR_NONE, {"eca", "fdb"}},      {90, MIRROR_HORIZONTAL, {"ace", "bdf"}},
        {90, MIRROR_VERTICAL, {"fdb", "eca"}},  {90, MIRROR_ORIGIN, {"bdf", "ace"}},
        {180, MIRROR_NONE, {"fed", "cba"}},     {180, MIRROR_HORIZONTAL, {"def", "abc"}},
        {180, MIRROR_VERTICAL, {"cba", "fed"}}, {180, MIRROR_ORIGIN, {"abc", "def"}},
        {270, MIRROR_NONE, {"bdf", "ace"}},     {270, MIRROR_HORIZONTAL, {"fdb", "eca"}},
        {270, MIRROR_VERTICAL, {"ace", "bdf"}}, {270, MIRROR_ORIGIN, {"eca", "fdb"}},
    };
    for (const MappingCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotate " << c.rotate << " mirror " << int{c.mirror});
        Canvas canvas(3, 2, c.rotate);
        Paint.Mirror = c.mirror;
        uint16_t label = 'a';
        // The bounds come from the logical extent, which is 2 x 3 for the quarter turns, so six
        // labels are written at every rotation.
        for (uint16_t y = 0; y < Paint.Height; ++y) {
            for (uint16_t x = 0; x < Paint.Width; ++x) {
                Paint_SetPixel(x, y, label++);
            }
        }
        // Cells hold the colour with its bytes exchanged: 'a' is 0x0061 and is stored as 0x6100.
        // Exchanging them again gives back the letter.
        EXPECT_EQ(canvas.picture([](uint16_t cell) { return static_cast<char>(swapped(cell)); }),
                  join(c.memory));
    }
}

TEST(PaintSetPixel, FullSizeQuarterTurnsPutCornersInTheirMemoryCells)
{
    struct Case {
        uint16_t rotate;
        uint8_t mirror;
        uint16_t x, y;
        // Needs 32 bits: the last row starts at 479 * 320 = 153280, beyond the range of uint16_t.
        // These cases would expose an index computed in 16 bits.
        uint32_t cell;
    };
    // In the last row the half turn and the horizontal mirror cancel out for columns, so x stays
    // 7, while the row becomes 479 - 5 = 474.
    const Case cases[] = {
        {0, MIRROR_NONE, 319, 479, 320 * 480 - 1},
        {90, MIRROR_NONE, 0, 0, 319},
        {90, MIRROR_NONE, 479, 319, 479 * 320},
        {270, MIRROR_NONE, 0, 0, 479 * 320},
        {180, MIRROR_HORIZONTAL, 7, 5, 7 + (479 - 5) * 320},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotate " << c.rotate << " at " << c.x << "," << c.y);
        Canvas canvas(320, 480, c.rotate);
        Paint.Mirror = c.mirror;
        Paint_SetPixel(c.x, c.y, INK);
        std::vector<uint16_t> expected(320 * 480, 0);
        expected[c.cell] = 0x00F8;
        // Comparing the full image also catches a stray write elsewhere, not just a missing pixel.
        EXPECT_EQ(canvas.image_cells(), expected);
    }
}

struct BoundaryCase {
    uint16_t rotate;
    uint8_t mirror;
    uint16_t x, y;
    bool reported;
};

// A coordinate equal to the logical extent is reported, and a larger one is dropped silently. At
// 90 degrees the width is 3, so x = 3 reports but x = 4 does not. With y = 4 the memory column
// would be 3 - 4 = -1. When both coordinates are one past, as in (4, 3), the message still appears
// once.
TEST(PaintSetPixel, OnePastTheEdgeReportsTwoPastIsSilent)
{
    // 4 x 3 buffer; logical 4 x 3 or, turned, 3 x 4.
    const BoundaryCase cases[] = {
        {0, MIRROR_NONE, 4, 0, true},
        {0, MIRROR_NONE, 0, 3, true},
        {0, MIRROR_NONE, 4, 3, true},
        {0, MIRROR_NONE, 5, 0, false},
        {0, MIRROR_NONE, 0, 4, false},
        {0, MIRROR_NONE, 65535, 0, false},  // one left of the image, wrapped
        {0, MIRROR_NONE, 0, 65535, false},
        {0, MIRROR_HORIZONTAL, 4, 0, true},  // mirrors to -1
        {0, MIRROR_VERTICAL, 0, 3, true},
        {90, MIRROR_NONE, 3, 0, true},  // memory row 3
        {90, MIRROR_NONE, 0, 4, true},  // memory column -1
        {90, MIRROR_NONE, 4, 0, false},
        {180, MIRROR_NONE, 4, 0, true},
        {180, MIRROR_NONE, 0, 3, true},
        {270, MIRROR_NONE, 3, 0, true},
        {270, MIRROR_NONE, 0, 4, true},
        {270, MIRROR_NONE, 0, 5, false},
    };
    for (const BoundaryCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotate " << c.rotate << " mirror " << int{c.mirror}
                                        << " at " << c.x << "," << c.y);
        Canvas canvas(4, 3, c.rotate);
        Paint.Mirror = c.mirror;
        EXPECT_EQ(output_of([&] { Paint_SetPixel(c.x, c.y, INK); }), c.reported ? BOUNDARY : "");
        // An unchecked (4, 0) would compute cell 4, which is the valid start of row 1, so the
        // image has to be checked as well as its surroundings.
        EXPECT_EQ(canvas.picture(), blank(4, 3));
        EXPECT_TRUE(canvas.guard_intact());
    }
}

TEST(PaintSetPixel, FullSizeImageEdges)
{
    Canvas canvas(320, 480);
    // Without the check, (320, 0) would hit the first cell of row 1, and (0, 480) below would
    // address cell 153600, the first one after the image.
    EXPECT_EQ(output_of([] { Paint_SetPixel(320, 0, INK); }), BOUNDARY);
    EXPECT_EQ(output_of([] { Paint_SetPixel(321, 0, INK); }), "");
    EXPECT_EQ(output_of([] { Paint_SetPixel(0, 480, INK); }), BOUNDARY);
    EXPECT_EQ(canvas.image_cells(), std::vector<uint16_t>(320 * 480, 0));
    EXPECT_TRUE(canvas.guard_intact());
}

TEST(PaintSetPixel, InvalidMirrorFieldWritesNothingSilently)
{
    Canvas canvas(4, 3);
    // Set directly because Paint_SetMirroring refuses 4. The point (1, 1) is well inside the
    // image, so the edges play no part in the silence.
    Paint.Mirror = 4;
    EXPECT_EQ(output_of([] { Paint_SetPixel(1, 1, INK); }), "");
    EXPECT_EQ(canvas.picture(), blank(4, 3));
}

TEST(PaintSetPixel, ColourDepthStoresTheWordWithItsBytesExchanged)
{
    // Depth 1 alone selects the packed layout. Other values, including 0, store one full 16-bit
    // cell per pixel.
    for (const uint16_t depth : {16, 8, 0, 2}) {
        SCOPED_TRACE(depth);
        Canvas canvas(4, 3, 0, depth);
        Paint_SetPixel(1, 0, 0xF800);
        Paint_SetPixel(0, 1, 0x1234);
        EXPECT_EQ(canvas.image_cells(),
                  (std::vector<uint16_t>{0, 0x00F8, 0, 0, 0x3412, 0, 0, 0, 0, 0, 0, 0}));
        // High byte first in memory, the panel's order.
        const auto *bytes = reinterpret_cast<const unsigned char *>(canvas.cells());
        // Bytes 2 and 3 make up cell 1. The cell value 0x00F8 puts 0xF8 at the lower address on a
        // little-endian host, which this check assumes.
        EXPECT_EQ(bytes[2], 0xF8);
        EXPECT_EQ(bytes[3], 0x00);
    }
}

// One pixel write into a packed cell, with the whole cell's value before and after it.
struct BitCase {
    uint16_t x, y, color;
    uint32_t cell;
    uint16_t before;
    uint16_t after;
};

// The cell is x / 8 + y * 16 and the bit is 0x80 >> (x % 8). For (9, 2) that is cell 1 + 32 = 33
// and bit 0x40, so 0xAB81 becomes 0x00C1. A zero colour clears the bit and a nonzero one sets it,
// whichever byte of the colour is nonzero.
TEST(PaintSetPixel, DepthOnePacksEightPixelsIntoTheLowByte)
{
    // Width 16: a row spans 16 cells of which the first two carry pixels.
    const BitCase cases[] = {
        {9, 2, 0xFFFF, 33, 0x0000, 0x0040},
        {9, 2, 0x0001, 33, 0xAB81, 0x00C1},  // other bits kept, high byte dropped
        {9, 2, 0x0000, 33, 0xABFF, 0x00BF},
        {0, 0, 0x8000, 0, 0x0000, 0x0080},
        {7, 0, 0xF800, 0, 0x0000, 0x0001},
        {8, 0, 0xF800, 1, 0x0000, 0x0080},
        {15, 1, 0xF800, 17, 0x0000, 0x0001},
        {0, 1, 0xF800, 16, 0x0000, 0x0080},
    };
    for (const BitCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " colour " << c.color);
        Canvas canvas(16, 3, 0, 1);
        // Preloading the cell shows which neighbouring bits survive the write.
        canvas.cells()[c.cell] = c.before;
        Paint_SetPixel(c.x, c.y, c.color);
        std::vector<uint16_t> expected(16 * 3, 0);
        expected[c.cell] = c.after;
        EXPECT_EQ(canvas.image_cells(), expected);
    }
}

TEST(PaintSetPixel, DepthOneBoundaryIsTheWidthInPixels)
{
    Canvas canvas(12, 2, 0, 1);
    // Column 12 would still fit among the 16 bits of a row's two packed bytes, but the limit is
    // the image width.
    EXPECT_EQ(output_of([] { Paint_SetPixel(12, 0, INK); }), BOUNDARY);
    Paint_SetPixel(11, 1, INK);
    std::vector<uint16_t> expected(24, 0);
    // Rows are 12 cells apart even when packed. Pixel (11, 1) is in cell 12 + 11 / 8 = 13, at bit
    // 0x80 >> 3 = 0x10.
    expected[12 + 1] = 0x0010;
    EXPECT_EQ(canvas.image_cells(), expected);
}

// Clearing exchanges the colour's bytes as a pixel write does, so 0x1234 fills the cells with
// 0x3412. It covers all 15 memory cells whatever the rotation and mirror.
TEST(PaintClear, ColourDepthStoresThePixelCell)
{
    Canvas canvas(5, 3, 90);
    Paint_SetMirroring(MIRROR_ORIGIN);
    Paint_Clear(0x1234);
    EXPECT_EQ(canvas.image_cells(), std::vector<uint16_t>(15, 0x3412));
    EXPECT_TRUE(canvas.guard_intact());

    // A red clear and a red pixel give the same cell.
    Paint_Clear(0xF800);
    Paint_SetPixel(0, 0, 0xF800);
    EXPECT_EQ(canvas.image_cells(), std::vector<uint16_t>(15, 0x00F8));
}

// At depth 1 the clear neither packs nor exchanges bytes: the full 16-bit word goes into all 32
// cells, including those in each row that carry no pixels.
TEST(PaintClear, DepthOneStoresTheColourUnchanged)
{
    for (const uint16_t color : {0xFFFF, 0x0000, 0x1234}) {
        SCOPED_TRACE(color);
        Canvas canvas(16, 2, 0, 1);
        Paint_Clear(color);
        EXPECT_EQ(canvas.image_cells(), std::vector<uint16_t>(32, color));
        EXPECT_TRUE(canvas.guard_intact());
    }
}

// A window from (xs, ys) up to but not including (xe, ye), the expected memory picture, and the
// number of boundary messages.
struct WindowCase {
    uint16_t rotate;
    uint16_t xs, ys, xe, ye;
    std::vector<std::string> memory;
    int reports;
};

// A window with an end at or before its start on either axis draws nothing, even if the other axis
// is long. In the overhanging case, column 6 reports once for each of rows 0 and 1, while columns
// 7 and 8 stay silent, which makes 2.
TEST(PaintClearWindows, FillsLogicalWindowsWithExclusiveEnds)
{
    const WindowCase cases[] = {
        {0, 2, 3, 4, 5, {"......", "......", "......", "..##..", "..##..", "......"}, 0},
        {0, 0, 0, 0, 10, {"......", "......", "......", "......", "......", "......"}, 0},
        {0, 3, 3, 2, 5, {"......", "......", "......", "......", "......", "......"}, 0},
        {0, 3, 2, 5, 2, {"......", "......", "......", "......", "......", "......"}, 0},
        // Column 6 is one past the edge, columns 7 and 8 beyond it.
        {0, 4, 0, 9, 2, {"....##", "....##", "......", "......", "......", "......"}, 2},
        // Turned a quarter: logical (0, 0)..(2, 0) is memory column 5, rows 0..2.
        {90, 0, 0, 3, 1, {".....#", ".....#", ".....#", "......", "......", "......"}, 0},
    };
    for (const WindowCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "rotate " << c.rotate << " (" << c.xs << "," << c.ys
                                        << ")-(" << c.xe << "," << c.ye << ")");
        Canvas canvas(6, 6, c.rotate);
        const std::string out = output_of([&] { Paint_ClearWindows(c.xs, c.ys, c.xe, c.ye, INK); });
        EXPECT_EQ(canvas.picture(), join(c.memory));
        EXPECT_EQ(out, lines("Debug : Exceeding display boundaries", c.reports));
        EXPECT_TRUE(canvas.guard_intact());
    }
}

TEST(PaintDrawImage, SourceIsLittleEndianRowsWithoutPadding)
{
    Canvas canvas(4, 3);
    // 2 x 2 source: red, green / blue, white.
    const unsigned char source[] = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
    // The bytes 0x00, 0xF8 read as 0xF800 and are stored as 0x00F8, so each source pair ends up
    // with its bytes exchanged. The top left pixel goes to cell 1 + 1 * 4 = 5.
    EXPECT_EQ(output_of([&] { Paint_DrawImage(source, 1, 1, 2, 2); }), "");
    EXPECT_EQ(canvas.image_cells(),
              (std::vector<uint16_t>{0, 0, 0, 0, 0, 0x00F8, 0xE007, 0, 0, 0x1F00, 0xFFFF, 0}));
}

TEST(PaintDrawImage, ClipsAgainstTheBufferSilently)
{
    Canvas canvas(4, 3);
    // Three columns from the last one: only the first source column lands.
    const unsigned char source[] = {
        0x00, 0xF8, 0x11, 0x11, 0x22, 0x22,  // row 0
        0x00, 0xF8, 0x33, 0x33, 0x44, 0x44,  // row 1
        0x00, 0xF8, 0x55, 0x55, 0x66, 0x66,  // row 2, below the image
    };
    // Column 4 would report if it reached the pixel write, so the empty output shows that clipping
    // happens earlier. The source stride remains 3 pixels: row 1 starts at byte 6 although two
    // columns are dropped.
    EXPECT_EQ(output_of([&] { Paint_DrawImage(source, 3, 1, 3, 3); }), "");
    EXPECT_EQ(canvas.picture(), join({"....", "...#", "...#"}));
    EXPECT_TRUE(canvas.guard_intact());
}

TEST(PaintDrawImage, QuarterTurnClipsAtMemorySizeAndReportsTheLogicalEdge)
{
    // 4 x 3 buffer turned to logical 3 x 4. A 4 x 4 source passes the clip in
    // columns 0..3 and rows 0..2; logical column 3 is one past the edge.
    Canvas canvas(4, 3, 90);
    std::vector<unsigned char> source;
    for (int k = 0; k < 16; ++k) {
        // Each pixel has its letter in the low byte and zero in the high byte, matching the
        // little-endian source order.
        source.push_back(static_cast<unsigned char>('a' + k));
        source.push_back(0);
    }
    const std::string out = output_of([&] { Paint_DrawImage(source.data(), 0, 0, 4, 4); });
    // Source column 3 equals the logical width, so it reports once for each of the rows 0, 1 and
    // 2.
    EXPECT_EQ(out, lines("Debug : Exceeding display boundaries", 3));
    // Logical (i, j) is memory (3 - j, i); source pixel (i, j) is 'a' + 4j + i.
    EXPECT_EQ(canvas.picture(
                  [](uint16_t cell) { return cell == 0 ? '.' : static_cast<char>(swapped(cell)); }),
              join({".iea", ".jfb", ".kgc"}));
}

// Each source byte fills one cell in memory order with a zero high byte, so 0xAB becomes 0x00AB.
// Depth, rotation and mirror have no effect, and the source must supply width times height bytes,
// here 8.
TEST(PaintDrawBitMap, StoresRawBytesIntoEveryCell)
{
    for (const uint16_t depth : {16, 1}) {
        SCOPED_TRACE(depth);
        Canvas canvas(4, 2, 90, depth);
        Paint_SetMirroring(MIRROR_HORIZONTAL);
        const std::vector<unsigned char> bytes = {0xAB, 0x00, 0xFF, 0x01, 0x80, 0x7F, 0x10, 0xCD};
        Paint_DrawBitMap(bytes.data());
        EXPECT_EQ(canvas.image_cells(), (std::vector<uint16_t>{0x00AB, 0x0000, 0x00FF, 0x0001,
                                                               0x0080, 0x007F, 0x0010, 0x00CD}));
        EXPECT_TRUE(canvas.guard_intact());
    }
}

TEST(PaintDrawBitMap, DepthOneBitmapMatchesThePixelLayout)
{
    Canvas canvas(16, 1, 0, 1);
    // All 16 cells are read from the source, although only the first two bytes hold pixels at
    // depth 1.
    std::vector<unsigned char> bytes(16, 0);
    bytes[0] = 0x80;  // pixel 0
    bytes[1] = 0x01;  // pixel 15
    Paint_DrawBitMap(bytes.data());
    // Clearing the same two pixels must leave every cell zero. If the bitmap and the pixel write
    // disagreed on cell or bit order, a set bit would remain.
    Paint_SetPixel(0, 0, 0);
    Paint_SetPixel(15, 0, 0);
    EXPECT_EQ(canvas.image_cells(), std::vector<uint16_t>(16, 0));
}

TEST(PaintHeader, UsableFromC)
{
    std::vector<uint16_t> image(12, 0);
    // The C function receives no size, so the caller has to provide the 12 cells it draws into.
    paint_draw_from_c(image.data());
    EXPECT_EQ(Paint.Image, image.data());
    // Line dots at (2..4, 1) cover columns 1..3 of rows 0 and 1; the white
    // dot at (2, 1) covers column 1.
    EXPECT_EQ(image, (std::vector<uint16_t>{0, 0xFFFF, 0x00F8, 0x00F8, 0, 0xFFFF, 0x00F8, 0x00F8,
                                            0x00F8, 0, 0, 0}));
}

}  // namespace
}  // namespace paint_test
