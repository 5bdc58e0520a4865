// The BMP loader on small files built byte by byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "bmp_support.h"

using namespace bmptest;

namespace {

using Picture = std::vector<std::string>;

TEST(BmpOpen, MissingFileIsReportedAndDrawsNothing)
{
    // The canvas comes before the load: load takes no canvas, and the loader draws into the image
    // that this constructor hands to Paint_NewImage.
    Canvas canvas(4, 4);
    const Loaded got = load("/nonexistent/lcdkit.bmp");
    EXPECT_EQ(got.result, GUI_BMP_CANNOT_OPEN);
    EXPECT_EQ(got.out, "Debug : Cann't open the file!\n");
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(canvas.untouched());
}

TEST(BmpOpen, ReadingPrintsPathAndBitCount)
{
    Canvas canvas(1, 1);
    // Depth and size stay at Bmp's defaults; the expected output below relies on 24 bits.
    Bmp bmp;
    bmp.rows = {bgr({{0xFF, 0, 0}})};
    const TempFile file(bmp.bytes());
    const Loaded got = load(file.path());
    EXPECT_EQ(got.result, GUI_BMP_OK);
    // The whole output is compared, including the space before each line break.
    EXPECT_EQ(got.out, "open:" + file.path() + " \nbBitCount=24 \n");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(canvas.at(0, 0), 0xF800);
}

// Rows of every depth and width, padding filled with a byte that must not
// show: each pixel lands in its place and the padding is skipped.
struct PaddingCase {
    // Together with the width this decides how many padding bytes end a row, as stored rows fill
    // up to a multiple of four bytes.
    uint16_t bits;
    int32_t width;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe the
// parameter in its messages.
void PrintTo(const PaddingCase &c, std::ostream *os)
{
    *os << c.bits << " bits, width " << c.width;
}

class BmpPadding : public testing::TestWithParam<PaddingCase> {};

// Builds one picture in the depth under test, with a different colour for each pixel, and compares
// the canvas cell by cell, so a shifted row or a swapped index shows at its coordinates.
TEST_P(BmpPadding, EveryPixelLandsInPlace)
{
    const auto [bits, width] = GetParam();
    constexpr int32_t kRows = 3;
    Bmp bmp;
    bmp.bits = bits;
    bmp.width = width;
    bmp.height = kRows;
    // Pixel (x, y) gets red 8x, green 8(y + 1), blue 8: exact at every depth.
    const auto color_at = [](int x, int y) {
        return Rgb{static_cast<uint8_t>(8 * x), static_cast<uint8_t>(8 * (y + 1)), 8};
    };
    std::vector<uint32_t> palette;
    for (int row = 0; row < kRows; ++row) {
        const int y = kRows - 1 - row;
        std::vector<Rgb> pixels;
        std::vector<uint8_t> indices;
        for (int x = 0; x < width; ++x) {
            const Rgb c = color_at(x, y);
            pixels.push_back(c);
            // The index is taken before the colour is appended, so each pixel points at an entry
            // of its own. The largest 8-bit case, 5 x 3, uses indices 0 to 14.
            indices.push_back(static_cast<uint8_t>(palette.size()));
            palette.push_back(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
        }
        if (bits == 8) {
            bmp.rows.push_back(packed(8, indices));
        } else if (bits == 16) {
            std::vector<uint16_t> words;  // 5-5-5
            for (const Rgb &c : pixels) {
                // Five bits for each component and bit 15 clear: (16, 16, 8) packs to 2 << 10 | 2
                // << 5 | 1 = 0x0841.
                words.push_back(
                    static_cast<uint16_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3));
            }
            bmp.rows.push_back(words16(words));
        } else {
            bmp.rows.push_back(bgr(pixels, bits == 32));
        }
    }
    if (bits == 8) {
        // Entries beyond the picture's own are white, a colour that color_at does not yield, so a
        // wrong index in that range fails the comparison.
        bmp.palette = palette;
        bmp.palette.resize(256, 0xFFFFFF);
    }
    // One column and one row more than the picture: a padding byte drawn as a pixel, or a row too
    // many, would overwrite an untouched cell.
    Canvas canvas(static_cast<uint16_t>(width + 1), kRows + 1);
    ASSERT_EQ(load(bmp).result, GUI_BMP_OK);
    for (int y = 0; y <= kRows; ++y) {
        for (int x = 0; x <= width; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            if (x == width || y == kRows) {
                // Canvas::at exchanges the two bytes of a cell; kUntouched has equal bytes, so it
                // reads back unchanged.
                EXPECT_EQ(canvas.at(x, y), kUntouched);
            } else {
                const Rgb c = color_at(x, y);
                // Pixel (2, 1) is (16, 16, 8), which becomes 2 << 11 | 4 << 5 | 1 = 0x1081 at
                // every depth.
                EXPECT_EQ(canvas.at(x, y), rgb565(c.r, c.g, c.b));
            }
        }
    }
}

// The 24-bit widths 1 to 4 need 1, 2, 3 and 0 bytes of padding, and width 5 needs 1 again after a
// longer row. 16-bit rows need 2 or 0, 8-bit rows 3, 2, 1 and 3; 32-bit rows always end on a
// multiple of four.
INSTANTIATE_TEST_SUITE_P(Widths, BmpPadding,
                         testing::Values(PaddingCase{24, 1}, PaddingCase{24, 2}, PaddingCase{24, 3},
                                         PaddingCase{24, 4}, PaddingCase{24, 5}, PaddingCase{32, 1},
                                         PaddingCase{32, 3}, PaddingCase{16, 1}, PaddingCase{16, 2},
                                         PaddingCase{16, 3}, PaddingCase{8, 1}, PaddingCase{8, 2},
                                         PaddingCase{8, 3}, PaddingCase{8, 5}),
                         [](const auto &info) {
                             // Test names have to be unique within the suite and hold only
                             // letters, digits and underscores, as in 24bit_width1.
                             return std::to_string(info.param.bits) + "bit_width" +
                                    std::to_string(info.param.width);
                         });

// The palette's 0xFF0000 and 0x00FF00 as RGB565, for the legend of the one-bit picture.
constexpr uint16_t kInk = 0xF800;
constexpr uint16_t kPaper = 0x07E0;

TEST(BmpPalette, OneBitTenWideTakesTwoBytesPerRow)
{
    // Ten pixels take one whole byte and the top two bits of the next; the other six bits are
    // filler, followed by two bytes of padding.
    Bmp bmp;
    bmp.bits = 1;
    bmp.width = 10;
    bmp.height = 2;
    bmp.palette = {0x00FF00, 0xFF0000};
    // Bottom row first. The unused low bits of each second byte are set: they must not draw.
    bmp.rows = {{0b10110011, 0b01111111}, {0b01000000, 0b11111111}};
    Canvas canvas(12, 3);
    ASSERT_EQ(load(bmp).result, GUI_BMP_OK);
    // The highest bit is the leftmost pixel, and a set bit picks entry 1, the ink. The row stored
    // second, 01000000 11, is the top line "o#oooooo##". Two spare columns and a spare line have
    // to stay untouched.
    const Picture expected{
        "o#oooooo##..",
        "#o##oo##o#..",
        "............",
    };
    EXPECT_EQ(canvas.picture({{kInk, '#'}, {kPaper, 'o'}}), expected);
}

TEST(BmpPalette, FourBitThreeWideReadsHighLowHigh)
{
    Bmp bmp;
    bmp.bits = 4;
    bmp.width = 3;
    bmp.height = 1;
    // Entries without a colour of their own are black, which the legend does not list, so a stray
    // index would print '?'.
    bmp.palette.assign(16, 0x000000);
    bmp.palette[0x1] = 0xFF0000;
    bmp.palette[0x2] = 0x00FF00;
    bmp.palette[0x3] = 0x0000FF;
    bmp.palette[0xF] = 0xFFFFFF;  // the ignored low nibble
    // The nibbles 1, 2, 3 are the pixels. Drawing the fourth, F, would put a white '?' where the
    // spare column expects '.'.
    bmp.rows = {{0x12, 0x3F}};
    Canvas canvas(4, 1);
    ASSERT_EQ(load(bmp).result, GUI_BMP_OK);
    EXPECT_EQ(canvas.picture({{0xF800, 'R'}, {0x07E0, 'G'}, {0x001F, 'B'}}), Picture{"RGB."});
}

struct ColorCase {
    const char *name;
    Bmp bmp;
    uint16_t expected;
};

// The header starts as Bmp's default apart from depth and size; callers pass a row that already
// has the layout of that depth. Row and palette are taken by value and moved into the result.
Bmp one_pixel(uint16_t bits, Row row, std::vector<uint32_t> palette = {}, uint32_t info_size = 40)
{
    Bmp bmp;
    bmp.bits = bits;
    bmp.info_size = info_size;
    bmp.palette = std::move(palette);
    bmp.rows = {std::move(row)};
    return bmp;
}

std::vector<uint32_t> palette_with(size_t entry, uint32_t rgb)
{
    // All other entries are grey, which converts to 0x8410; no palette case expects that value, so
    // reading the wrong entry fails.
    std::vector<uint32_t> palette(256, 0x808080);
    palette[entry] = rgb;
    return palette;
}

// The masks go in the order red, green, blue, and the row holds words laid out by them.
Bmp bit_fields(uint16_t bits, std::vector<uint32_t> masks, Row row, uint32_t info_size = 40)
{
    Bmp bmp = one_pixel(bits, std::move(row), {}, info_size);
    // Compression 3 marks 16 and 32-bit pixels whose layout comes from colour masks.
    bmp.compression = 3;
    bmp.masks = std::move(masks);
    return bmp;
}

// Prints the case's name; without an overload GoogleTest would dump the raw bytes of the struct.
void PrintTo(const ColorCase &c, std::ostream *os) { *os << c.name; }

class BmpColor : public testing::TestWithParam<ColorCase> {};

// A single pixel on a single cell, so the comparison concerns the conversion alone and not
// placement or padding.
TEST_P(BmpColor, ConvertsTo565)
{
    Canvas canvas(1, 1);
    ASSERT_EQ(load(GetParam().bmp).result, GUI_BMP_OK);
    EXPECT_EQ(canvas.at(0, 0), GetParam().expected);
}

// The expected values pin the scaling. Components narrower than their target are stretched to the
// full range and rounded down: five-bit green 16 gives 16 * 63 / 31 = 32, four-bit green 8 gives 8
// * 63 / 15 = 33. Wider ones lose low bits: ten-bit green 0x200 gives 0x200 >> 4 = 32, and
// eight-bit (0x8F, 0x47, 0x2B) gives 17, 17, 5, that is 0x8A25. A zero mask yields 0. Uncompressed
// 16-bit words are 5-5-5 after a 40-byte header but 5-6-5 after a 56-byte one.
INSTANTIATE_TEST_SUITE_P(
    Depths, BmpColor,
    testing::Values(
        ColorCase{"palette_blue", one_pixel(8, {5}, palette_with(5, 0x0000FF)), 0x001F},
        ColorCase{"palette_green", one_pixel(8, {5}, palette_with(5, 0x00FF00)), 0x07E0},
        ColorCase{"palette_low_bits", one_pixel(8, {200}, palette_with(200, 0x070307)), 0x0000},
        ColorCase{"rgb24_red", one_pixel(24, bgr({{0xFF, 0, 0}})), 0xF800},
        ColorCase{"rgb24_low_bits_dropped", one_pixel(24, bgr({{0x07, 0x03, 0x07}})), 0x0000},
        ColorCase{"rgb24_mixed", one_pixel(24, bgr({{0x8F, 0x47, 0x2B}})), 0x8A25},
        ColorCase{"rgb32_alpha_ignored", one_pixel(32, {0x2B, 0x47, 0x8F, 0x00}), 0x8A25},
        ColorCase{"rgb555_white", one_pixel(16, words16({0x7FFF})), 0xFFFF},
        ColorCase{"rgb555_bit15_ignored", one_pixel(16, words16({0x8000})), 0x0000},
        ColorCase{"rgb555_full_green", one_pixel(16, words16({0x03E0})), 0x07E0},
        ColorCase{"rgb555_green16", one_pixel(16, words16({16 << 5})), 32 << 5},
        ColorCase{"rgb555_green30", one_pixel(16, words16({30 << 5})), 60 << 5},
        ColorCase{"rgb555_red_blue", one_pixel(16, words16({0x7C01})), 0xF801},
        ColorCase{"v3_header_raw565", one_pixel(16, words16({0xF800}), {}, 56), 0xF800},
        ColorCase{"v3_header_raw565_green", one_pixel(16, words16({0x07E1}), {}, 56), 0x07E1},
        ColorCase{"fields565", bit_fields(16, {0xF800, 0x07E0, 0x001F}, words16({0x1234})), 0x1234},
        ColorCase{"fields555", bit_fields(16, {0x7C00, 0x03E0, 0x001F}, words16({16 << 5})),
                  32 << 5},
        ColorCase{"fields_v3_555", bit_fields(16, {0x7C00, 0x03E0, 0x001F}, words16({0x7FFF}), 56),
                  0xFFFF},
        ColorCase{"fields_444", bit_fields(16, {0x0F00, 0x00F0, 0x000F}, words16({0x0F81})),
                  31 << 11 | 33 << 5 | 2},
        ColorCase{"fields_zero_blue", bit_fields(16, {0xFF00, 0x00FF, 0}, words16({0xFFFF})),
                  0xFFE0},
        ColorCase{"fields32_usual",
                  bit_fields(32, {0xFF0000, 0xFF00, 0xFF}, {0x2B, 0x47, 0x8F, 0x11}), 0x8A25},
        ColorCase{"fields32_xbgr",
                  bit_fields(32, {0xFF000000, 0xFF0000, 0xFF00}, {0x00, 0x2B, 0x47, 0x8F}, 124),
                  0x8A25},
        ColorCase{"fields32_10bit",
                  bit_fields(32, {0x3FF00000, 0x000FFC00, 0x000003FF},
                             words32({0x3FF00000 | 0x200 << 10 | 0x01F})),
                  31 << 11 | 32 << 5 | 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(BmpPlacement, FirstStoredRowIsTheBottomLine)
{
    Bmp bmp;
    bmp.bits = 8;
    bmp.width = 2;
    bmp.height = 3;
    bmp.palette = {0xFF0000, 0x00FF00, 0x0000FF};
    // Each row is filled with its own stored position, so the expected lines show the stored order
    // reversed.
    bmp.rows = {{0, 0}, {1, 1}, {2, 2}};
    Canvas canvas(2, 3);
    ASSERT_EQ(load(bmp).result, GUI_BMP_OK);
    // The extra parentheses around Picture keep the preprocessor from taking the commas in its
    // braces as macro argument separators.
    EXPECT_EQ(canvas.picture({{0xF800, 'R'}, {0x07E0, 'G'}, {0x001F, 'B'}}),
              (Picture{"BB", "GG", "RR"}));
}

TEST(BmpPlacement, NegativeHeightIsStoredTopRowFirst)
{
    Bmp bmp;
    bmp.bits = 8;
    bmp.width = 2;
    // The sign gives only the row order; the picture still has three lines.
    bmp.height = -3;
    bmp.palette = {0xFF0000, 0x00FF00, 0x0000FF};
    bmp.rows = {{0, 0}, {1, 1}, {2, 2}};
    Canvas canvas(2, 4);
    ASSERT_EQ(load(bmp).result, GUI_BMP_OK);
    EXPECT_EQ(canvas.picture({{0xF800, 'R'}, {0x07E0, 'G'}, {0x001F, 'B'}}),
              (Picture{"RR", "GG", "BB", ".."}));
}

TEST(BmpPlacement, PixelsAreReadFromTheOffsetNotAfterTheHeader)
{
    // Only the 16-bit depth and the 56-byte header are kept from here; width and rows are replaced
    // below. That header makes uncompressed words 5-6-5, so both come out unchanged.
    Bmp bmp = one_pixel(16, words16({0xF800}), {}, 56);
    bmp.width = 2;
    bmp.rows = {words16({0xF800, 0x001F})};
    bmp.gap = 6;  // filler between the header and the pixels
    Canvas canvas(2, 1);
    ASSERT_EQ(load(bmp).result, GUI_BMP_OK);
    EXPECT_EQ(canvas.at(0, 0), 0xF800);
    EXPECT_EQ(canvas.at(1, 0), 0x001F);
}

TEST(BmpPlacement, PaletteFollowsALargerHeader)
{
    Bmp bmp;
    // The palette then starts at byte 14 + 124 = 138; taking it from byte 54 would read header
    // fields as colours.
    bmp.info_size = 124;
    bmp.bits = 1;
    bmp.width = 2;
    bmp.palette = {0x0000FF, 0xFF0000};
    // The top two bits are 0 and 1: entry 0 is blue and entry 1 red, hence "BR".
    bmp.rows = {{0b01000000}};
    Canvas canvas(2, 1);
    ASSERT_EQ(load(bmp).result, GUI_BMP_OK);
    EXPECT_EQ(canvas.picture({{0xF800, 'R'}, {0x001F, 'B'}}), Picture{"BR"});
}

TEST(BmpPlacement, PictureLargerThanImageIsClippedAndReadToTheEnd)
{
    Bmp bmp;
    bmp.bits = 8;
    bmp.width = 5;
    bmp.height = 4;
    bmp.palette = {0xFF0000, 0x00FF00};
    bmp.rows = {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {1, 0, 1, 0, 1}};
    Canvas canvas(3, 2);
    const TempFile file(bmp.bytes());
    const Loaded got = load(file.path());
    EXPECT_EQ(got.result, GUI_BMP_OK);
    EXPECT_EQ(canvas.picture({{0xF800, 'R'}, {0x07E0, 'G'}}), (Picture{"GRG", "RGR"}));
    // Positions exactly one past the edge are reported by Paint_SetPixel: x 0 to 3 of
    // line 2, and x 3 of lines 1 and 0.
    std::string expected = "open:" + file.path() + " \nbBitCount=8 \n";
    for (int i = 0; i < 4 + 1 + 1; ++i) {
        expected += "Debug : Exceeding display boundaries\r\n";
    }
    EXPECT_EQ(got.out, expected);
}

TEST(BmpPlacement, RotationApplies)
{
    Bmp bmp;
    bmp.bits = 8;
    bmp.width = 3;
    bmp.height = 1;
    bmp.palette = {0xFF0000, 0x00FF00, 0x0000FF};
    bmp.rows = {{0, 1, 2}};
    // picture() lists cells in memory order, one wide and three high, so the logical row from left
    // to right reads from top to bottom.
    Canvas canvas(1, 3, 90);  // logical 3 x 1
    ASSERT_EQ(load(bmp).result, GUI_BMP_OK);
    EXPECT_EQ(canvas.picture({{0xF800, 'R'}, {0x07E0, 'G'}, {0x001F, 'B'}}),
              (Picture{"R", "G", "B"}));
}

// Coordinates beyond 65535 lie outside any image and must not wrap into it.
TEST(BmpPlacement, ColumnsPast65535DoNotWrap)
{
    Bmp bmp;
    bmp.bits = 8;
    bmp.width = 65536 + 4;
    bmp.palette = {0x000000, 0xFF0000, 0x00FF00};
    Row row(65536, 1);
    // These four columns start at x 65536. Cut to 16 bits they would be 0 to 3 and paint green
    // over the red ones.
    row.insert(row.end(), 4, 2);
    bmp.rows = {row};
    Canvas canvas(4, 1);
    ASSERT_EQ(load(bmp).result, GUI_BMP_OK);
    EXPECT_EQ(canvas.picture({{0xF800, 'R'}, {0x07E0, 'G'}}), Picture{"RRRR"});
}

TEST(BmpPlacement, RowsPast65535DoNotWrap)
{
    Bmp bmp;
    bmp.bits = 8;
    bmp.width = 1;
    bmp.height = 65536 + 2;  // the two stored rows lie at y 65537 and 65536
    bmp.palette = {0xFF0000};
    bmp.rows = {{0}, {0}};
    Canvas canvas(1, 2);
    const Loaded got = load(bmp);
    EXPECT_EQ(got.result, GUI_BMP_TRUNCATED);
    EXPECT_TRUE(canvas.untouched());
}

// The data runs out in row 2 of 5 after one whole pixel: one report, the
// rows before and that pixel stay drawn, the result says it.
struct CutCase {
    uint16_t bits;
    // What standard output holds after the bit-count line; empty where that depth prints no
    // position.
    const char *out_tail;
    const char *err;
};

void PrintTo(const CutCase &c, std::ostream *os) { *os << c.bits << " bits"; }

class BmpCut : public testing::TestWithParam<CutCase> {};

TEST_P(BmpCut, ShortRowEndsTheLoadWithOneReport)
{
    const auto [bits, out_tail, err] = GetParam();
    constexpr int kWidth = 3;
    constexpr int kRows = 5;
    // Bytes per pixel; the suite uses only depths of whole bytes.
    const unsigned len = bits / 8;
    Bmp bmp;
    bmp.bits = bits;
    bmp.width = kWidth;
    bmp.height = kRows;
    bmp.palette = {0xFF0000};
    if (bits == 8) {
        bmp.palette.resize(256, 0);
    }
    for (int r = 0; r < kRows; ++r) {
        Row row;
        for (int x = 0; x < kWidth; ++x) {
            if (bits == 16) {
                // Full red in 5-5-5. Every depth draws the same red, so one expected picture
                // serves them all.
                put16(row, 0x7C00);
            } else if (bits == 8) {
                row.push_back(0);
            } else {
                // Stored as blue, green, red; the 32-bit form adds a fourth byte.
                row.insert(row.end(), {0x00, 0x00, 0xFF});
                if (bits == 32)
                    row.push_back(0);
            }
        }
        bmp.rows.push_back(row);
    }
    const size_t row_size = (kWidth * len + 3) / 4 * 4;
    // Counted back from the end of the complete file, so headers and palette of each depth need no
    // sizes here. It has to run before length is set, which cuts what bytes() returns.
    const size_t pixels_at = bmp.bytes().size() - kRows * row_size;
    // At 24 bits a row takes 12 bytes, so the file ends 24 + 3 + 1 bytes into the pixels. At 8
    // bits len / 2 is 0 and the cut falls exactly after the pixel.
    bmp.length = pixels_at + 2 * row_size + len + len / 2;  // one pixel and a part of row 2
    Canvas canvas(kWidth, kRows);
    const TempFile file(bmp.bytes());
    const Loaded got = load(file.path());
    EXPECT_EQ(got.result, GUI_BMP_TRUNCATED);
    EXPECT_EQ(got.out,
              "open:" + file.path() + " \nbBitCount=" + std::to_string(bits) + " \n" + out_tail);
    EXPECT_EQ(got.err, err);
    // Stored rows 0 and 1 are the two bottom lines. Row 2 is the middle line, of which only the
    // first pixel is whole.
    EXPECT_EQ(canvas.picture({{0xF800, 'R'}}), (Picture{"...", "...", "R..", "RRR", "RRR"}));
}

// The two paths print differently: 24 and 32 bits give the position of the first pixel not read,
// and a space before the carriage return; 8 and 16 bits give neither. Both forms are compared
// exactly.
INSTANTIATE_TEST_SUITE_P(
    Depths, BmpCut,
    testing::Values(
        CutCase{8, "", "get bmpdata:\r\n: the file ends before its last pixel row\n"},
        CutCase{16, "", "get bmpdata:\r\n: the file ends before its last pixel row\n"},
        CutCase{24, "x:1,y:2\r\n", "get bmpdata: \r\n: the file ends before its last pixel row\n"},
        CutCase{32, "x:1,y:2\r\n", "get bmpdata: \r\n: the file ends before its last pixel row\n"}),
    [](const auto &info) { return std::to_string(info.param.bits) + "bit"; });

TEST(BmpCut, HugeClaimsEndAtTheEndOfTheData)
{
    Bmp bmp;
    // A row of this width would take 6442450941 bytes before padding, more than 32 bits hold.
    bmp.width = 0x7FFFFFFF;
    bmp.height = -0x7FFFFFFF - 1;
    bmp.rows = {bgr({{0xFF, 0, 0}, {0, 0xFF, 0}})};
    Canvas canvas(3, 1);
    const Loaded got = load(bmp);
    EXPECT_EQ(got.result, GUI_BMP_TRUNCATED);
    // Two pixels and two bytes of padding: the third pixel is cut short.
    EXPECT_EQ(got.out.substr(got.out.find("x:")), "x:2,y:0\r\n");
    EXPECT_EQ(got.err, "get bmpdata: \r\n: the file ends before its last pixel row\n");
    // The two whole pixels stay drawn; the third column is on the canvas but its pixel has only
    // two bytes.
    EXPECT_EQ(canvas.picture({{0xF800, 'R'}, {0x07E0, 'G'}}), Picture{"RG."});
}

// Files the loader does not read: one line naming file and reason, nothing drawn.
struct RefusedCase {
    const char *name;
    Bmp bmp;
    // The text between "refused: " and the line break, compared in full.
    const char *reason;
};

// Starts from a 2 x 2 picture of 24 bits and applies one change, so the refusal comes from that
// change. The unchanged file has 54 bytes of headers and two rows of 6 + 2 bytes, 70 in all.
Bmp with(std::function<void(Bmp &)> change)
{
    Bmp bmp;
    bmp.width = 2;
    bmp.height = 2;
    bmp.rows = {bgr({{1, 2, 3}, {4, 5, 6}}), bgr({{7, 8, 9}, {10, 11, 12}})};
    change(bmp);
    return bmp;
}

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class BmpRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(BmpRefused, NamesFileAndReasonAndDrawsNothing)
{
    const RefusedCase &c = GetParam();
    Canvas canvas(4, 4);
    const TempFile file(c.bmp.bytes());
    const Loaded got = load(file.path());
    EXPECT_EQ(got.result, GUI_BMP_REFUSED);
    // The bit count is printed once both headers, 14 + 40 bytes, have been read. A file cut before
    // byte 54 is refused without that line; an unset length means the file is not cut.
    const bool headers_read = !c.bmp.length || *c.bmp.length >= 54;
    EXPECT_EQ(got.out, "open:" + file.path() + " \n" +
                           (headers_read ? "bBitCount=" + std::to_string(c.bmp.bits) + " \n" : "") +
                           "Debug : " + file.path() + " refused: " + c.reason + "\r\n");
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(canvas.untouched());
}

// Each case leaves the rest of the file plausible and expects the exact reason, numbers included.
// Offset 54 + 16 is the file's full 70 bytes, so it points just past the last one. Compression 3
// gets different reasons by context: with 24 bits it is a misplaced bit-field layout, with a
// 64-byte header it is Huffman coding.
INSTANTIATE_TEST_SUITE_P(
    Malformed, BmpRefused,
    testing::Values(
        RefusedCase{"signature", with([](Bmp &b) { b.signature = 0x4142; }),
                    "no \"BM\" signature, not a BMP file"},
        RefusedCase{"os2_header", with([](Bmp &b) { b.info_size = 12; }),
                    "information header of 12 bytes (OS/2 1.x or unknown), 40 or more needed"},
        RefusedCase{"header_past_end", with([](Bmp &b) { b.info_size = 4000, b.length = 70; }),
                    "information header of 4000 bytes runs past the end of the file"},
        RefusedCase{"bits0", with([](Bmp &b) { b.bits = 0; }),
                    "0 bits per pixel (1, 4, 8, 16, 24 or 32 supported)"},
        RefusedCase{"bits2", with([](Bmp &b) { b.bits = 2; }),
                    "2 bits per pixel (1, 4, 8, 16, 24 or 32 supported)"},
        RefusedCase{"bits7", with([](Bmp &b) { b.bits = 7; }),
                    "7 bits per pixel (1, 4, 8, 16, 24 or 32 supported)"},
        RefusedCase{"bits33", with([](Bmp &b) { b.bits = 33; }),
                    "33 bits per pixel (1, 4, 8, 16, 24 or 32 supported)"},
        RefusedCase{"bits64", with([](Bmp &b) { b.bits = 64; }),
                    "64 bits per pixel (1, 4, 8, 16, 24 or 32 supported)"},
        RefusedCase{"rle8", with([](Bmp &b) { b.bits = 8, b.compression = 1; }),
                    "compression 1 (RLE8) is not supported"},
        RefusedCase{"rle4", with([](Bmp &b) { b.bits = 4, b.compression = 2; }),
                    "compression 2 (RLE4) is not supported"},
        RefusedCase{"jpeg", with([](Bmp &b) { b.compression = 4; }),
                    "compression 4 (JPEG) is not supported"},
        RefusedCase{"png", with([](Bmp &b) { b.compression = 5; }),
                    "compression 5 (PNG) is not supported"},
        RefusedCase{"alpha_fields", with([](Bmp &b) { b.bits = 32, b.compression = 6; }),
                    "compression 6 (alpha bit fields) is not supported"},
        RefusedCase{"fields24", with([](Bmp &b) { b.compression = 3; }),
                    "compression 3 (bit fields, valid for 16 and 32 bits only) is not supported"},
        RefusedCase{"os2_huffman",
                    with([](Bmp &b) { b.bits = 1, b.compression = 3, b.info_size = 64; }),
                    "compression 3 (Huffman 1D) is not supported"},
        RefusedCase{"width0", with([](Bmp &b) { b.width = 0; }), "width 0, 1 or more needed"},
        RefusedCase{"negative_width", with([](Bmp &b) { b.width = -2; }),
                    "width -2, 1 or more needed"},
        RefusedCase{"height0", with([](Bmp &b) { b.height = 0; }), "height 0, no rows"},
        RefusedCase{"offset_past_end", with([](Bmp &b) { b.offset = 54 + 16; }),
                    "pixel data offset 70 lies at or past the end of the file (70 bytes)"},
        RefusedCase{
            "rgb16_v4_header", with([](Bmp &b) { b.bits = 16, b.info_size = 108; }),
            "16-bit pixels without colour masks and a 108-byte header have no known layout"},
        RefusedCase{"fields_in_44_byte_header",
                    with([](Bmp &b) { b.bits = 16, b.compression = 3, b.info_size = 44; }),
                    "a 44-byte header has no room for colour masks"},
        RefusedCase{
            "mask_with_hole", with([](Bmp &b) {
                // 0x0720 has bit 5 and bits 8 to 10 set, with a hole at bits 6 and 7.
                b.bits = 16, b.compression = 3, b.masks = {0xF800, 0x0720, 0x1F};
            }),
            "colour masks 0x0000F800 0x00000720 0x0000001F have holes, overlap or exceed 16 bits"},
        RefusedCase{
            "masks_overlap", with([](Bmp &b) {
                // 0xFC00 and 0x07E0 share bit 10.
                b.bits = 16, b.compression = 3, b.masks = {0xFC00, 0x07E0, 0x1F};
            }),
            "colour masks 0x0000FC00 0x000007E0 0x0000001F have holes, overlap or exceed 16 bits"},
        RefusedCase{
            "mask_past_16_bits", with([](Bmp &b) {
                // 0x1F800 reaches bit 16, outside a 16-bit pixel.
                b.bits = 16, b.compression = 3, b.masks = {0x1F800, 0x07E0, 0x1F};
            }),
            "colour masks 0x0001F800 0x000007E0 0x0000001F have holes, overlap or exceed 16 bits"},
        RefusedCase{"masks_past_end", with([](Bmp &b) {
                        // Three masks of four bytes would end at byte 66; a file of 60 bytes holds
                        // half of them.
                        b.bits = 16, b.compression = 3, b.rows.clear(), b.offset = 54,
                        b.length = 60;
                    }),
                    "the colour masks run past the end of the file"},
        RefusedCase{"offset_in_headers", with([](Bmp &b) { b.offset = 50; }),
                    "pixel data offset 50 lies inside the headers (54 bytes)"},
        RefusedCase{
            "offset_on_the_masks", with([](Bmp &b) {
                // The masks take bytes 54 to 65, so the first offset allowed for pixels is 66.
                b.bits = 16, b.compression = 3, b.masks = {0xF800, 0x07E0, 0x1F}, b.offset = 60;
            }),
            "pixel data offset 60 lies inside the headers (66 bytes)"},
        RefusedCase{"short_file", with([](Bmp &b) { b.length = 53; }),
                    "53 bytes, too short for the two headers (54 bytes)"}),
    [](const auto &info) { return std::string(info.param.name); });

// Nothing that is not a regular file is opened: a FIFO without a writer
// would block for ever, a device may act on being opened.
TEST(BmpRefusedPath, OnlyRegularFilesAreOpened)
{
    // The process id keeps test programs running at the same time from meeting on one name.
    const std::string fifo =
        testing::TempDir() + "lcdkit_bmp_" + std::to_string(getpid()) + ".fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A directory, a FIFO without a writer and a character device. If the loader opened the FIFO
    // for blocking reads, the test would hang rather than fail.
    for (const std::string &path : {testing::TempDir(), fifo, std::string("/dev/null")}) {
        Canvas canvas(2, 2);
        const Loaded got = load(path);
        EXPECT_EQ(got.result, GUI_BMP_REFUSED) << path;
        EXPECT_EQ(got.out,
                  "open:" + path + " \nDebug : " + path + " refused: not a regular file\r\n");
        EXPECT_TRUE(canvas.untouched());
    }
    // The loop uses EXPECT, not ASSERT, so a failed check still gets here and the FIFO is removed.
    std::remove(fifo.c_str());
}

// A file of `size` bytes that holds only its headers and the given rows at
// the start of the pixel data; the rest is a hole that reads as zeros.
class SparseBmp {
public:
    // The name has no counter, so only one object may exist at a time in a process: a second would
    // truncate the first one's file. The result is kept in ok_ because ASSERT cannot be used in a
    // constructor.
    SparseBmp(const std::vector<uint8_t> &bytes, uint64_t size)
        : path_(testing::TempDir() + "lcdkit_sparse_" + std::to_string(getpid()) + ".bmp")
    {
        const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A short write counts as a failure. ftruncate then extends the file to its full size
        // without writing the remainder.
        ok_ = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
              ftruncate(fd, static_cast<off_t>(size)) == 0;
        if (fd >= 0)
            close(fd);
    }
    ~SparseBmp() { std::remove(path_.c_str()); }
    bool ok() const { return ok_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    bool ok_ = false;
};

// Bytes this process has read so far, from any file.
uint64_t bytes_read()
{
    // A Linux file with one "name: number" pair per line. rchar counts the bytes that read calls
    // returned, whether from disk or from cache.
    std::ifstream io("/proc/self/io");
    std::string key;
    for (uint64_t value = 0; io >> key >> value;) {
        if (key == "rchar:")
            return value;
    }
    // Also the result when the file cannot be opened or has no such key.
    return 0;
}

// Rows and columns that cannot reach the image are not read: a 2 GB file
// of one-pixel rows, bottom-up (the image's rows come last) and top-down
// (first), costs a few kilobytes; 64-bit offsets on 32-bit systems too.
TEST(BmpLarge, RowsOutsideTheImageAreSkippedNotRead)
{
    // One more than the largest signed 32-bit offset, so the end of the file is out of reach for a
    // 32-bit position.
    constexpr uint64_t kSize = uint64_t{1} << 31;
    // Gives 536870898 rows, which still fits the header's signed height; two bytes are left over
    // at the end.
    constexpr uint32_t kRows = static_cast<uint32_t>((kSize - 54) / 4);  // 3 bytes + 1 of padding
    for (const bool top_down : {false, true}) {
        Bmp bmp;
        // Converted to signed before negating, as negating the unsigned count would wrap.
        bmp.height = top_down ? -int32_t(kRows) : int32_t(kRows);
        bmp.rows = {bgr({{0xFF, 0, 0}})};  // the first stored row; the hole is black
        const SparseBmp file(bmp.bytes(), kSize);
        ASSERT_TRUE(file.ok());
        Canvas canvas(1, 1);
        const uint64_t before = bytes_read();
        const Loaded got = load(file.path());
        // Includes the cost of reading the counter itself and any other read in between, which the
        // limit below leaves room for.
        const uint64_t read = bytes_read() - before;
        EXPECT_EQ(got.result, GUI_BMP_OK);
        // y 1, one past the edge, is still reported by Paint_SetPixel.
        EXPECT_EQ(got.out, "open:" + file.path() +
                               " \nbBitCount=24 \nDebug : Exceeding display boundaries\r\n");
        EXPECT_EQ(canvas.at(0, 0), top_down ? 0xF800 : 0x0000) << "top_down " << top_down;
        // One MiB against a file of two GiB: reading every row would exceed it some two thousand
        // times over.
        EXPECT_LT(read, 1u << 20) << "top_down " << top_down;
    }
}

TEST(BmpLarge, CutInASkippedPartIsReportedWhereTheRowsEnd)
{
    struct Case {
        int32_t width, height;
        uint64_t size;
        const char *out_tail;
    } cases[] = {
        // 1000 whole rows of 4 bytes, then a claim of 5 more: the report names row 1000.
        {1, -1005, 54 + 4000, "x:0,y:1000\r\n"},
        // Bottom-up: the cut lies in the rows stored first, far from the image.
        {1, 1005, 54 + 4000, "x:0,y:1000\r\n"},
        // One row of 100000 pixels cut after 70000 of them, past the columns decoded.
        {100000, 1, 54 + 210000, "x:70000,y:0\r\n"},
    };
    for (const Case &c : cases) {
        Bmp bmp;
        bmp.width = c.width;
        bmp.height = c.height;
        // The rows are zeros from the hole; size alone decides where the data ends, 54 bytes of
        // headers included.
        const SparseBmp file(bmp.bytes(), c.size);
        ASSERT_TRUE(file.ok());
        Canvas canvas(2, 2);
        const Loaded got = load(file.path());
        EXPECT_EQ(got.result, GUI_BMP_TRUNCATED) << c.out_tail;
        // Compares from the position onward, skipping the path. With no "x:" in the output, substr
        // throws and the test fails.
        EXPECT_EQ(got.out.substr(got.out.find("x:")), c.out_tail);
        EXPECT_EQ(got.err, "get bmpdata: \r\n: the file ends before its last pixel row\n");
    }
}

// A header size near 4 GiB in a file large enough to hold it: nothing wraps.
TEST(BmpLarge, HeaderSizeThatCannotFitIsRefused)
{
    Bmp bmp;
    // Fixed explicitly, because the expected reason names this offset.
    bmp.offset = 54;
    std::vector<uint8_t> bytes = bmp.bytes();
    // 0xFFFFFFF0 in little-endian order, written over the size field that follows the 14-byte file
    // header. Added to those 14 bytes it gives the 4294967294 of the message.
    const uint8_t info_size[] = {0xF0, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(info_size), std::end(info_size), bytes.begin() + 14);
    // Eight GiB, so a header of that size would fit in the file, and what is wrong is the pixel
    // offset inside it.
    const SparseBmp file(bytes, uint64_t{1} << 33);
    ASSERT_TRUE(file.ok());
    Canvas canvas(2, 2);
    const Loaded got = load(file.path());
    EXPECT_EQ(got.result, GUI_BMP_REFUSED);
    EXPECT_EQ(got.out.substr(got.out.find("Debug")),
              "Debug : " + file.path() +
                  " refused: pixel data offset 54 lies inside the headers (4294967294 bytes)\r\n");
    EXPECT_TRUE(canvas.untouched());
}

}  // namespace
