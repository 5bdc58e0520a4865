// Paint_DrawText against an independent oracle: FreeType's own rendering of
// each glyph (FT_Render_Glyph, the same load flags), placed where HarfBuzz's
// positions put it and blended by the reference below into a logical
// picture, which Paint_SetPixel's mapping then takes to memory.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "GUI_Text.h"
#include "captured_output.h"
#include "glyph_cache.h"

namespace {

constexpr const char *kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *kCjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr const char *kDevanagari =
    "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;
constexpr uint16_t kInk = 0x1A6B;
constexpr uint16_t kWhite = 0xFFFF;

// Mixes each RGB565 channel on its own, at its own width, with coverage a from 0 to 255. Adding
// 127 before the division rounds to nearest: green 63 over 0 at a = 128 is (8064 + 127) / 255 =
// 32. At 0 the result is exactly bg, at 255 exactly fg.
uint16_t blend(uint16_t fg, uint16_t bg, unsigned a)
{
    const auto mix = [a](unsigned f, unsigned b) { return (f * a + b * (255 - a) + 127) / 255; };
    return static_cast<uint16_t>(mix(fg >> 11, bg >> 11) << 11 |
                                 mix(fg >> 5 & 63, bg >> 5 & 63) << 5 | mix(fg & 31, bg & 31));
}

// Rounds FreeType's 26.6 fixed point to whole pixels, halves upwards: 96 (1.5) gives 2, -32 (-0.5)
// gives 0 and -33 gives -1.
int32_t round26(FT_Pos v) { return static_cast<int32_t>((v + 32) >> 6); }

// A picture in logical coordinates.
struct Logical {
    int32_t width, height;
    std::vector<uint16_t> px;
    // Unchecked: a caller whose coordinates may lie outside the picture asks inside first.
    uint16_t &at(int32_t x, int32_t y) { return px[size_t(y) * size_t(width) + size_t(x)]; }
    bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// A background that changes from cell to cell, so that a shifted or wrongly blended pixel shows
// up. The arithmetic is unsigned and wraps, and the low 16 bits are kept: (1, 0) gives 0x79B1 and
// (0, 1) gives 0x03D1.
uint16_t pattern(int32_t x, int32_t y) { return static_cast<uint16_t>(x * 2654435761u ^ y * 977u); }

// The oracle's own FreeType face and HarfBuzz font.
struct OracleFont {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    hb_font_t *hb = nullptr;
    // The pixel size has to be set before the HarfBuzz font is made, which takes its scale from
    // the face at that moment. The load flags are those oracle_line renders with, so advances and
    // bitmaps come from the same hinting.
    OracleFont(const char *path, unsigned size)
    {
        FT_Init_FreeType(&lib);
        FT_New_Face(lib, path, 0, &face);
        FT_Set_Pixel_Sizes(face, 0, size);
        hb = hb_ft_font_create(face, nullptr);
        hb_ft_font_set_load_flags(hb, kLoadFlags);
    }
    // Each object is released before the one it was made from: the HarfBuzz font uses the face
    // without owning it, and the face belongs to the library.
    ~OracleFont()
    {
        hb_font_destroy(hb);
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
};

// One run of text in one font; runs follow each other on one line, in
// visual order. HarfBuzz guesses the direction unless one is given.
struct TextRun {
    // Borrowed: the font has to outlive the run.
    const OracleFont *font;
    std::string text;
    hb_direction_t direction = HB_DIRECTION_INVALID;
};

// Draws one line of runs at pen x, line top y, in the line metrics of
// `first`; returns the advance in pixels.
int32_t oracle_line(Logical &pic, int32_t x, int32_t y, const std::vector<TextRun> &runs,
                    const OracleFont &first, uint16_t ink, bool opaque, uint16_t paper)
{
    // The pen stays in 26.6 units across all runs. Rounding happens per position and once for the
    // total, so two advances of half a pixel make 1 pixel, not 2.
    FT_Pos pen = 0;
    struct Glyph {
        const OracleFont *font;
        unsigned id;
        FT_Pos x, y;
    };
    // Glyphs are collected before any is drawn, because the paper under them needs the advance of
    // the whole line.
    std::vector<Glyph> glyphs;
    for (const TextRun &run : runs) {
        hb_buffer_t *buf = hb_buffer_create();
        hb_buffer_add_utf8(buf, run.text.c_str(), -1, 0, -1);
        // Guessing fills in just what is unset: a given direction stays, and HB_DIRECTION_INVALID
        // leaves the choice to the script of the text.
        hb_buffer_set_direction(buf, run.direction);
        hb_buffer_guess_segment_properties(buf);
        hb_shape(run.font->hb, buf, nullptr, 0);
        unsigned n = 0;
        const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &n);
        const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &n);
        for (unsigned i = 0; i < n; ++i) {
            // After hb_shape the codepoint field holds a glyph index of the font, no longer a
            // character. Glyphs come out from left to right even for a right-to-left run, so the
            // pen moves the same way in both.
            glyphs.push_back({run.font, info[i].codepoint, pen + pos[i].x_offset, pos[i].y_offset});
            pen += pos[i].x_advance;
        }
        hb_buffer_destroy(buf);
    }
    const int32_t advance = round26(pen);
    const int32_t line_height = round26(first.face->size->metrics.height);
    // The paper covers advance by line height and goes down first, so that glyph edges blend with
    // it. Parts of a glyph that reach beyond this box blend with the picture instead.
    if (opaque) {
        for (int32_t r = y; r < y + line_height; ++r)
            for (int32_t c = x; c < x + advance; ++c)
                if (pic.inside(c, r))
                    pic.at(c, r) = paper;
    }
    // Baseline and line height come from the first font even where a run uses another, so a
    // fallback font does not move the line.
    const int32_t baseline = y + round26(first.face->size->metrics.ascender);
    for (const Glyph &g : glyphs) {
        FT_Face face = g.font->face;
        // A face has one glyph slot, which the next load overwrites; the bitmap has to be used up
        // within this pass of the loop.
        EXPECT_EQ(FT_Load_Glyph(face, g.id, kLoadFlags), 0);
        EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap &bm = face->glyph->bitmap;
        const int32_t left = x + round26(g.x) + face->glyph->bitmap_left;
        // FreeType and HarfBuzz count y upwards from the baseline and the picture counts down,
        // hence the two subtractions.
        const int32_t top = baseline - round26(g.y) - face->glyph->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
            for (unsigned c = 0; c < bm.width; ++c) {
                // Rows are pitch bytes apart, which may be more than the width.
                const unsigned a = bm.buffer[r * unsigned(bm.pitch) + c];
                const int32_t px = left + int32_t(c), py = top + int32_t(r);
                // Zero coverage would leave the pixel as it is. Where glyphs overlap, the later
                // one blends over the result of the earlier.
                if (a != 0 && pic.inside(px, py))
                    pic.at(px, py) = blend(ink, pic.at(px, py), a);
            }
        }
    }
    return advance;
}

// Memory position of logical (x, y), by Paint_SetPixel's tables.
void to_memory(uint16_t rotate, uint8_t mirror, int32_t wm, int32_t hm, int32_t x, int32_t y,
               int32_t *mx, int32_t *my)
{
    // wm and hm are the extents in memory, not the logical ones. At 90 with wm = 34, logical (5,
    // 2) lands at column 34 - 2 - 1 = 31, row 5.
    switch (rotate) {
    case 90:
        *mx = wm - y - 1, *my = x;
        break;
    case 180:
        *mx = wm - x - 1, *my = hm - y - 1;
        break;
    case 270:
        *mx = y, *my = hm - x - 1;
        break;
    default:
        *mx = x, *my = y;
        break;
    }
    // Mirroring comes after the rotation and flips memory columns and rows; with both bits set,
    // both are flipped.
    if (mirror & MIRROR_HORIZONTAL)
        *mx = wm - *mx - 1;
    if (mirror & MIRROR_VERTICAL)
        *my = hm - *my - 1;
}

// A Paint image of wm x hm cells with the logical picture `start` in it.
struct Image {
    // Extents in memory; at 90 and 270 the logical width is hm and the logical height wm.
    int32_t wm, hm;
    uint16_t rotate;
    uint8_t mirror;
    std::vector<uint16_t> cells;

    // Makes cells the image that later Paint calls draw into, since those calls name no image
    // themselves. The start picture must have the logical extents that belong to the rotation.
    Image(int32_t w, int32_t h, uint16_t rot, uint8_t mir, Logical &start)
        : wm(w), hm(h), rotate(rot), mirror(mir), cells(size_t(w) * size_t(h))
    {
        Paint_NewImage(cells.data(), uint16_t(w), uint16_t(h), rot, 0, 16);
        // Mirroring has to be set before the first pixel, since Paint_SetPixel places the start
        // picture by it.
        testsupport::quietly([&] { Paint_SetMirroring(mir); });
        for (int32_t y = 0; y < start.height; ++y)
            for (int32_t x = 0; x < start.width; ++x)
                Paint_SetPixel(uint16_t(x), uint16_t(y), start.at(x, y));
    }
    // Every cell against the logical picture; the count of cells that differ.
    int differences(Logical &want) const
    {
        int wrong = 0;
        for (int32_t y = 0; y < want.height; ++y) {
            for (int32_t x = 0; x < want.width; ++x) {
                int32_t mx, my;
                to_memory(rotate, mirror, wm, hm, x, y, &mx, &my);
                const uint16_t c = cells[size_t(my) * size_t(wm) + size_t(mx)];
                // The cells hold RGB565 with its bytes swapped: the ink 0x1A6B is stored as
                // 0x6B1A, and swapping again gives the logical value.
                const auto got = static_cast<uint16_t>(c << 8 | c >> 8);
                // The counter goes up for each differing cell, but only the first three are
                // reported, so a shifted line does not flood the log.
                if (got != want.at(x, y) && wrong++ < 3)
                    ADD_FAILURE() << "logical (" << x << ", " << y << "): " << std::hex << got
                                  << ", expected " << want.at(x, y);
            }
        }
        return wrong;
    }
};

// The picture before any text: plain white, or the pattern where the blending itself is to be
// tested.
Logical backdrop(int32_t w, int32_t h, bool white)
{
    Logical p{w, h, std::vector<uint16_t>(size_t(w) * size_t(h))};
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            p.at(x, y) = white ? kWhite : pattern(x, y);
    return p;
}

// The fonts under test, loaded by the library at the size the oracle uses. A font that did not
// load is null here, and it is up to the test to notice.
struct Fonts {
    PAINT_FONT_FILE *sans, *cjk, *deva;
    Fonts()
        : sans(Paint_LoadFont(kSans, 20)), cjk(Paint_LoadFont(kCjk, 20)),
          deva(Paint_LoadFont(kDevanagari, 20))
    {
    }
    ~Fonts()
    {
        // The fallback test frees cjk itself and sets it to null, so null is passed on here in
        // that case.
        Paint_FreeFont(sans);
        Paint_FreeFont(cjk);
        Paint_FreeFont(deva);
    }
};

// One line of text with the orientation, backdrop and position it is drawn in.
struct Case {
    const char *name;
    const char *font;  // the oracle's font for the whole line
    const char *text;
    uint16_t rotate;
    uint8_t mirror;
    bool white;
    bool opaque;
    int16_t x, y;  // x may be left of the image: clipped
};

// Spreads scripts, rotations, mirrorings, blending and paper over a few cases instead of crossing
// them all.
constexpr Case kCases[] = {
    {"kerning and a ligature, over white", kSans, "AVAWAY Té fi ffl", 0, MIRROR_NONE, true, false,
     3, 2},
    {"over a pattern, turned 90", kSans, "Grüße, Ἑλλάς", 90, MIRROR_NONE, false, false, 1, 4},
    {"opaque, mirrored", kSans, "Привет мир", 0, MIRROR_HORIZONTAL, false, true, 2, 1},
    {"right to left, 270 and mirrored", kSans, "مرحبا بالعالم", 270, MIRROR_VERTICAL, false, false,
     0, 3},
    {"Hebrew, cut at the left edge", kSans, "שלום עולם", 180, MIRROR_NONE, true, false, -6, 5},
    {"marks and conjuncts", kDevanagari, "नमस्ते दुनिया", 90, MIRROR_ORIGIN, false, true, 2, 0},
    {"a 4-byte emoji the font lacks", kSans,
     "a\xF0\x9F\xA6\x9C"
     "b",
     0, MIRROR_NONE, false, false, 4, 4},
};

class TextOracle : public testing::TestWithParam<Case> {};

// The oracle draws into a copy of the backdrop, the library into an image that starts with the
// same backdrop, and the two are compared cell by cell. Returned advance and measured box have to
// agree with the oracle's numbers too.
TEST_P(TextOracle, CellsEqualFreeTypesGlyphsPlacedByHarfBuzz)
{
    const Case &c = GetParam();
    Fonts fonts;
    // Compares addresses, not text, which works because the cases name their font by these same
    // constants. A case with any other font would be drawn with sans.
    PAINT_FONT_FILE *font = c.font == kDevanagari ? fonts.deva : fonts.sans;
    ASSERT_NE(font, nullptr);
    const OracleFont oracle(c.font, 20);
    const bool quarter = c.rotate == 90 || c.rotate == 270;
    const int32_t lw = 220, lh = 34;  // logical extent
    Logical start = backdrop(lw, lh, c.white);
    Logical want = start;
    const int32_t advance =
        oracle_line(want, c.x, c.y, {{&oracle, c.text}}, oracle, kInk, c.opaque, 0x2945);
    // A quarter turn swaps the extents, so the logical 220 x 34 becomes 34 x 220 cells in memory.
    Image image(quarter ? lh : lw, quarter ? lw : lh, c.rotate, c.mirror, start);
    const std::string out = testsupport::stdout_of([&] {
        // An x of -6 is passed as 65530, while the oracle places the line at -6 itself. The
        // pictures agree only if the library takes the value as negative and cuts the line at the
        // left edge.
        EXPECT_EQ(Paint_DrawText(uint16_t(c.x), uint16_t(c.y), c.text, font, kInk,
                                 c.opaque ? 0x2945 : PAINT_BLEND),
                  advance);
    });
    EXPECT_EQ(out, "");  // clipping is silent
    EXPECT_EQ(image.differences(want), 0);
    PAINT_TEXT_BOX box{};
    ASSERT_EQ(Paint_MeasureText(c.text, font, &box), 0);
    EXPECT_EQ(box.width, advance);
    EXPECT_EQ(box.height, round26(oracle.face->size->metrics.height));
    EXPECT_EQ(box.ascent, round26(oracle.face->size->metrics.ascender));
    // FreeType's descender is negative below the baseline, and the box has to carry the same sign.
    EXPECT_EQ(box.descent, round26(oracle.face->size->metrics.descender));
}

INSTANTIATE_TEST_SUITE_P(Text, TextOracle, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "opaque, mirrored" becomes opaque__mirrored. Two cases
                             // must not come out alike.
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// FriBidi's own visual order of one line (its direction from its first
// strong character): the level runs, left to right, each in its direction.
std::vector<TextRun> visual_runs(const OracleFont &font, const std::string &text)
{
    // UTF-8 spends at least one byte on a character, so the byte count is room enough.
    std::vector<FriBidiChar> cps(text.size());
    const FriBidiStrIndex n = fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, text.c_str(),
                                                         FriBidiStrIndex(text.size()), cps.data());
    std::vector<FriBidiCharType> types(static_cast<size_t>(n));
    std::vector<FriBidiBracketType> brackets(static_cast<size_t>(n));
    std::vector<FriBidiLevel> levels(static_cast<size_t>(n));
    std::vector<FriBidiStrIndex> map(static_cast<size_t>(n));
    fribidi_get_bidi_types(cps.data(), n, types.data());
    fribidi_get_bracket_types(cps.data(), n, types.data(), brackets.data());
    // A neutral base lets FriBidi settle the direction from the text, and the result goes on to
    // the reordering.
    FriBidiParType base = FRIBIDI_PAR_ON;
    EXPECT_NE(
        fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()),
        0);
    // The reordering takes the levels writable and may reset those at the end of the line, so the
    // runs are cut by this copy.
    const std::vector<FriBidiLevel> logical = levels;
    // Starts as the identity and is permuted by the reordering; afterwards map[v] is the logical
    // index of the character at visual place v.
    for (FriBidiStrIndex i = 0; i < n; ++i)
        map[size_t(i)] = i;
    EXPECT_NE(fribidi_reorder_line(0, types.data(), n, 0, base, levels.data(), nullptr, map.data()),
              0);
    std::vector<TextRun> runs;
    // Takes neighbours of equal level as one run. "abc אבג 123" has the map 0 1 2 3, 8 9 10, 7 6 5
    // 4 with levels 0, 2 and 1, so the digits come before the Hebrew word.
    for (FriBidiStrIndex v = 0; v < n;) {
        const FriBidiLevel level = logical[size_t(map[size_t(v)])];
        FriBidiStrIndex end = v + 1;
        while (end < n && logical[size_t(map[size_t(end)])] == level)
            ++end;
        // In a right-to-left run the map descends. Lowest and highest index give the stretch in
        // logical order, which is how HarfBuzz wants its text.
        const auto [lo, hi] = std::minmax_element(map.begin() + v, map.begin() + end);
        EXPECT_EQ(*hi - *lo, end - v - 1);  // one logical stretch
        // Room for 63 characters of up to four bytes and the NUL that ends the run's string.
        char utf8[256];
        fribidi_unicode_to_charset(FRIBIDI_CHAR_SET_UTF8, cps.data() + *lo, *hi - *lo + 1, utf8);
        // Odd embedding levels run right to left, even ones left to right.
        runs.push_back({&font, utf8, level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR});
        v = end;
    }
    return runs;
}

// Mixed directions in one line: the runs FriBidi orders, each shaped by
// HarfBuzz in its direction, against what Paint_DrawText draws; the
// measured width is the same advance in any order.
TEST(Text, MixedDirectionsDrawInFriBidisVisualOrder)
{
    // Lines of either base direction, with numbers, brackets and punctuation between the scripts.
    static constexpr const char *kLines[] = {
        "abc אבג 123",    "السعر 250 دينار",    "Hello שלום world", "שלום abc עולם",
        "אבג (דה) 12.5%", "مرحبا lcdkit 2026!", "1 أ 2 ب 3",
    };
    Fonts fonts;
    const OracleFont oracle(kSans, 20);
    for (const char *text : kLines) {
        SCOPED_TRACE(text);
        Logical want = backdrop(220, 34, false);
        const int32_t advance =
            oracle_line(want, 3, 2, visual_runs(oracle, text), oracle, kInk, false, 0);
        Logical start = backdrop(220, 34, false);
        Image image(220, 34, 0, MIRROR_NONE, start);
        EXPECT_EQ(Paint_DrawText(3, 2, text, fonts.sans, kInk, PAINT_BLEND), advance);
        EXPECT_EQ(image.differences(want), 0);
        PAINT_TEXT_BOX box{};
        ASSERT_EQ(Paint_MeasureText(text, fonts.sans, &box), 0);
        EXPECT_EQ(box.width, advance);
    }
}

// Visual orders known by hand: digits keep their order inside right-to-left
// text, a Hebrew word inside Latin reads right to left in its place, and a
// line that starts right to left sets its runs from the right.
TEST(Text, MixedDirectionsDrawInTheirKnownVisualOrder)
{
    const OracleFont o(kSans, 20);
    // The text of each run is in logical order, while the runs themselves stand from left to
    // right. A space belongs to one of its neighbours: in the last line it goes with the Hebrew
    // run, so it shows between ab and the word.
    const struct {
        const char *text;
        std::vector<TextRun> visual;
    } kOrders[] = {
        {"abc אבג 123",
         {{&o, "abc ", HB_DIRECTION_LTR},
          {&o, "123", HB_DIRECTION_LTR},
          {&o, "אבג ", HB_DIRECTION_RTL}}},
        {"ab שלום cd",
         {{&o, "ab ", HB_DIRECTION_LTR},
          {&o, "שלום", HB_DIRECTION_RTL},
          {&o, " cd", HB_DIRECTION_LTR}}},
        {"שלום ab", {{&o, "ab", HB_DIRECTION_LTR}, {&o, "שלום ", HB_DIRECTION_RTL}}},
    };
    Fonts fonts;
    for (const auto &order : kOrders) {
        SCOPED_TRACE(order.text);
        Logical want = backdrop(220, 34, true);
        // The paper is expected as one box under the whole line; a gap or an overlap between the
        // library's runs would show against it.
        const int32_t advance = oracle_line(want, 3, 2, order.visual, o, kInk, true, 0x2945);
        Logical start = backdrop(220, 34, true);
        Image image(220, 34, 0, MIRROR_NONE, start);
        EXPECT_EQ(Paint_DrawText(3, 2, order.text, fonts.sans, kInk, 0x2945), advance);
        EXPECT_EQ(image.differences(want), 0);
    }
}

// Draws text in an exactly sized heap buffer (so that a read past its NUL
// is a memory error under AddressSanitizer) over a pattern; the cells.
std::vector<uint16_t> drawn(const std::string &bytes, PAINT_FONT_FILE *font, int *advance,
                            uint32_t background = PAINT_BLEND)
{
    // The same size and pattern on every call, so that two results can be compared directly.
    Logical start = backdrop(200, 70, false);
    Image image(200, 70, 0, MIRROR_NONE, start);
    auto text = std::make_unique<char[]>(bytes.size() + 1);
    memcpy(text.get(), bytes.c_str(), bytes.size() + 1);
    *advance = Paint_DrawText(5, 3, text.get(), font, kInk, background);
    // Returns a copy, since the image ends here. Its cells go with it, so whatever is drawn next
    // needs a new Image first.
    return image.cells;
}

// U+FFFD in UTF-8, as a literal that joins its neighbours.
#define FFFD "\xEF\xBF\xBD"

// Each broken form has to give the same cells and advance as a text with U+FFFD written out. A
// sequence that begins well and is cut short counts once: E2 82 before b is one. A byte that
// cannot follow its lead counts by itself: E0 80 AF is three.
TEST(Text, InvalidUtf8DrawsTheReplacementCharacterForEachBrokenPart)
{
    // Literals are split after an escape because a hex escape takes in all hex digits that follow,
    // and b is one.
    static constexpr struct {
        const char *name, *bytes, *same_as;
    } kForms[] = {
        {"overlong two bytes",
         "a\xC0\xAF"
         "b",
         "a" FFFD FFFD "b"},
        {"overlong three bytes",
         "a\xE0\x80\xAF"
         "b",
         "a" FFFD FFFD FFFD "b"},
        {"overlong four bytes",
         "a\xF0\x8F\xBF\xBF"
         "b",
         "a" FFFD FFFD FFFD FFFD "b"},
        {"surrogate",
         "a\xED\xA0\x80"
         "b",
         "a" FFFD FFFD FFFD "b"},
        {"past U+10FFFF",
         "a\xF4\x90\x80\x80"
         "b",
         "a" FFFD FFFD FFFD FFFD "b"},
        {"lone continuation",
         "a\x80"
         "b",
         "a" FFFD "b"},
        {"byte that starts nothing",
         "a\xF8"
         "b",
         "a" FFFD "b"},
        {"cut before a character",
         "a\xE2\x82"
         "b",
         "a" FFFD "b"},
        {"cut by the end", "a\xF0\x9F\x98", "a" FFFD},
        {"cut before a line feed", "a\xC3\nb", "a" FFFD "\nb"},
    };
    Fonts fonts;
    for (const auto &form : kForms) {
        SCOPED_TRACE(form.name);
        int got = 0, want = 0;
        EXPECT_EQ(drawn(form.bytes, fonts.sans, &got), drawn(form.same_as, fonts.sans, &want));
        EXPECT_EQ(got, want);
        // Two failed draws would be equal as well; a positive advance rules that out.
        EXPECT_GT(got, 0);
    }
}

TEST(Text, EmptyTextAndOnlyLineFeedsDrawNothingAndMeasureTheirLines)
{
    Fonts fonts;
    // The temporary font lives to the end of this statement, long enough for its metrics to be
    // read.
    const int32_t line = round26(OracleFont(kSans, 20).face->size->metrics.height);
    Logical start = backdrop(200, 70, false);
    const std::vector<uint16_t> untouched = Image(200, 70, 0, MIRROR_NONE, start).cells;
    // Line feeds separate lines, so a text has one line more than it has feeds: none gives 1, two
    // give 3.
    for (const auto &[text, lines] : {std::pair{"", 1}, std::pair{"\n\n", 3}}) {
        // Neither a width nor the error value -1, so the 0 expected below has to come from the
        // call.
        int advance = -2;
        EXPECT_EQ(drawn(text, fonts.sans, &advance), untouched);
        EXPECT_EQ(drawn(text, fonts.sans, &advance, 0x1234), untouched);  // boxes of no width
        EXPECT_EQ(advance, 0);
        PAINT_TEXT_BOX box{};
        EXPECT_EQ(Paint_MeasureText(text, fonts.sans, &box), 0);
        EXPECT_EQ(box.width, 0);
        EXPECT_EQ(box.height, lines * line);
    }
}

// Compares a two-line text with two oracle lines drawn at the same x, the second one line height
// lower. The paper value 0 is black here, not a request to blend.
TEST(Text, LinesStartAtXOneLineHeightDownAndTheWidestIsReturned)
{
    Fonts fonts;
    const OracleFont oracle(kSans, 20);
    const int32_t line = round26(oracle.face->size->metrics.height);
    Logical want = backdrop(200, 70, false);
    const int32_t first = oracle_line(want, 5, 3, {{&oracle, "Wide line"}}, oracle, kInk, true, 0);
    const int32_t second = oracle_line(want, 5, 3 + line, {{&oracle, "ab"}}, oracle, kInk, true, 0);
    int advance = 0;
    const std::vector<uint16_t> cells = drawn("Wide line\nab", fonts.sans, &advance, 0);
    Logical start = backdrop(200, 70, false);
    Image image(200, 70, 0, MIRROR_NONE, start);
    // This image draws nothing; it lends its orientation to the comparison of cells that were
    // drawn elsewhere.
    image.cells = cells;
    EXPECT_EQ(image.differences(want), 0);
    EXPECT_EQ(advance, std::max(first, second));
    PAINT_TEXT_BOX box{};
    Paint_MeasureText("Wide line\nab", fonts.sans, &box);
    EXPECT_EQ(box.width, std::max(first, second));
    EXPECT_EQ(box.height, 2 * line);
}

// What is drawn with a background is exactly the measured box.
TEST(Text, TheMeasuredBoxIsWhatABackgroundFills)
{
    Fonts fonts;
    const char *text = "Hello, lcdkit\nnumbers 0123";
    int advance = 0;
    const std::vector<uint16_t> cells = drawn(text, fonts.sans, &advance, 0x07E0);
    Logical start = backdrop(200, 70, false);
    const std::vector<uint16_t> before = Image(200, 70, 0, MIRROR_NONE, start).cells;
    // Starts inside out, so the first changed cell sets all four edges. They then enclose whatever
    // differs from the untouched image.
    int32_t x0 = 200, y0 = 70, x1 = -1, y1 = -1;
    for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 200; ++x)
            if (cells[size_t(y) * 200 + size_t(x)] != before[size_t(y) * 200 + size_t(x)])
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x),
                y1 = std::max(y1, y);
    PAINT_TEXT_BOX box{};
    ASSERT_EQ(Paint_MeasureText(text, fonts.sans, &box), 0);
    EXPECT_EQ(x0, 5);
    EXPECT_EQ(y0, 3);
    // Both edges are inclusive, hence the 1. The longer line sets the width, although the shorter
    // line's paper ends earlier.
    EXPECT_EQ(x1 - x0 + 1, box.width);
    EXPECT_EQ(y1 - y0 + 1, box.height);
    EXPECT_EQ(advance, box.width);
}

// The second font of the chain draws what the first lacks; freed, it
// leaves the chain and the first font's missing glyph is drawn.
TEST(Text, AFallbackDrawsTheCharactersTheFirstFontLacks)
{
    Fonts fonts;
    const OracleFont sans(kSans, 20), cjk(kCjk, 20);
    // Has to come before the draw: characters missing from sans are then looked up in cjk.
    Paint_FontFallback(fonts.sans, fonts.cjk);
    Logical want = backdrop(200, 70, false);
    // The oracle is told by hand which font draws which part, and keeps the line metrics of sans
    // throughout.
    const int32_t advance = oracle_line(
        want, 5, 3, {{&sans, "Hi "}, {&cjk, "中文"}, {&sans, " ok"}}, sans, kInk, false, 0);
    int got = 0;
    Logical start = backdrop(200, 70, false);
    Image image(200, 70, 0, MIRROR_NONE, start);
    image.cells = drawn("Hi 中文 ok", fonts.sans, &got);
    EXPECT_EQ(image.differences(want), 0);
    EXPECT_EQ(got, advance);

    Paint_FreeFont(fonts.cjk);
    // Keeps the destructor of Fonts from freeing the font a second time.
    fonts.cjk = nullptr;
    Logical alone = backdrop(200, 70, false);
    // With sans alone, HarfBuzz gives glyph 0 for the two Chinese characters, the font's sign for
    // a missing glyph.
    const int32_t without = oracle_line(alone, 5, 3, {{&sans, "Hi 中文 ok"}}, sans, kInk, false, 0);
    image.cells = drawn("Hi 中文 ok", fonts.sans, &got);
    EXPECT_EQ(image.differences(alone), 0);
    EXPECT_EQ(got, without);
}

// Draws one text under the bound in force, then with no cache and then with 1 MiB; cells and
// advances must not change. The text takes glyphs from two fonts, so mixing them up in the cache
// would show as well.
TEST(Text, TheSameTextDrawsTheSameWithAnyCacheBound)
{
    Fonts fonts;
    const char *text = "Cache: ÄÖÜ 中 ŷ";
    Paint_FontFallback(fonts.sans, fonts.cjk);
    int a = 0, b = 0, c = 0;
    const auto first = drawn(text, fonts.sans, &a);
    Paint_FontCacheBytes(0);  // every glyph rendered again, none kept
    const auto uncached = drawn(text, fonts.sans, &b);
    Paint_FontCacheBytes(size_t{1} << 20);
    const auto cached = drawn(text, fonts.sans, &c);
    EXPECT_EQ(first, uncached);
    EXPECT_EQ(first, cached);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

// Follows the order of eviction through the number of renders: a hit leaves the count alone, a
// miss adds one.
TEST(GlyphCache, KeepsTheMostRecentlyUsedWithinItsBound)
{
    glyph_cache::Cache cache;
    int renders = 0;
    const auto glyph_of = [&](size_t bytes) {
        // The size is captured by value because the callback outlives the call that made it; the
        // counter is shared by reference.
        return [&renders, bytes](glyph_cache::Glyph *g) {
            ++renders;
            g->coverage.assign(bytes, 1);
            return true;
        };
    };
    // The cost of an entry is its coverage plus a fixed share, so three of them fill the bound
    // below exactly and still have to fit.
    const size_t entry = 100 + glyph_cache::Cache::kEntryBytes;
    cache.set_bound(3 * entry);
    cache.get(1, 1, glyph_of(100));
    cache.get(1, 2, glyph_of(100));
    cache.get(2, 1, glyph_of(100));
    cache.get(1, 1, glyph_of(100));  // a hit; (1, 2) is now the least recently used
    EXPECT_EQ(renders, 3);
    cache.get(2, 2, glyph_of(100));  // (1, 2) goes
    EXPECT_EQ(cache.bytes(), 3 * entry);
    cache.get(1, 1, glyph_of(100));
    cache.get(2, 1, glyph_of(100));
    EXPECT_EQ(renders, 4);
    // The two hits above left (2, 2) as the least recently used, so it makes room. The cache now
    // holds (1, 1), (2, 1) and (1, 2), and dropping font 1 leaves one entry.
    cache.get(1, 2, glyph_of(100));
    EXPECT_EQ(renders, 5);
    cache.drop_font(1);  // (1, 1) and (1, 2)
    EXPECT_EQ(cache.bytes(), entry);
    // Lowering the bound evicts at once, without waiting for the next get.
    cache.set_bound(0);
    EXPECT_EQ(cache.bytes(), 0u);
    const glyph_cache::Glyph *big = cache.get(3, 3, glyph_of(10));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->coverage.size(), 10u);  // drawn, not kept
    EXPECT_EQ(cache.bytes(), 0u);
}

// A font that cannot be loaded gives null and one line on standard output with FreeType's reason.
// Null arguments to drawing and measuring give -1.
TEST(Text, FontsThatCannotBeLoadedAndNullArgumentsFail)
{
    static constexpr struct {
        const char *path, *reason;  // FreeType's own text
    } kFailures[] = {{"/nonexistent/font.ttf", "cannot open resource"},
                     {LCDKIT_TEST_SOURCE, "unknown file format"}};
    for (const auto &f : kFailures) {
        // Neither null nor a real font, and not dereferenced: the null expected below must come
        // from Paint_LoadFont.
        PAINT_FONT_FILE *font = reinterpret_cast<PAINT_FONT_FILE *>(1);
        const std::string out = testsupport::stdout_of([&] { font = Paint_LoadFont(f.path, 20); });
        EXPECT_EQ(font, nullptr);
        EXPECT_EQ(out, std::string("Debug : ") + f.path + ": cannot load the font: " + f.reason +
                           "\r\n");
    }
    Fonts fonts;
    PAINT_TEXT_BOX box{};
    EXPECT_EQ(Paint_DrawText(0, 0, nullptr, fonts.sans, kInk, PAINT_BLEND), -1);
    EXPECT_EQ(Paint_DrawText(0, 0, "a", nullptr, kInk, PAINT_BLEND), -1);
    EXPECT_EQ(Paint_MeasureText(nullptr, fonts.sans, &box), -1);
    EXPECT_EQ(Paint_MeasureText("a", nullptr, &box), -1);
    EXPECT_EQ(Paint_MeasureText("a", fonts.sans, nullptr), -1);
}

}  // namespace
