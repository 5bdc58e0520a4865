#include "GUI_Text.h"

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <list>
#include <string>
#include <new>
#include <utility>
#include <vector>

#include "glyph_cache.h"
#include "paint_cells.h"

struct PAINT_FONT_FILE {
    FT_Face face;
    hb_font_t *shaper;
    uint64_t serial;  // the glyph cache's key: an address may be used again
    std::vector<PAINT_FONT_FILE *> fallbacks;
};

namespace {

// The same flags for the shaper's advances and for rendering: hinted
// outlines, never a font's embedded bitmaps.
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP;

constexpr uint32_t kReplacement = 0xFFFD;

// FreeType's own texts of its errors, from its error list (FT_Error_String
// has them only when FreeType is built with them, which Debian's is not).
#undef FTERRORS_H_
#define FT_ERROR_START_LIST                                                                        \
    constexpr struct {                                                                             \
        int code;                                                                                  \
        const char *text;                                                                          \
    } kFtErrors[] = {
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_END_LIST                                                                          \
    }                                                                                              \
    ;
#include FT_ERRORS_H

const char *reason_of(FT_Error error)
{
    if (const char *text = FT_Error_String(error)) {
        return text;
    }
    for (const auto &e : kFtErrors) {
        if (e.code == error) {
            return e.text;
        }
    }
    return "unknown FreeType error";
}

// 26.6 to whole pixels, rounded.
int32_t pixels(FT_Pos value) { return static_cast<int32_t>((value + 32) >> 6); }

// One code point from s, which is not at its NUL; the bytes it took.
// Invalid forms give U+FFFD for their longest valid start (one byte for a
// byte that cannot start one), so the next read starts at the byte that
// broke the sequence: a NUL is never passed.
size_t decode_utf8(const unsigned char *s, uint32_t *cp)
{
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    unsigned more;
    uint32_t value;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1, value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2, value = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // shorter forms are overlong
        high = lead == 0xED ? 0x9F : 0xBF;  // U+D800..DFFF are surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3, value = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;   // overlong
        high = lead == 0xF4 ? 0x8F : 0xBF;  // past U+10FFFF
    } else {
        *cp = kReplacement;
        return 1;
    }
    for (unsigned i = 1; i <= more; ++i) {
        const unsigned char b = s[i];
        if (b < low || b > high) {
            *cp = kReplacement;
            return i;
        }
        value = value << 6 | (b & 0x3Fu);
        low = 0x80;
        high = 0xBF;
    }
    *cp = value;
    return more + 1;
}

// A glyph placed on its line: pen position in 26.6 from the line's origin.
struct Placed {
    const PAINT_FONT_FILE *font;
    uint32_t glyph;
    FT_Pos x;
    FT_Pos y;  // upwards
};

struct Line {
    std::vector<Placed> glyphs;
    int32_t advance = 0;  // pixels
};

// The lines of the texts laid out last, so that a text drawn again costs
// only the blend; emptied when a font or a chain changes.
struct LaidOut {
    uint64_t font;
    std::string text;
    std::vector<Line> lines;
};
constexpr size_t kLaidOutTexts = 8;

struct Library {
    FT_Library ft = nullptr;
    std::vector<PAINT_FONT_FILE *> fonts;  // every font loaded and not freed
    uint64_t next_serial = 1;
    glyph_cache::Cache cache;
    std::list<LaidOut> laid_out;  // most recently used first
};

Library &library()
{
    static Library lib;
    return lib;
}

// The font of the chain that has the character; the first when none has.
const PAINT_FONT_FILE *font_for(const PAINT_FONT_FILE *font, uint32_t cp)
{
    if (FT_Get_Char_Index(font->face, cp) != 0) {
        return font;
    }
    for (const PAINT_FONT_FILE *f : font->fallbacks) {
        if (FT_Get_Char_Index(f->face, cp) != 0) {
            return f;
        }
    }
    return font;
}

bool is_neutral(hb_script_t script)
{
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
           script == HB_SCRIPT_UNKNOWN;
}

// The line's embedding levels by the Unicode bidirectional algorithm, the
// line a paragraph of its own whose direction its first strong character
// sets (as Pillow's raqm layout does).
std::vector<FriBidiLevel> levels_of(const std::vector<uint32_t> &cps)
{
    const auto n = static_cast<FriBidiStrIndex>(cps.size());
    std::vector<FriBidiCharType> types(cps.size());
    std::vector<FriBidiBracketType> brackets(cps.size());
    std::vector<FriBidiLevel> levels(cps.size());
    fribidi_get_bidi_types(cps.data(), n, types.data());
    fribidi_get_bracket_types(cps.data(), n, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base,
                                            levels.data()) == 0) {
        levels.assign(cps.size(), 0);  // out of memory: logical order
    }
    return levels;
}

// Code points [start, end) of one font, one script and one level.
struct Run {
    size_t start;
    size_t end;
    int level;
};

// Rule L2 on whole runs: from the highest level down to the lowest odd
// one, each stretch of runs at that level or above turns around.
void to_visual_order(std::vector<Run> &runs)
{
    int highest = 0;
    int lowest_odd = INT_MAX;
    for (const Run &r : runs) {
        highest = std::max(highest, r.level);
        if (r.level % 2 == 1) {
            lowest_odd = std::min(lowest_odd, r.level);
        }
    }
    for (int level = highest; level >= lowest_odd; --level) {
        for (auto it = runs.begin(); it != runs.end();) {
            const auto below = [level](const Run &r) { return r.level < level; };
            const auto first = std::find_if_not(it, runs.end(), below);
            it = std::find_if(first, runs.end(), below);
            std::reverse(first, it);
        }
    }
}

// Shapes one line's code points: runs of one font, one script and one
// embedding level, set in visual order, each shaped in its level's
// direction. Spaces and marks take the script around them.
Line shape_line(const PAINT_FONT_FILE *font, const std::vector<uint32_t> &cps, hb_buffer_t *buffer)
{
    Line line;
    const size_t n = cps.size();
    std::vector<hb_script_t> scripts(n);
    std::vector<const PAINT_FONT_FILE *> fonts(n);
    hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
    for (size_t i = 0; i < n; ++i) {
        scripts[i] = hb_unicode_script(unicode, cps[i]);
        fonts[i] = font_for(font, cps[i]);
    }
    const auto first =
        std::find_if(scripts.begin(), scripts.end(), [](hb_script_t s) { return !is_neutral(s); });
    hb_script_t current = first == scripts.end() ? HB_SCRIPT_LATIN : *first;
    for (hb_script_t &s : scripts) {
        s = is_neutral(s) ? current : s;
        current = s;
    }
    const std::vector<FriBidiLevel> levels = levels_of(cps);
    std::vector<Run> runs;
    for (size_t start = 0; start < n;) {
        size_t end = start + 1;
        while (end < n && fonts[end] == fonts[start] && scripts[end] == scripts[start] &&
               levels[end] == levels[start]) {
            ++end;
        }
        runs.push_back({start, end, levels[start]});
        start = end;
    }
    to_visual_order(runs);
    FT_Pos pen = 0;
    for (const Run &run : runs) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_codepoints(buffer, cps.data(), static_cast<int>(n),
                                 static_cast<unsigned>(run.start),
                                 static_cast<int>(run.end - run.start));
        hb_buffer_set_script(buffer, scripts[run.start]);
        hb_buffer_set_direction(buffer, run.level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(fonts[run.start]->shaper, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned i = 0; i < count; ++i) {
            line.glyphs.push_back(
                {fonts[run.start], info[i].codepoint, pen + pos[i].x_offset, pos[i].y_offset});
            pen += pos[i].x_advance;
        }
    }
    line.advance = pixels(pen);
    return line;
}

// The lines of the text, split at '\n'.
std::vector<Line> shape_text(const char *utf8, const PAINT_FONT_FILE *font)
{
    hb_buffer_t *buffer = hb_buffer_create();
    std::vector<Line> lines;
    std::vector<uint32_t> cps;
    const auto *s = reinterpret_cast<const unsigned char *>(utf8);
    for (;;) {
        if (*s == '\n' || *s == 0) {
            lines.push_back(shape_line(font, cps, buffer));
            cps.clear();
            if (*s == 0) {
                break;
            }
            ++s;
            continue;
        }
        uint32_t cp;
        s += decode_utf8(s, &cp);
        cps.push_back(cp);
    }
    hb_buffer_destroy(buffer);
    return lines;
}

// The lines of the text, valid until the next call.
const std::vector<Line> &lay_out(const char *utf8, const PAINT_FONT_FILE *font)
{
    std::list<LaidOut> &memo = library().laid_out;
    const auto hit = std::find_if(memo.begin(), memo.end(), [&](const LaidOut &l) {
        return l.font == font->serial && l.text == utf8;
    });
    if (hit != memo.end()) {
        memo.splice(memo.begin(), memo, hit);
    } else {
        memo.push_front(LaidOut{font->serial, utf8, shape_text(utf8, font)});
        if (memo.size() > kLaidOutTexts) {
            memo.pop_back();
        }
    }
    return memo.front().lines;
}

bool render(FT_Face face, uint32_t glyph, glyph_cache::Glyph *out)
{
    if (FT_Load_Glyph(face, glyph, kLoadFlags) != 0 ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
        return false;
    }
    const FT_Bitmap &bitmap = face->glyph->bitmap;
    out->left = face->glyph->bitmap_left;
    out->top = face->glyph->bitmap_top;
    out->width = bitmap.width;
    out->rows = bitmap.rows;
    out->coverage.resize(size_t{bitmap.width} * bitmap.rows);
    for (uint32_t r = 0; r < bitmap.rows; ++r) {
        const unsigned char *row = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
        std::copy(row, row + bitmap.width,
                  out->coverage.begin() + static_cast<ptrdiff_t>(r * bitmap.width));
    }
    return true;
}

const FT_Size_Metrics &metrics(const PAINT_FONT_FILE *font) { return font->face->size->metrics; }

int32_t widest(const std::vector<Line> &lines)
{
    int32_t width = 0;
    for (const Line &l : lines) {
        width = std::max(width, l.advance);
    }
    return width;
}

}  // namespace

PAINT_FONT_FILE *Paint_LoadFont(const char *path, uint16_t pixel_height)
{
    Library &lib = library();
    if (!lib.ft && FT_Init_FreeType(&lib.ft) != 0) {
        lib.ft = nullptr;
        printf("Debug : %s: FreeType could not start\r\n", path ? path : "(null)");
        return nullptr;
    }
    FT_Face face = nullptr;
    FT_Error error = path ? FT_New_Face(lib.ft, path, 0, &face) : FT_Err_Cannot_Open_Resource;
    if (error == 0) {
        error = FT_Set_Pixel_Sizes(face, 0, pixel_height);
    }
    if (error != 0) {
        printf("Debug : %s: cannot load the font: %s\r\n", path ? path : "(null)",
               reason_of(error));
        if (face) {
            FT_Done_Face(face);
        }
        return nullptr;
    }
    hb_font_t *shaper = hb_ft_font_create_referenced(face);
    hb_ft_font_set_load_flags(shaper, kLoadFlags);
    auto *font = new PAINT_FONT_FILE{face, shaper, lib.next_serial++, {}};
    lib.fonts.push_back(font);
    return font;
}

void Paint_FreeFont(PAINT_FONT_FILE *font)
{
    Library &lib = library();
    const auto it = std::find(lib.fonts.begin(), lib.fonts.end(), font);
    if (it == lib.fonts.end()) {
        return;
    }
    lib.fonts.erase(it);
    for (PAINT_FONT_FILE *other : lib.fonts) {
        std::erase(other->fallbacks, font);
    }
    lib.cache.drop_font(font->serial);
    lib.laid_out.clear();
    hb_font_destroy(font->shaper);
    FT_Done_Face(font->face);
    delete font;
}

void Paint_FontFallback(PAINT_FONT_FILE *font, PAINT_FONT_FILE *fallback)
{
    if (!font || !fallback || fallback == font ||
        std::find(font->fallbacks.begin(), font->fallbacks.end(), fallback) !=
            font->fallbacks.end()) {
        return;
    }
    font->fallbacks.push_back(fallback);
    library().laid_out.clear();
}

int Paint_MeasureText(const char *utf8, PAINT_FONT_FILE *font, PAINT_TEXT_BOX *box)
{
    if (!utf8 || !font || !box) {
        return -1;
    }
    const std::vector<Line> &lines = lay_out(utf8, font);
    const int64_t height =
        int64_t{pixels(metrics(font).height)} * static_cast<int64_t>(lines.size());
    box->width = static_cast<uint16_t>(std::min<int32_t>(widest(lines), UINT16_MAX));
    box->height = static_cast<uint16_t>(std::min<int64_t>(height, UINT16_MAX));
    box->ascent = static_cast<int16_t>(pixels(metrics(font).ascender));
    box->descent = static_cast<int16_t>(pixels(metrics(font).descender));
    return 0;
}

int Paint_DrawText(uint16_t x, uint16_t y, const char *utf8, PAINT_FONT_FILE *font, uint16_t color,
                   uint32_t background)
{
    if (!utf8 || !font) {
        return -1;
    }
    Library &lib = library();
    const std::vector<Line> &lines = lay_out(utf8, font);
    const int32_t line_height = pixels(metrics(font).height);
    const int32_t ascent = pixels(metrics(font).ascender);
    const paint_cells::Blender blender;
    // Paint's coordinates wrap modulo 65536: (uint16_t)-6 is 6 pixels left
    // of the image, where a line may well start.
    const int32_t left_x = static_cast<int16_t>(x);
    int32_t top = static_cast<int16_t>(y);
    for (const Line &line : lines) {
        if (background != PAINT_BLEND) {
            const auto paper = std::pair<uint16_t, uint8_t>{static_cast<uint16_t>(background), 255};
            for (int32_t row = top; row < top + line_height; ++row) {
                blender.span(left_x, row, 1, 0, static_cast<uint32_t>(line.advance),
                             [paper](uint32_t) { return paper; });
            }
        }
        const int32_t baseline = top + ascent;
        for (const Placed &p : line.glyphs) {
            const glyph_cache::Glyph *g =
                lib.cache.get(p.font->serial, p.glyph, [&](glyph_cache::Glyph *out) {
                    return render(p.font->face, p.glyph, out);
                });
            if (!g) {
                continue;
            }
            const int32_t left = left_x + pixels(p.x) + g->left;
            const int32_t first_row = baseline - pixels(p.y) - g->top;
            for (uint32_t r = 0; r < g->rows; ++r) {
                const uint8_t *coverage = &g->coverage[size_t{r} * g->width];
                blender.span(left, first_row + static_cast<int32_t>(r), 1, 0, g->width,
                             [coverage, color](uint32_t c) {
                                 return std::pair<uint16_t, uint8_t>{color, coverage[c]};
                             });
            }
        }
        top += line_height;
    }
    return widest(lines);
}

void Paint_FontCacheBytes(size_t bytes) { library().cache.set_bound(bytes); }
