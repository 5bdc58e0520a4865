// Drawing of characters, strings, numbers and times into a Paint image.
//
// Expected images come from a model of the glyph walk written here: it
// decodes the table bits itself, drops what Paint_SetPixel drops and writes
// the boundary line where Paint_SetPixel writes it, at rotation 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "captured_output.h"
#include "font_tables.h"

namespace {

// The next nothrow array allocation fails when this is set.
bool fail_next_allocation = false;

}  // namespace

// Replaces the nothrow array form for the whole test program, which is why it stands outside the
// unnamed namespace. It lets a test make one allocation fail on demand.
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    if (fail_next_allocation) {
        // Cleared on use, so only one allocation fails, and a test can tell from the cleared flag
        // that the failure was really met.
        fail_next_allocation = false;
        return nullptr;
    }
    // The ordinary form throws when memory runs out; an exception leaving a noexcept function
    // would end the program, so it becomes null here.
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Cases print as their names in test output.
template <typename Case>
requires requires(const Case &c) { c.name; }
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

// Ink and paper each have two different bytes, so a colour stored without the byte swap shows up
// as a mismatch.
constexpr uint16_t kInk = 0x1234;
constexpr uint16_t kPaper = 0xABCD;
constexpr uint16_t kTransparent = 0xFFFF;
constexpr uint16_t kUntouched = 0x5A5A;  // a cell value no drawing here stores

// The image holds colours with their bytes swapped: 0x1234 becomes 0x123412 after the shifts, and
// the cast keeps 0x3412.
constexpr uint16_t stored(uint16_t colour)
{
    return static_cast<uint16_t>((colour << 8) | (colour >> 8));
}

const std::string kBoundary = "Debug : Exceeding display boundaries\r\n";
const std::string kCharRange = "Debug : Paint_DrawChar Input exceeds the normal display range\r\n";
const std::string kStringRange =
    "Debug : Paint_DrawString_EN Input exceeds the normal display range\r\n";
const std::string kNumRange = "Debug : Paint_DisNum Input exceeds the normal display range\r\n";

// A 10 x 3 font: two bytes per row, six bits of padding. "A" and "B" have
// ink, every other slot is blank.
struct TestFont {
    // Slots start at code 0x20 and take 3 rows x 2 bytes = 6 bytes. The record below points into
    // this array, so the object must outlive its drawing, and a copy would still point at the
    // original.
    uint8_t table[95 * 3 * 2] = {};
    sFONT font{table, 10, 3};
    TestFont()
    {
        const uint8_t a[] = {0x80, 0x40, 0x61,
                             0x80, 0x1E, 0x00};  // #........# .##....##. ...####...
        const uint8_t b[] = {0xFF, 0xC0, 0x80,
                             0x40, 0xAA, 0x80};  // ########## #........# #.#.#.#.#.
        std::copy(std::begin(a), std::end(a), table + ('A' - 0x20) * 6);
        std::copy(std::begin(b), std::end(b), table + ('B' - 0x20) * 6);
    }
};

// The expected result, built beside the real drawing: cells for the image and out for the printed
// text. Tests feed it the positions they expect, then compare both.
struct Model {
    int width, height;
    std::vector<uint16_t> cells;
    std::string out;

    Model(int w, int h) : width(w), height(h), cells(static_cast<size_t>(w) * h, kUntouched) {}

    // Has three outcomes. In a 12-pixel-wide image x = 11 is written, x = 12 prints the boundary
    // line and x = 13 vanishes silently.
    void pixel(uint16_t x, uint16_t y, uint16_t colour)
    {
        // Must come first: a point past one edge and exactly on the other prints nothing.
        if (x > width || y > height) {
            return;
        }
        if (x == width || y == height) {
            out += kBoundary;
            return;
        }
        cells[static_cast<size_t>(y) * width + x] = stored(colour);
    }

    // Walks a bitmap of w x h pixels row by row, the top bit of each byte leftmost. Ink and paper
    // both go through pixel, so clipping and its messages come out in walk order.
    void cell(int x, int y, const uint8_t *bits, int w, int h, uint16_t ink, uint16_t paper)
    {
        const int per_row = (w + 7) / 8;
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) {
                const auto px = static_cast<uint16_t>(x + c);
                const auto py = static_cast<uint16_t>(y + r);
                if (bits[r * per_row + c / 8] & (0x80 >> (c % 8))) {
                    pixel(px, py, ink);
                } else if (paper != kTransparent) {
                    // Opaque paper also reaches the edge and prints there: an opaque cell at x =
                    // width gives one line per row, a transparent one only where the first column
                    // has ink.
                    pixel(px, py, paper);
                }
            }
        }
    }

    // The code must have a slot; nothing here checks it. For 'A' in Font24 the offset is 33 x 24 x
    // 3 = 2376 bytes.
    void glyph(int x, int y, const sFONT &f, unsigned char code, uint16_t ink, uint16_t paper)
    {
        const int per_row = (f.Width + 7) / 8;
        cell(x, y, f.table + (code - 0x20) * f.Height * per_row, f.Width, f.Height, ink, paper);
    }
};

// Shared base for the drawing tests: bind an image, draw with the output captured, then compare
// image and text with the expectation. The drawing calls name no image, so bind must come first.
class Text : public testing::Test {
protected:
    std::vector<uint16_t> image;
    int width = 0, height = 0;

    void bind(int w, int h)
    {
        width = w;
        height = h;
        // Filling the vector can move its memory, so Paint_NewImage has to be given the address
        // after this, on each bind.
        image.assign(static_cast<size_t>(w) * h, kUntouched);
        Paint_NewImage(image.data(), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, 0, 16);
    }

    // Runs a drawing and returns what it printed.
    template <typename F>
    std::string draw(F &&f)
    {
        return testsupport::stdout_of(std::forward<F>(f));
    }

    // Stops at the first wrong pixel, so one comparison reports at most one. The assertion leaves
    // only this function; the calling test goes on.
    void expect_image(const Model &m) const
    {
        ASSERT_EQ(m.cells.size(), image.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                ASSERT_EQ(image[i], m.cells[i]) << "pixel " << x << "," << y;
            }
        }
    }

    bool untouched() const
    {
        return std::all_of(image.begin(), image.end(), [](uint16_t c) { return c == kUntouched; });
    }

    // '#' ink, '.' paper, ' ' untouched.
    std::vector<std::string> picture() const
    {
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x) {
                const uint16_t c = image[static_cast<size_t>(y) * width + x];
                // A question mark stands for a value that is none of the three, for example a
                // colour stored without the swap.
                row += c == stored(kInk)     ? '#'
                       : c == stored(kPaper) ? '.'
                       : c == kUntouched     ? ' '
                                             : '?';
            }
            rows.push_back(row);
        }
        return rows;
    }
};

// ---------------------------------------------------------------- Paint_DrawChar

struct CharCase {
    const char *name;
    uint16_t x, y, paper;
    std::vector<std::string> picture;  // of a 12 x 4 image
    std::string out;
};

// Builds the expected boundary lines. For crosses_right_edge column 5 of each of the 3 rows lands
// on x = 12, giving 3 lines; for crosses_bottom_edge the third row lands on y = 4, giving 10.
std::string times(int n, const std::string &s)
{
    std::string r;
    for (int i = 0; i < n; ++i) {
        r += s;
    }
    return r;
}

// clang-format off
const CharCase kCharCases[] = {
    {"opaque", 1, 0, kPaper,
     {" #........# ",
      " .##....##. ",
      " ...####... ",
      "            "}, ""},
    {"transparent", 1, 1, kTransparent,
     {"            ",
      " #        # ",
      "  ##    ##  ",
      "    ####    "}, ""},
    // The first column of each row is exactly at the edge: Paint_SetPixel's line.
    {"at_width", 12, 0, kPaper,
     {"            ",
      "            ",
      "            ",
      "            "}, times(3, kBoundary)},
    {"transparent_at_width", 12, 0, kTransparent,
     {"            ",
      "            ",
      "            ",
      "            "}, kBoundary},
    {"past_width", 13, 0, kPaper,
     {"            ",
      "            ",
      "            ",
      "            "}, kCharRange},
    {"crosses_right_edge", 7, 0, kPaper,
     {"       #....",
      "       .##..",
      "       ...##",
      "            "}, times(3, kBoundary)},
    {"crosses_bottom_edge", 0, 2, kPaper,
     {"            ",
      "            ",
      "#........#  ",
      ".##....##.  "}, times(10, kBoundary)},
    {"at_height", 0, 4, kPaper,
     {"            ",
      "            ",
      "            ",
      "            "}, times(10, kBoundary)},
    {"past_height", 0, 5, kPaper,
     {"            ",
      "            ",
      "            ",
      "            "}, kCharRange},
};
// clang-format on

class DrawChar : public Text, public testing::WithParamInterface<CharCase> {};

TEST_P(DrawChar, PlacesTheGlyph)
{
    const CharCase &c = GetParam();
    TestFont f;
    bind(12, 4);
    const std::string out = draw([&] { Paint_DrawChar(c.x, c.y, 'A', &f.font, kInk, c.paper); });
    EXPECT_EQ(picture(), c.picture);
    EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawChar, testing::ValuesIn(kCharCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct FontCase {
    const char *name;
    const sFONT *font;
    int slots;
};

// clang-format off
const FontCase kFonts[] = {
    {"Font8", &Font8, 95},   {"Font12", &Font12, 95}, {"Font16", &Font16, 95},
    {"Font20", &Font20, 95}, {"Font24", &Font24, 95}, {"Font48", &Font48, 96},
    {"Font50", &Font50, 96},
};
// clang-format on

class DrawCharEverySlot : public Text, public testing::WithParamInterface<FontCase> {};

// Every glyph of every built-in font, both paper modes, against the model.
TEST_P(DrawCharEverySlot, MatchesTheTable)
{
    const sFONT &font = *GetParam().font;
    for (const uint16_t paper : {kPaper, kTransparent}) {
        for (int code = 0x20; code < 0x20 + GetParam().slots; ++code) {
            SCOPED_TRACE("code " + std::to_string(code) + " paper " + std::to_string(paper));
            // Leaves a margin of two or more pixels on the four sides of the glyph at 3,2, so
            // anything drawn there is noticed.
            bind(font.Width + 5, font.Height + 4);
            Model m(width, height);
            m.glyph(3, 2, font, static_cast<unsigned char>(code), kInk, paper);
            const std::string out = draw([&] {
                Paint_DrawChar(3, 2, static_cast<char>(code), const_cast<sFONT *>(&font), kInk,
                               paper);
            });
            expect_image(m);
            EXPECT_EQ(out, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, DrawCharEverySlot, testing::ValuesIn(kFonts),
                         [](const auto &info) { return std::string(info.param.name); });

struct NoSlotCase {
    const char *name;
    sFONT *font;
    // Kept unsigned here; where char is signed, 0x80 and 0xFF reach the function as negative
    // numbers and must draw nothing as well.
    unsigned char code;
};

// clang-format off
const NoSlotCase kNoSlot[] = {
    {"nul", &Font24, 0x00},
    {"below_space", &Font8, 0x1F},
    {"del_in_font24", &Font24, 0x7F},
    {"del_in_font12", &Font12, 0x7F},
    {"high_in_font48", &Font48, 0x80},
    {"ff_in_font16", &Font16, 0xFF},
};
// clang-format on

class DrawCharNoSlot : public Text, public testing::WithParamInterface<NoSlotCase> {};

TEST_P(DrawCharNoSlot, WritesNothing)
{
    const NoSlotCase &c = GetParam();
    bind(60, 60);
    EXPECT_EQ(draw([&] { Paint_DrawChar(0, 0, static_cast<char>(c.code), c.font, kInk, kPaper); }),
              "");
    EXPECT_TRUE(untouched());
    // The position test still comes first.
    EXPECT_EQ(draw([&] { Paint_DrawChar(61, 0, static_cast<char>(c.code), c.font, kInk, kPaper); }),
              kCharRange);
}

INSTANTIATE_TEST_SUITE_P(Codes, DrawCharNoSlot, testing::ValuesIn(kNoSlot),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- Paint_DrawString_EN

struct Pos {
    int x, y;
};

struct StringCase {
    const char *name;
    int width, height;
    const sFONT *font;  // null: the 10 x 3 test font
    uint16_t x, y;
    std::string text;
    // In first_char_past_the_edge 25 + 10 exceeds 30, so even the first character drops a line to
    // y = 3 and the next to y = 6; then 9 + 3 exceeds 9 and the third returns to the start line, y
    // = 0.
    std::vector<Pos> at;  // where each byte is drawn
};

// clang-format off
const StringCase kStringCases[] = {
    {"two", 30, 9, nullptr, 0, 0, "AB", {{0, 0}, {10, 0}}},
    {"ends_exactly_at_the_edge", 30, 9, nullptr, 0, 0, "ABA", {{0, 0}, {10, 0}, {20, 0}}},
    {"wraps_by_character", 30, 9, nullptr, 0, 0, "ABAB", {{0, 0}, {10, 0}, {20, 0}, {0, 3}}},
    {"wraps_to_xstart", 30, 9, nullptr, 5, 1, "ABA", {{5, 1}, {15, 1}, {5, 4}}},
    {"first_char_past_the_edge", 30, 9, nullptr, 25, 0, "ABA", {{25, 3}, {25, 6}, {25, 0}}},
    {"bottom_returns_to_ystart", 20, 9, nullptr, 0, 3, "ABABAB",
     {{0, 3}, {10, 3}, {0, 6}, {10, 6}, {0, 3}, {10, 3}}},
    {"line_ending_at_the_bottom_stays", 10, 9, nullptr, 0, 6, "AB", {{0, 6}, {0, 6}}},
    {"control_bytes_take_a_cell", 30, 9, nullptr, 0, 0, "A\nB", {{0, 0}, {10, 0}, {20, 0}}},
    {"empty", 30, 9, nullptr, 0, 0, "", {}},
    {"font24_eighteen_per_line", 320, 48, &Font24, 0, 0, "ABCDEFGHIJKLMNOPQRS",
     {{0, 0},   {17, 0},  {34, 0},  {51, 0},  {68, 0},  {85, 0},  {102, 0},
      {119, 0}, {136, 0}, {153, 0}, {170, 0}, {187, 0}, {204, 0}, {221, 0},
      {238, 0}, {255, 0}, {272, 0}, {289, 0}, {0, 24}}},
};
// clang-format on

class DrawStringEN : public Text, public testing::WithParamInterface<StringCase> {};

TEST_P(DrawStringEN, PlacesEachByte)
{
    const StringCase &c = GetParam();
    TestFont tf;
    const sFONT &font = c.font ? *c.font : tf.font;
    // The loop below indexes at by byte, so control bytes need a position too.
    ASSERT_EQ(c.at.size(), c.text.size());
    bind(c.width, c.height);
    Model m(c.width, c.height);
    for (size_t i = 0; i < c.text.size(); ++i) {
        const auto code = static_cast<unsigned char>(c.text[i]);
        // Bytes below the space have no bitmap but still take a cell: in A, newline, B the B is
        // expected at x = 20.
        if (code >= 0x20) {
            // This function takes paper first, ink second.
            m.glyph(c.at[i].x, c.at[i].y, font, code, kInk, kPaper);
        }
    }
    const std::string out = draw([&] {
        Paint_DrawString_EN(c.x, c.y, c.text.c_str(), const_cast<sFONT *>(&font), kPaper, kInk);
    });
    expect_image(m);
    EXPECT_EQ(out, m.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawStringEN, testing::ValuesIn(kStringCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Text, DrawStringENStartOutOfRange)
{
    TestFont f;
    bind(30, 9);
    // Start x 31 exceeds width 30, and below start y 10 exceeds height 9. One line per call is
    // expected, so no character may be tried after the refusal.
    EXPECT_EQ(draw([&] { Paint_DrawString_EN(31, 0, "AB", &f.font, kPaper, kInk); }), kStringRange);
    EXPECT_EQ(draw([&] { Paint_DrawString_EN(0, 10, "AB", &f.font, kPaper, kInk); }), kStringRange);
    EXPECT_TRUE(untouched());
}

// ---------------------------------------------------------------- Paint_DrawString_CN

struct CnCell {
    int entry;  // index into the font's table
    int x;
};

struct CnCase {
    const char *name;
    const cFONT *font;
    std::vector<char> text;  // with its terminator and whatever follows it
    uint16_t paper;
    // Characters missing from the font are not listed; only the gap they leave shows. In H, Z, o
    // with advance 11, the o starts at 2 + 11 + 11 = 24.
    std::vector<CnCell> cells;
};

// Font12CN entries: 0 触, 5 H, 6 e, 7 l, 8 o. Font24CN: 6 示, 19 H, 21 l, 23 像.
// clang-format off
const CnCase kCnCases[] = {
    {"letters_advance_ascii_width", &Font12CN, {'H', 'e', 0}, kPaper, {{5, 2}, {6, 13}}},
    {"ideograph_advances_width", &Font12CN, {'\xB4', '\xA5', 'l', 0}, kPaper, {{0, 2}, {7, 18}}},
    {"missing_letter_leaves_a_gap", &Font12CN, {'H', 'Z', 'o', 0}, kTransparent, {{5, 2}, {8, 24}}},
    {"missing_letter_opaque", &Font12CN, {'H', 'Z', 'o', 0}, kPaper, {{5, 2}, {8, 24}}},
    {"missing_ideograph_leaves_a_gap", &Font12CN, {'\xB0', '\xA1', 'o', 0}, kPaper, {{8, 18}}},
    {"lead_byte_before_terminator", &Font12CN, {'H', '\xB4', 0, 'e', 0}, kPaper, {{5, 2}}},
    {"font24cn", &Font24CN, {'H', 'l', '\xCA', '\xBE', '\xCF', '\xF1', 0}, kPaper,
     {{19, 2}, {21, 26}, {6, 50}, {23, 82}}},
};
// clang-format on

class DrawStringCN : public Text, public testing::WithParamInterface<CnCase> {};

TEST_P(DrawStringCN, WalksAndAdvances)
{
    const CnCase &c = GetParam();
    bind(130, c.font->Height + 2);
    Model m(width, height);
    for (const CnCell &cell : c.cells) {
        // Letters are drawn with the full cell width, not their advance. In Font12CN a letter
        // advances 11 but covers 16 columns, so the next opaque cell overwrites 5 of them and
        // cells must be modelled in text order.
        m.cell(cell.x, 1, reinterpret_cast<const uint8_t *>(c.font->table[cell.entry].matrix),
               c.font->Width, c.font->Height, kInk, c.paper);
    }
    // This function takes paper first, ink second, and tests no position.
    const std::string out = draw([&] {
        Paint_DrawString_CN(2, 1, c.text.data(), const_cast<cFONT *>(c.font), c.paper, kInk);
    });
    expect_image(m);
    EXPECT_EQ(out, m.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawStringCN, testing::ValuesIn(kCnCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Text, DrawStringCNLastLetterCellReachesPastItsAdvance)
{
    bind(40, 22);
    draw([&] { Paint_DrawString_CN(0, 0, "He", &Font12CN, kPaper, kInk); });
    // "e" advances 11 from x 11 but its 16-pixel box runs to x 26.
    const std::vector<std::string> rows = picture();
    for (int y = 0; y < 21; ++y) {
        EXPECT_NE(rows[y][26], ' ') << "row " << y;
        EXPECT_EQ(rows[y].substr(27), std::string(13, ' ')) << "row " << y;
    }
    EXPECT_EQ(rows[21], std::string(40, ' '));
}

TEST_F(Text, DrawStringCNHasNoPositionTest)
{
    bind(20, 22);
    // x = 21 is already past width 20, so the pixels are dropped in silence and, unlike with
    // Paint_DrawString_EN, no range line appears.
    EXPECT_EQ(draw([&] { Paint_DrawString_CN(21, 0, "H", &Font12CN, kPaper, kInk); }), "");
    EXPECT_TRUE(untouched());
}

// ---------------------------------------------------------------- numbers

class Numbers : public Text {
protected:
    // The image that Paint_DrawString_EN makes of `text`, as the
    // expectation; the image is bound afresh afterwards.
    std::vector<uint16_t> string_image(int w, int h, uint16_t x, uint16_t y,
                                       const std::string &text, sFONT *font)
    {
        // Uses Paint_DrawString_EN as the reference, which DrawStringEN checks against the model.
        // The second bind wipes the image, so a number function that drew nothing could not pass
        // on leftover pixels.
        bind(w, h);
        Paint_DrawString_EN(x, y, text.c_str(), font, kPaper, kInk);
        std::vector<uint16_t> expected = image;
        bind(w, h);
        return expected;
    }
};

struct NumCase {
    const char *name;
    int32_t value;
    // int32_min is the awkward value: its magnitude, 2147483648, does not fit in int32_t, so the
    // digits cannot come from negating it in that type.
    std::string text;
};

// clang-format off
const NumCase kNumCases[] = {
    {"four_digits", 1234, "1234"},
    {"int32_max", INT32_MAX, "2147483647"},
    {"ten", 10, "10"},
    {"zero", 0, "0"},
    {"minus_seven", -7, "-7"},
    {"negative", -1234, "-1234"},
    {"int32_min", INT32_MIN, "-2147483648"},
};
// clang-format on

class DrawNum : public Numbers, public testing::WithParamInterface<NumCase> {};

TEST_P(DrawNum, DrawsTheDigits)
{
    const NumCase &c = GetParam();
    // Must run before the drawing under test, since it rebinds the image. The longest text, 11
    // characters of 11 pixels from x = 3, ends at 124 and stays on one line.
    const std::vector<uint16_t> expected = string_image(200, 20, 3, 2, c.text, &Font16);
    EXPECT_EQ(draw([&] { Paint_DrawNum(3, 2, c.value, &Font16, kPaper, kInk); }), "");
    EXPECT_EQ(image, expected);
    // Guards against two blank images comparing equal.
    EXPECT_FALSE(untouched());
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawNum, testing::ValuesIn(kNumCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Text, DrawNumPositionOutOfRange)
{
    bind(50, 20);
    EXPECT_EQ(draw([] { Paint_DrawNum(51, 0, 5, &Font8, kPaper, kInk); }), kNumRange);
    EXPECT_EQ(draw([] { Paint_DrawNum(0, 21, 5, &Font8, kPaper, kInk); }), kNumRange);
    EXPECT_TRUE(untouched());
}

struct FloatCase {
    const char *name;
    double value;
    uint8_t decimals;
    std::string text;
};

// Gives the text of v with its last character cut. Asked for one digit more than wanted, it
// truncates: 2.999 at precision 3 becomes 2.99, while 2.9999 is first rounded to 3.000 and becomes
// 3.00.
std::string formatted_without_last(double v, int precision)
{
    // With a null buffer of size 0 snprintf only reports the length, without the terminator; the
    // string gets one byte more for it.
    const int n = std::snprintf(nullptr, 0, "%.*f", precision, v);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), "%.*f", precision, v);
    s.resize(static_cast<size_t>(n) - 1);
    return s;
}

// clang-format off
const FloatCase kFloatCases[] = {
    {"pi_two", 3.14159, 2, "3.14"},
    {"cut_not_rounded", 2.999, 2, "2.99"},
    {"rounded_at_one_more", 2.9999, 2, "3.00"},
    {"no_decimals_keeps_point", 3.14159, 0, "3."},
    {"negative", -1.5, 1, "-1.5"},
    {"zero", 0.0, 3, "0.000"},
    // Longer than 254 characters: drawn whole, nothing overflows.
    {"huge", 1e300, 2, formatted_without_last(1e300, 3)},
    {"most_decimals", 1.0, 255, "1." + std::string(255, '0')},
    // No digit to cut: the words are drawn whole.
    {"nan", std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
    {"negative_nan", -std::numeric_limits<double>::quiet_NaN(), 0, "-nan"},
    {"infinity", std::numeric_limits<double>::infinity(), 2, "inf"},
    {"negative_infinity", -std::numeric_limits<double>::infinity(), 1, "-inf"},
};
// clang-format on

class DrawFloatNum : public Numbers, public testing::WithParamInterface<FloatCase> {};

TEST_P(DrawFloatNum, DrawsTheText)
{
    const FloatCase &c = GetParam();
    // Font8 puts 63 characters of 5 pixels on a line from x = 1, so the longest text, 304
    // characters, takes 5 lines and ends at y = 41, before it would return to the start line.
    const std::vector<uint16_t> expected = string_image(320, 60, 1, 1, c.text, &Font8);
    EXPECT_EQ(draw([&] { Paint_DrawFloatNum(1, 1, c.value, c.decimals, &Font8, kPaper, kInk); }),
              "");
    EXPECT_EQ(image, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawFloatNum, testing::ValuesIn(kFloatCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DrawFloatNumLength, HugeTextIsLongerThanTheOldBuffer)
{
    // 1e300 prints 301 digits, a point and, after the cut, 2 decimals: 304 characters. This
    // confirms that the huge case is as long as it claims.
    EXPECT_GT(formatted_without_last(1e300, 3).size(), 254u);
}

TEST_F(Text, DrawFloatNumPositionTestIsTheStringOne)
{
    bind(50, 20);
    // The line expected is the one naming Paint_DrawString_EN, unlike Paint_DrawNum, which prints
    // a range line of its own.
    EXPECT_EQ(draw([] { Paint_DrawFloatNum(51, 0, 1.5, 1, &Font8, kPaper, kInk); }), kStringRange);
    EXPECT_TRUE(untouched());
}

TEST_F(Text, DrawFloatNumAllocationFailureDrawsNothing)
{
    bind(50, 20);
    // Set right before the drawing so that the failure hits the text buffer. Were the flag still
    // set afterwards, the drawing would not have used the nothrow form and the blank image would
    // prove nothing about failure.
    fail_next_allocation = true;
    EXPECT_EQ(draw([] { Paint_DrawFloatNum(0, 0, 1.5, 1, &Font8, kPaper, kInk); }), "");
    EXPECT_FALSE(fail_next_allocation) << "the text was allocated elsewhere";
    EXPECT_TRUE(untouched());
}

// ---------------------------------------------------------------- Paint_DrawTime

struct TimeCase {
    const char *name;
    const sFONT *font;
    uint16_t x;
    PAINT_TIME time;
    const char *chars;        // the eight characters
    // Steps are uneven. In Font24 the second digit of a pair follows after 17 pixels, the full
    // width, but cells beside a colon after 12 or 13.
    std::vector<int> offset;  // their x relative to Xstart
    int width;                // of the image
};

// clang-format off
const TimeCase kTimeCases[] = {
    {"font24", &Font24, 3, {2024, 1, 2, 9, 5, 0}, "09:05:00",
     {0, 17, 29, 42, 59, 72, 85, 102}, 130},
    {"font8", &Font8, 0, {0, 0, 0, 23, 59, 58}, "23:59:58", {0, 5, 8, 12, 17, 21, 25, 30}, 40},
    {"font12", &Font12, 1, {0, 0, 0, 12, 34, 56}, "12:34:56",
     {0, 7, 11, 17, 24, 30, 35, 42}, 60},
    {"fields_mod_100", &Font12, 0, {0, 0, 0, 123, 7, 250}, "23:07:50",
     {0, 7, 11, 17, 24, 30, 35, 42}, 60},
    // Cells 6 to 8 start past the right edge and are refused one by one.
    {"cut_at_the_edge", &Font24, 0, {0, 0, 0, 1, 2, 3}, "01:02:03",
     {0, 17, 29, 42, 59, 72, 85, 102}, 60},
};
// clang-format on

class DrawTime : public Text, public testing::WithParamInterface<TimeCase> {};

TEST_P(DrawTime, PlacesEightCellsInOrder)
{
    const TimeCase &c = GetParam();
    bind(c.width, c.font->Height + 2);
    Model m(width, height);
    // Cells beside a colon overlap, since the step is less than the glyph width. With opaque paper
    // the later cell covers part of the earlier one, so the model must draw in the same order,
    // left to right.
    for (int i = 0; i < 8; ++i) {
        const int x = c.x + c.offset[static_cast<size_t>(i)];
        // Only a start beyond the width is refused outright. In cut_at_the_edge, 60 wide, the cell
        // at 59 is still drawn: its first column shows and its second prints a boundary line per
        // row. The cells at 72, 85 and 102 give one range line each.
        if (x > width) {
            m.out += kCharRange;
        } else {
            m.glyph(x, 1, *c.font, static_cast<unsigned char>(c.chars[i]), kInk, kPaper);
        }
    }
    // Paint_DrawTime takes a non-const pointer and the test parameter is const, so it gets a copy.
    PAINT_TIME t = c.time;
    // This function takes paper first, ink second.
    const std::string out =
        draw([&] { Paint_DrawTime(c.x, 1, &t, const_cast<sFONT *>(c.font), kPaper, kInk); });
    expect_image(m);
    EXPECT_EQ(out, m.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawTime, testing::ValuesIn(kTimeCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
