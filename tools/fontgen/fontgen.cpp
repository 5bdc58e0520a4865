// fontgen: renders the nine built-in fonts of lib/Fonts from fonts that
// Debian packages install, and writes one C++ unit per font.
//
// Usage: fontgen OUTDIR
//
// Bitmap sources are copied pixel for pixel; outline sources are rendered
// in monochrome with their own hinting, at the horizontal and vertical sizes
// that make the ink of the whole font fill its cell exactly. Every rule the
// tables must keep is checked before anything is written.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr const char *kMisc = "/usr/share/fonts/X11/misc/";
constexpr const char *kDejaVu = "/usr/share/fonts/truetype/dejavu/";
constexpr const char *kWqy = "/usr/share/fonts/truetype/wqy/";

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what); }

// A glyph's ink: x to the right of the pen, y downward from the baseline.
struct Ink {
    std::vector<std::pair<int, int>> pixels;
};

struct Box {
    int left = 1 << 20, top = 1 << 20, right = -(1 << 20), bottom = -(1 << 20);
    bool empty() const { return left > right; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    void add(int x, int y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    void add(const Ink &ink)
    {
        for (auto [x, y] : ink.pixels) {
            add(x, y);
        }
    }
};

struct FtLibrary {
    FT_Library lib{};
    FtLibrary()
    {
        if (FT_Init_FreeType(&lib)) {
            fail("cannot start FreeType");
        }
    }
    ~FtLibrary() { FT_Done_FreeType(lib); }
    FtLibrary(const FtLibrary &) = delete;
    FtLibrary &operator=(const FtLibrary &) = delete;
};

class Face {
public:
    Face(FT_Library lib, const std::string &path, int index = 0) : path_(path)
    {
        if (FT_New_Face(lib, path.c_str(), index, &face_)) {
            fail("cannot open " + path + " (install it with: tools/install-deps.sh fonts)");
        }
        if (face_->num_fixed_sizes > 0 && !FT_IS_SCALABLE(face_)) {
            FT_Select_Size(face_, 0);
        }
        // Bitmap fonts in a national charset carry one charmap of their own
        // codes that FreeType does not select by itself.
        if (!face_->charmap && face_->num_charmaps > 0) {
            FT_Set_Charmap(face_, face_->charmaps[0]);
        }
    }
    ~Face() { FT_Done_Face(face_); }
    Face(const Face &) = delete;
    Face &operator=(const Face &) = delete;

    // Sizes in 1/64 pixel; only for outline fonts.
    void set_size(long x64, long y64)
    {
        if (FT_Set_Char_Size(face_, x64, y64, 72, 72)) {
            fail(path_ + ": cannot set size");
        }
    }

    Ink render(FT_ULong code) const
    {
        const FT_UInt index = FT_Get_Char_Index(face_, code);
        if (index == 0) {
            fail(path_ + ": no glyph for code " + std::to_string(code));
        }
        if (FT_Load_Glyph(face_, index,
                          FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) {
            fail(path_ + ": cannot render code " + std::to_string(code));
        }
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap &bm = slot->bitmap;
        if (bm.pixel_mode != FT_PIXEL_MODE_MONO) {
            fail(path_ + ": glyph is not monochrome");
        }
        Ink ink;
        for (unsigned row = 0; row < bm.rows; ++row) {
            const unsigned char *bits = bm.buffer + static_cast<long>(row) * bm.pitch;
            for (unsigned col = 0; col < bm.width; ++col) {
                if (bits[col / 8] & (0x80 >> (col % 8))) {
                    ink.pixels.emplace_back(slot->bitmap_left + static_cast<int>(col),
                                            static_cast<int>(row) - slot->bitmap_top);
                }
            }
        }
        return ink;
    }

private:
    std::string path_;
    FT_Face face_{};
};

// A cell of 0/1 pixels, packed the way the tables store glyphs.
struct Cell {
    int width, height;
    std::vector<uint8_t> px;
    Cell(int w, int h) : width(w), height(h), px(static_cast<size_t>(w) * h) {}
    uint8_t &at(int x, int y) { return px[static_cast<size_t>(y) * width + x]; }
    uint8_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
    bool blank() const
    {
        return std::all_of(px.begin(), px.end(), [](uint8_t p) { return !p; });
    }

    void put(const Ink &ink, int dx, int dy)
    {
        for (auto [x, y] : ink.pixels) {
            const int cx = x + dx;
            const int cy = y + dy;
            if (cx < 0 || cy < 0 || cx >= width || cy >= height) {
                fail("glyph leaves its cell");
            }
            at(cx, cy) = 1;
        }
    }

    std::vector<uint8_t> bytes() const
    {
        const int per_row = (width + 7) / 8;
        std::vector<uint8_t> out(static_cast<size_t>(per_row) * height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (at(x, y)) {
                    out[static_cast<size_t>(y) * per_row + x / 8] |= 0x80 >> (x % 8);
                }
            }
        }
        return out;
    }

    Box ink_box() const
    {
        Box box;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (at(x, y)) {
                    box.add(x, y);
                }
            }
        }
        return box;
    }
};

// ---------------------------------------------------------------- sources

enum class Kind { Bitmap, Outline };

struct Source {
    const char *dir;
    const char *file;
    Kind kind;
    std::string path() const { return std::string(dir) + file; }
};

struct AsciiFont {
    const char *record;  // Font24
    const char *unit;    // font24
    int width, height;
    int ink_first, ink_last;  // columns the ink of the font must span
    int slots;                // 95, or 96 with the box in slot 0x7F
    bool fill_height;         // ink must reach the top and bottom rows
    Source source;
    const char *source_name;  // for the unit's header comment
};

// Largest size whose union of ink over the font spans `want` pixels along
// one axis (or at most `want`, when `exact` is false), the other axis held.
// Hinting makes the extent step irregularly with the size, so every 1/8
// pixel is tried from the top down.
template <typename Extent>
std::optional<long> fit_axis(long from64, long to64, int want, bool exact, Extent extent)
{
    for (long s = from64; s >= to64; s -= 8) {
        const int e = extent(s);
        if (e == want || (!exact && e < want)) {
            return s;
        }
    }
    return std::nullopt;
}

Box union_box(const Face &face, FT_ULong first, FT_ULong last)
{
    Box box;
    for (FT_ULong c = first; c <= last; ++c) {
        box.add(face.render(c));
    }
    return box;
}

std::vector<Cell> render_ascii(FT_Library lib, const AsciiFont &font)
{
    Face face(lib, font.source.path());
    const int ink_width = font.ink_last - font.ink_first + 1;
    if (font.source.kind == Kind::Outline) {
        // Find the vertical size first at a square size, then the horizontal
        // one, then check that the vertical fit survived.
        auto height_at = [&](long y64) {
            face.set_size(y64, y64);
            return union_box(face, 0x21, 0x7E).height();
        };
        const auto y64 = fit_axis(font.height * 64 * 5 / 4, font.height * 64 / 2, font.height,
                                  font.fill_height, height_at);
        if (!y64) {
            fail(std::string(font.record) + ": no size fills the cell height");
        }
        auto width_at = [&](long x64) {
            face.set_size(x64, *y64);
            return union_box(face, 0x21, 0x7E).width();
        };
        const auto x64 = fit_axis(ink_width * 64 * 3, ink_width * 64, ink_width, true, width_at);
        if (!x64) {
            fail(std::string(font.record) + ": no size fills the cell width");
        }
        face.set_size(*x64, *y64);
    }
    const Box all = union_box(face, 0x21, 0x7E);
    if (all.width() != ink_width || all.height() > font.height ||
        (font.fill_height && all.height() != font.height)) {
        fail(std::string(font.record) + ": source ink is " + std::to_string(all.width()) + " x " +
             std::to_string(all.height()) + ", the cell needs " + std::to_string(ink_width) +
             " x " + std::to_string(font.height));
    }
    // One offset for the whole font keeps every glyph on the same baseline
    // and pen position; rows the ink cannot fill are shared out above and
    // below.
    const int dx = font.ink_first - all.left;
    const int dy = (font.height - all.height()) / 2 - all.top;

    std::vector<Cell> cells;
    for (int code = 0x20; code < 0x20 + 95; ++code) {
        Cell cell(font.width, font.height);
        if (code != ' ') {
            cell.put(face.render(static_cast<FT_ULong>(code)), dx, dy);
        }
        cells.push_back(std::move(cell));
    }
    if (font.slots == 96) {
        // Slot 0x7F: a hollow box 9 pixels wide with 2-pixel walls, standing
        // on the baseline as tall as "H", in the middle of the ink columns.
        const Box hb = cells['H' - 0x20].ink_box();
        constexpr int stem = 2;
        Cell box(font.width, font.height);
        const int left = (font.ink_first + font.ink_last + 1) / 2 - 4;
        for (int y = hb.top; y <= hb.bottom; ++y) {
            for (int x = left; x < left + 9; ++x) {
                const bool edge = x < left + stem || x >= left + 9 - stem || y < hb.top + stem ||
                                  y > hb.bottom - stem;
                box.at(x, y) = edge ? 1 : 0;
            }
        }
        cells.push_back(std::move(box));
    }
    return cells;
}

void check_ascii(const AsciiFont &font, const std::vector<Cell> &cells)
{
    const std::string name = font.record;
    if (static_cast<int>(cells.size()) != font.slots) {
        fail(name + ": wrong slot count");
    }
    if (!cells[0].blank()) {
        fail(name + ": the space has ink");
    }
    Box all;
    for (size_t k = 1; k < cells.size(); ++k) {
        if (cells[k].blank()) {
            fail(name + ": slot " + std::to_string(k) + " has no ink");
        }
        const Box b = cells[k].ink_box();
        all.add(b.left, b.top);
        all.add(b.right, b.bottom);
    }
    if (all.left != font.ink_first || all.right != font.ink_last ||
        (font.fill_height && (all.top != 0 || all.bottom != font.height - 1))) {
        fail(name + ": ink does not span its columns and rows");
    }
}

// ---------------------------------------------------------------- two-byte fonts

struct CnEntry {
    std::string text;  // one character, UTF-8
};

struct CnFont {
    const char *record;
    const char *unit;
    int ascii_width, width, height;
    std::vector<CnEntry> entries;
    Source ideographs;
    const char *ideograph_name;
    Source letters;
    const char *letter_name;
    long letter_size64;  // outline letters only
    long ideograph_size64;
};

// The EUC-CN bytes of one character, from the C library's converter.
std::string to_gb2312(const std::string &utf8)
{
    iconv_t cd = iconv_open("GB2312", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        fail("no GB2312 converter in the C library");
    }
    std::string in = utf8;
    char out[8] = {};
    char *ip = in.data();
    char *op = out;
    size_t il = in.size();
    size_t ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1) || il != 0) {
        fail("not in GB2312: " + utf8);
    }
    return std::string(out, op);
}

char32_t to_code_point(const std::string &utf8)
{
    const auto *s = reinterpret_cast<const unsigned char *>(utf8.data());
    if (s[0] < 0x80) {
        return s[0];
    }
    if ((s[0] & 0xF0) == 0xE0 && utf8.size() == 3) {
        return ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    }
    fail("unexpected character " + utf8);
}

struct CnGlyph {
    unsigned char index[2];
    std::string text;
    Cell cell;
};

FT_ULong source_code(const Source &src, const std::string &text)
{
    const std::string gb = to_gb2312(text);
    // The misc bitmap fonts in GB2312 are indexed by the 7-bit row and cell.
    if (src.kind == Kind::Bitmap && gb.size() == 2) {
        return ((static_cast<unsigned char>(gb[0]) & 0x7Fu) << 8) |
               (static_cast<unsigned char>(gb[1]) & 0x7Fu);
    }
    return to_code_point(text);
}

std::vector<CnGlyph> render_cn(FT_Library lib, const CnFont &font)
{
    Face ideo(lib, font.ideographs.path());
    Face latin(lib, font.letters.path());
    if (font.ideographs.kind == Kind::Outline) {
        ideo.set_size(font.ideograph_size64, font.ideograph_size64);
    }
    if (font.letters.kind == Kind::Outline) {
        latin.set_size(font.letter_size64, font.letter_size64);
    }

    // Ideographs are centred in the box as a group; the letters share their
    // baseline and start at the left edge.
    Box ideo_box;
    Box latin_box;
    for (const CnEntry &e : font.entries) {
        if (e.text.size() > 1) {
            ideo_box.add(ideo.render(source_code(font.ideographs, e.text)));
        } else {
            latin_box.add(latin.render(source_code(font.letters, e.text)));
        }
    }
    const int dx = (font.width - ideo_box.width()) / 2 - ideo_box.left;
    const int dy = (font.height - ideo_box.height()) / 2 - ideo_box.top;
    const int latin_dx = -latin_box.left;

    std::vector<CnGlyph> out;
    for (const CnEntry &e : font.entries) {
        CnGlyph g{{0, 0}, e.text, Cell(font.width, font.height)};
        if (e.text.size() > 1) {
            const std::string gb = to_gb2312(e.text);
            g.index[0] = static_cast<unsigned char>(gb[0]);
            g.index[1] = static_cast<unsigned char>(gb[1]);
            g.cell.put(ideo.render(source_code(font.ideographs, e.text)), dx, dy);
        } else {
            g.index[0] = static_cast<unsigned char>(e.text[0]);
            g.cell.put(latin.render(source_code(font.letters, e.text)), latin_dx, dy);
        }
        out.push_back(std::move(g));
    }
    return out;
}

void check_cn(const CnFont &font, const std::vector<CnGlyph> &glyphs)
{
    const std::string name = font.record;
    if ((font.width + 7) / 8 * font.height > 164) {
        fail(name + ": glyph box larger than an entry's matrix");
    }
    for (const CnGlyph &g : glyphs) {
        if (g.cell.blank()) {
            fail(name + ": " + g.text + " has no ink");
        }
        if (g.index[1] == 0) {
            if (g.cell.ink_box().right >= font.ascii_width) {
                fail(name + ": " + g.text + " reaches past its advance");
            }
        } else if (g.index[0] < 0xB0 || g.index[0] > 0xF7 || g.index[1] < 0xA1 ||
                   g.index[1] > 0xFE) {
            fail(name + ": " + g.text + " is not a GB2312 hanzi");
        }
    }
}

// ---------------------------------------------------------------- output

std::string hex(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

std::string row_picture(const Cell &cell, int y)
{
    std::string s;
    for (int x = 0; x < cell.width; ++x) {
        s += cell.at(x, y) ? '#' : '.';
    }
    return s;
}

std::string header(const std::string &what, const std::vector<std::string> &sources)
{
    std::string h = "// " + what + "\n// Generated by tools/fontgen from\n";
    for (const std::string &src : sources) {
        h += "//   " + src + "\n";
    }
    return h + "// (licences in NOTICE). Do not edit; regenerate with: make fonts\n";
}

std::string char_name(int code)
{
    if (code == 0x7F) {
        return "0x7F (box)";
    }
    std::string s = hex(static_cast<unsigned>(code)) + " '";
    if (code == '\\') {
        s += "backslash";
    } else {
        s += static_cast<char>(code);
    }
    return s + "'";
}

std::string ascii_unit(const AsciiFont &font, const std::vector<Cell> &cells)
{
    std::ostringstream o;
    const int per_row = (font.width + 7) / 8;
    o << header(std::string(font.record) + ": " + std::to_string(font.width) + " x " +
                    std::to_string(font.height) + " pixels, codes 0x20 to " +
                    hex(static_cast<unsigned>(0x20 + font.slots - 1)) + ".",
                {font.source_name});
    o << "#include \"fonts.h\"\n#include \"font_tables.h\"\n\n";
    o << "const uint8_t " << font.record << "_Table[] = {\n";
    for (size_t k = 0; k < cells.size(); ++k) {
        o << "    // " << char_name(static_cast<int>(0x20 + k)) << "\n";
        const std::vector<uint8_t> bytes = cells[k].bytes();
        for (int y = 0; y < font.height; ++y) {
            o << "   ";
            for (int b = 0; b < per_row; ++b) {
                o << ' ' << hex(bytes[static_cast<size_t>(y) * per_row + b]) << ',';
            }
            o << " // " << row_picture(cells[k], y) << "\n";
        }
    }
    o << "};\n\n";
    o << "sFONT " << font.record << " = {.table = " << font.record
      << "_Table, .Width = " << font.width << ", .Height = " << font.height << "};\n";
    return o.str();
}

std::string cn_unit(const CnFont &font, const std::vector<CnGlyph> &glyphs)
{
    std::ostringstream o;
    const int per_row = (font.width + 7) / 8;
    std::vector<std::string> sources{font.ideograph_name};
    if (std::string(font.letter_name) != font.ideograph_name) {
        sources.emplace_back(std::string(font.letter_name) + " for the letters");
    }
    o << header(std::string(font.record) + ": sample two-byte font, " + std::to_string(font.width) +
                    " x " + std::to_string(font.height) + " glyph box, letters advance " +
                    std::to_string(font.ascii_width) + ".",
                sources);
    o << "#include \"fonts.h\"\n#include \"font_tables.h\"\n\n";
    o << "const CH_CN " << font.record << "_Table[] = {\n";
    for (const CnGlyph &g : glyphs) {
        o << "    // " << g.text << "\n";
        o << "    {.index = {" << hex(g.index[0]) << ", " << hex(g.index[1])
          << "},\n     .matrix = {\n";
        const std::vector<uint8_t> bytes = g.cell.bytes();
        for (int y = 0; y < font.height; ++y) {
            o << "        ";
            for (int b = 0; b < per_row; ++b) {
                char lit[16];
                std::snprintf(lit, sizeof lit, "'\\x%02x',",
                              bytes[static_cast<size_t>(y) * per_row + b]);
                o << (b ? " " : "") << lit;
            }
            o << " // " << row_picture(g.cell, y) << "\n";
        }
        o << "     }},\n";
    }
    o << "};\n\n";
    o << "cFONT " << font.record << " = {.table = " << font.record
      << "_Table, .size = " << glyphs.size() << ", .ASCII_Width = " << font.ascii_width
      << ", .Width = " << font.width << ", .Height = " << font.height << "};\n";
    return o.str();
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        fail("cannot write " + path);
    }
}

std::vector<CnEntry> entries(std::initializer_list<const char *> texts)
{
    std::vector<CnEntry> v;
    for (const char *t : texts) {
        v.push_back({t});
    }
    return v;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string outdir = argv[1];
    try {
        FtLibrary ft;
        const char *fixed = "misc-fixed (xfonts-base)";
        const char *clean = "Schumacher Clean (xfonts-base)";
        const char *mono = "DejaVu Sans Mono (fonts-dejavu-core)";
        const char *mono_bold = "DejaVu Sans Mono Bold (fonts-dejavu-core)";
        // clang-format off
        const AsciiFont ascii[] = {
            {"Font8", "font8", 5, 8, 0, 4, 95, true, {kMisc, "5x8.pcf.gz", Kind::Bitmap}, fixed},
            {"Font12",
             "font12",
             7,
             12,
             0,
             6,
             95,
             true,
             {kMisc, "clR7x12.pcf.gz", Kind::Bitmap},
             clean},
            {"Font16",
             "font16",
             11,
             16,
             0,
             10,
             95,
             true,
             {kDejaVu, "DejaVuSansMono.ttf", Kind::Outline},
             mono},
            {"Font20",
             "font20",
             14,
             20,
             0,
             13,
             95,
             true,
             {kDejaVu, "DejaVuSansMono.ttf", Kind::Outline},
             mono},
            {"Font24",
             "font24",
             17,
             24,
             0,
             16,
             95,
             true,
             {kDejaVu, "DejaVuSansMono.ttf", Kind::Outline},
             mono},
            {"Font48",
             "font48",
             28,
             48,
             1,
             24,
             96,
             false,
             {kDejaVu, "DejaVuSansMono.ttf", Kind::Outline},
             mono},
            {"Font50",
             "font50",
             28,
             50,
             1,
             25,
             96,
             false,
             {kDejaVu, "DejaVuSansMono-Bold.ttf", Kind::Outline},
             mono_bold},
        };
        // clang-format on
        for (const AsciiFont &font : ascii) {
            const std::vector<Cell> cells = render_ascii(ft.lib, font);
            check_ascii(font, cells);
            write_file(outdir + "/" + font.unit + ".cpp", ascii_unit(font, cells));
        }

        // clang-format off
        const CnFont cn[] = {
            {"Font12CN",
             "font12CN",
             11,
             16,
             21,
             entries({"触", "摸", "显", "示", "屏", "H", "e", "l", "o"}),
             {kWqy, "wqy-microhei.ttc", Kind::Outline},
             "WenQuanYi Micro Hei (fonts-wqy-microhei)",
             {kMisc, "9x18B.pcf.gz", Kind::Bitmap},
             "misc-fixed 9x18 bold (xfonts-base)",
             0,
             16 * 64},
            {"Font24CN",
             "font24CN",
             24,
             32,
             41,
             entries({"树", "莓", "派", "触", "摸", "显", "示", "屏", "测",
                      "试", "文", "字", "绘", "图", "点", "线", "圆", "矩",
                      "形", "H",  "e",  "l",  "o",  "像", "素", "色", "图"}),
             {kWqy, "wqy-microhei.ttc", Kind::Outline},
             "WenQuanYi Micro Hei (fonts-wqy-microhei)",
             {kWqy, "wqy-microhei.ttc", Kind::Outline},
             "WenQuanYi Micro Hei (fonts-wqy-microhei)",
             30 * 64,
             30 * 64},
        };
        // clang-format on
        for (const CnFont &font : cn) {
            const std::vector<CnGlyph> glyphs = render_cn(ft.lib, font);
            check_cn(font, glyphs);
            write_file(outdir + "/" + font.unit + ".cpp", cn_unit(font, glyphs));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fontgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
