// The table format rules of the nine built-in fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "font_tables.h"
#include "fonts.h"

// Also declared in fonts.h; a caller's own declarations, with or without a
// linkage of their own, still compile.
extern "C" sFONT Font48;
// A redeclaration without a linkage keeps the one given first, so this names the same C symbol
// because fonts.h is included above it.
extern sFONT Font50;
// Defined in fonts_header_c.c, which is compiled as C. The C linkage lets this declaration find
// that array, and the extern it implies keeps a const array from being local to this file.
extern "C" const sFONT *const fonts_from_c[7];

namespace {

// Cases print as their names in test output.
template <typename Case>
requires requires(const Case &c) { c.name; }
std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

static_assert(sizeof(CH_CN) == 166, "an entry is its two code bytes and 164 matrix bytes");

// A borrowed view of one bitmap: rows start on whole bytes and the highest bit is the leftmost
// pixel. Nothing checks the coordinates, so callers must keep x and y inside width and height.
struct Glyphs {
    const uint8_t *bytes;
    int width, height;
    bool ink(int x, int y) const
    {
        // Rounds up to whole bytes. At width 11 a row takes 2 bytes, and x = 9 reads byte 1 with
        // mask 0x40.
        const int per_row = (width + 7) / 8;
        return bytes[y * per_row + x / 8] & (0x80 >> (x % 8));
    }
};

// Inclusive bounds of the ink. The start values are inverted, so the first pixel added replaces
// them and adding an empty box changes nothing.
struct InkBox {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    void add(const InkBox &b)
    {
        left = std::min(left, b.left);
        top = std::min(top, b.top);
        right = std::max(right, b.right);
        bottom = std::max(bottom, b.bottom);
    }
};

// Looks only at columns inside the width; stray bits in the padding are left to padding_clear.
InkBox ink_box(const Glyphs &g)
{
    InkBox box;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            if (g.ink(x, y)) {
                box.add({x, y, x, y});
            }
        }
    }
    return box;
}

// The bits of every row's last byte beyond the width.
bool padding_clear(const Glyphs &g)
{
    const int per_row = (g.width + 7) / 8;
    const int spare = per_row * 8 - g.width;
    // For width 11, 2 bytes hold 16 bits, spare is 5 and the mask is 0x1F. For width 8 spare is 0,
    // so the mask is 0 and the check passes.
    const uint8_t mask = static_cast<uint8_t>((1u << spare) - 1);
    for (int y = 0; y < g.height; ++y) {
        if (g.bytes[y * per_row + per_row - 1] & mask) {
            return false;
        }
    }
    return true;
}

struct AsciiCase {
    const char *name;
    const sFONT *font;
    const uint8_t *table;
    size_t table_bytes;  // as the definition has it
    // Slots count up from code 0x20, so 95 end at 0x7E and 96 at 0x7F.
    int width, height, bytes_per_row, slots;
    int ink_first, ink_last;  // columns
    bool fills_rows;          // ink reaches the top and bottom rows
};

// clang-format off
const AsciiCase kAscii[] = {
    {"Font8",  &Font8,  Font8_Table,  sizeof Font8_Table,   5,  8, 1, 95, 0,  4, true},
    {"Font12", &Font12, Font12_Table, sizeof Font12_Table,  7, 12, 1, 95, 0,  6, true},
    {"Font16", &Font16, Font16_Table, sizeof Font16_Table, 11, 16, 2, 95, 0, 10, true},
    {"Font20", &Font20, Font20_Table, sizeof Font20_Table, 14, 20, 2, 95, 0, 13, true},
    {"Font24", &Font24, Font24_Table, sizeof Font24_Table, 17, 24, 3, 95, 0, 16, true},
    {"Font48", &Font48, Font48_Table, sizeof Font48_Table, 28, 48, 4, 96, 1, 24, false},
    {"Font50", &Font50, Font50_Table, sizeof Font50_Table, 28, 50, 4, 96, 1, 25, false},
};
// clang-format on

class AsciiFontTable : public testing::TestWithParam<AsciiCase> {};

TEST_P(AsciiFontTable, RecordAndLength)
{
    const AsciiCase &c = GetParam();
    EXPECT_EQ(c.font->table, c.table);
    EXPECT_EQ(c.font->Width, c.width);
    EXPECT_EQ(c.font->Height, c.height);
    EXPECT_EQ(c.font->Width / 8 + (c.font->Width % 8 ? 1 : 0), c.bytes_per_row);
    // For Font24 this is 95 slots x 24 rows x 3 bytes = 6840. A missing or extra row in the table
    // shows up here.
    EXPECT_EQ(c.table_bytes, static_cast<size_t>(c.slots) * c.height * c.bytes_per_row);
}

TEST_P(AsciiFontTable, BlankSpaceInkEverywhereElseClearPadding)
{
    const AsciiCase &c = GetParam();
    const size_t glyph = static_cast<size_t>(c.height) * c.bytes_per_row;
    for (int k = 0; k < c.slots; ++k) {
        const Glyphs g{c.table + k * glyph, c.width, c.height};
        SCOPED_TRACE("code " + std::to_string(0x20 + k));
        // Slot 0 is the space and must be blank; a blank slot elsewhere fails as well.
        EXPECT_EQ(ink_box(g).empty(), k == 0);
        EXPECT_TRUE(padding_clear(g));
    }
}

TEST_P(AsciiFontTable, InkSpansItsColumnsAndRows)
{
    const AsciiCase &c = GetParam();
    const size_t glyph = static_cast<size_t>(c.height) * c.bytes_per_row;
    InkBox all;
    // Starts after the space and joins the boxes, so the limits hold for the font as a whole; a
    // single narrow glyph need not reach them.
    for (int k = 1; k < c.slots; ++k) {
        all.add(ink_box({c.table + k * glyph, c.width, c.height}));
    }
    EXPECT_EQ(all.left, c.ink_first);
    EXPECT_EQ(all.right, c.ink_last);
    if (c.fills_rows) {
        EXPECT_EQ(all.top, 0);
        EXPECT_EQ(all.bottom, c.height - 1);
    } else {
        EXPECT_GE(all.top, 0);
        EXPECT_LE(all.bottom, c.height - 1);
    }
}

// GoogleTest builds test names from these, so the names in the case table must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(BuiltIn, AsciiFontTable, testing::ValuesIn(kAscii),
                         [](const auto &info) { return std::string(info.param.name); });

// The 96th slot of the tall fonts: an upright hollow box 9 pixels wide.
TEST(TallFonts, DeclaredToCAsTheSameFonts)
{
    const sFONT *const fonts[7] = {&Font8, &Font12, &Font16, &Font20, &Font24, &Font48, &Font50};
    EXPECT_TRUE(std::equal(std::begin(fonts), std::end(fonts), std::begin(fonts_from_c)));
}

TEST(TallFonts, SlotSevenFIsAHollowBox)
{
    for (const sFONT *font : {&Font48, &Font50}) {
        // Four bytes per row, since both fonts are 28 pixels wide. Slot 95 is code 0x7F, counted
        // from 0x20.
        const size_t glyph = static_cast<size_t>(font->Height) * 4;
        const Glyphs g{font->table + 95 * glyph, font->Width, font->Height};
        const InkBox b = ink_box(g);
        // Stops here on a blank slot: the inverted box would otherwise give a centre at 524287 and
        // a read far outside the table.
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b.right - b.left + 1, 9);
        EXPECT_GT(b.bottom - b.top + 1, 9) << "upright";
        for (int y = b.top; y <= b.bottom; ++y) {
            for (int x = b.left; x <= b.right; ++x) {
                const bool edge = x == b.left || x == b.right || y == b.top || y == b.bottom;
                if (edge) {
                    EXPECT_TRUE(g.ink(x, y)) << x << "," << y;
                }
            }
        }
        const int mid_y = (b.top + b.bottom) / 2;
        const int mid_x = (b.left + b.right) / 2;
        EXPECT_FALSE(g.ink(mid_x, mid_y)) << "hollow";
    }
}

// Font50 is not Font48 with two rows added at the top, bottom or both.
TEST(TallFonts, Font50IsItsOwnDrawing)
{
    const size_t row = 4;
    // Shift 0 fits two rows added below, 1 one on either side, 2 two above. The last compares rows
    // 2 to 49, still inside the 50-row glyph.
    for (int shift = 0; shift <= 2; ++shift) {
        int same = 0;
        for (int k = 1; k < 96; ++k) {
            const uint8_t *g48 = Font48_Table + k * 48 * row;
            const uint8_t *g50 = Font50_Table + k * 50 * row;
            same += std::memcmp(g48, g50 + shift * row, 48 * row) == 0;
        }
        EXPECT_LT(same, 5) << "shift " << shift;
    }
}

// ---------------------------------------------------------------- two-byte fonts

struct Code {
    unsigned char first, second;
};

struct CnCase {
    const char *name;
    const cFONT *font;
    const CH_CN *table;
    size_t table_bytes;
    // matrix_used is the height times the whole bytes of a row: 21 x 2 = 42 for the 16-pixel font,
    // 41 x 4 = 164 for the 32-pixel one.
    int size, ascii_width, width, height, matrix_used;
    std::vector<Code> codes;  // GB2312 in EUC-CN form (iconv -t GB2312), letters with 0
};

// clang-format off
const CnCase kCn[] = {
    {"Font12CN", &Font12CN, Font12CN_Table, sizeof Font12CN_Table, 9, 11, 16, 21, 42,
     {
         {0xB4, 0xA5}, {0xC3, 0xFE}, {0xCF, 0xD4}, {0xCA, 0xBE}, {0xC6, 0xC1}, // 触摸显示屏
         {'H', 0}, {'e', 0}, {'l', 0}, {'o', 0},
     }},
    {"Font24CN", &Font24CN, Font24CN_Table, sizeof Font24CN_Table, 27, 24, 32, 41, 164,
     {
         {0xCA, 0xF7}, {0xDD, 0xAE}, {0xC5, 0xC9}, {0xB4, 0xA5}, {0xC3, 0xFE}, // 树莓派触摸
         {0xCF, 0xD4}, {0xCA, 0xBE}, {0xC6, 0xC1}, {0xB2, 0xE2}, {0xCA, 0xD4}, // 显示屏测试
         {0xCE, 0xC4}, {0xD7, 0xD6}, {0xBB, 0xE6}, {0xCD, 0xBC}, {0xB5, 0xE3}, // 文字绘图点
         {0xCF, 0xDF}, {0xD4, 0xB2}, {0xBE, 0xD8}, {0xD0, 0xCE},               // 线圆矩形
         {'H', 0}, {'e', 0}, {'l', 0}, {'o', 0},
         {0xCF, 0xF1}, {0xCB, 0xD8}, {0xC9, 0xAB}, {0xCD, 0xBC},               // 像素色图
     }},
};
// clang-format on

class CnFontTable : public testing::TestWithParam<CnCase> {};

TEST_P(CnFontTable, RecordLengthAndCodes)
{
    const CnCase &c = GetParam();
    EXPECT_EQ(c.font->table, c.table);
    EXPECT_EQ(c.font->size, c.size);
    EXPECT_EQ(c.font->ASCII_Width, c.ascii_width);
    EXPECT_EQ(c.font->Width, c.width);
    EXPECT_EQ(c.font->Height, c.height);
    EXPECT_EQ(c.table_bytes, static_cast<size_t>(c.size) * 166);
    // The loop indexes codes by table entry, so a short list must stop the test first.
    ASSERT_EQ(c.codes.size(), static_cast<size_t>(c.size));
    for (int i = 0; i < c.size; ++i) {
        EXPECT_EQ(c.table[i].index[0], c.codes[i].first) << "entry " << i;
        EXPECT_EQ(c.table[i].index[1], c.codes[i].second) << "entry " << i;
    }
}

TEST_P(CnFontTable, EntriesHaveInkInTheirColumnsAndZerosAfterTheRows)
{
    const CnCase &c = GetParam();
    for (int i = 0; i < c.size; ++i) {
        const CH_CN &e = c.table[i];
        SCOPED_TRACE("entry " + std::to_string(i));
        const Glyphs g{reinterpret_cast<const uint8_t *>(e.matrix), c.width, c.height};
        const InkBox b = ink_box(g);
        ASSERT_FALSE(b.empty());
        EXPECT_TRUE(padding_clear(g));
        // A second byte of 0 marks a letter. Its bitmap has the full cell width, but ink at or
        // beyond ascii_width would run into the next character.
        if (e.index[1] == 0) {
            EXPECT_LT(b.right, c.ascii_width) << "letter ink within its advance";
        }
        // Font12CN uses 42 of the 164 bytes, so bytes 42 to 163 must be zero. Font24CN uses them
        // all and the loop does not run.
        for (int k = c.matrix_used; k < 164; ++k) {
            EXPECT_EQ(e.matrix[k], 0) << "byte " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, CnFontTable, testing::ValuesIn(kCn),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CnFonts, DuplicateIdeographHasTheSameBitmap)
{
    // 图 is entry 14 and again entry 27 (counting from 1).
    const CH_CN &first = Font24CN_Table[13];
    const CH_CN &second = Font24CN_Table[26];
    ASSERT_EQ(std::memcmp(first.index, second.index, 2), 0);
    EXPECT_EQ(std::memcmp(first.matrix, second.matrix, 164), 0);
    // Compares each pair once; the only pair of equal codes allowed is 13 and 26, counted from 0.
    for (int i = 0; i < 27; ++i) {
        for (int j = i + 1; j < 27; ++j) {
            if (std::memcmp(Font24CN_Table[i].index, Font24CN_Table[j].index, 2) == 0) {
                EXPECT_EQ(i, 13);
                EXPECT_EQ(j, 26);
            }
        }
    }
}

}  // namespace
