// Our drawing and loading calls against a peer library doing the same work on
// the same buffer, in one run: repetitions interleaved (ours, peer, ours, ...)
// so that a change of machine load hits both sides, medians printed as a
// table. The peers are linked here only; one that was not found at build
// time is skipped with a line saying so. "same cells" says whether both
// sides leave the same buffer: cairo and pixman store 5-6-5 in the host's
// byte order where Paint stores it high byte first, and memset can only
// repeat one byte, so those rows do equal work in another byte order.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "GUI_BMP.h"
#include "quiet_stdout.h"
#include "GUI_Paint.h"
#include "image.h"

#if LCDKIT_HAVE_PIXMAN
#include <pixman.h>
#endif
#if LCDKIT_HAVE_CAIRO
#include <cairo.h>
#endif
#if LCDKIT_HAVE_SDL2
#include <SDL.h>
#endif
#if LCDKIT_HAVE_TEXT
#include "GUI_Text.h"
#endif
#if LCDKIT_HAVE_IMAGES
#include "GUI_Images.h"
#endif

#include "stb_image_bmp.h"

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 480;
constexpr size_t kCells = size_t{kWidth} * kHeight;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kRedCell = 0x00F8;  // as Paint stores it
constexpr int kRepetitions = 15;
constexpr double kSampleSeconds = 0.01;

// Keeps the compiler from dropping work whose result nobody reads.
void keep(const void *p) { asm volatile("" : : "r"(p) : "memory"); }

std::vector<uint16_t> &frame()
{
    static std::vector<uint16_t> cells(kCells);
    return cells;
}

void bind_frame() { Paint_NewImage(frame().data(), kWidth, kHeight, 0, 0, 16); }

// ---------------------------------------------------------------------------
// Work of both sides

#if LCDKIT_HAVE_CAIRO
// A star of 1-pixel lines from the centre, 64 of them, so every octant and
// both axes are drawn.
struct Segment {
    uint16_t x0, y0, x1, y1;
};
const std::vector<Segment> &star()
{
    static const std::vector<Segment> lines = [] {
        std::vector<Segment> s;
        for (int i = 0; i < 64; ++i) {
            const double a = 2 * std::numbers::pi * i / 64;
            s.push_back({160, 240, static_cast<uint16_t>(std::lround(160 + 150 * std::cos(a))),
                         static_cast<uint16_t>(std::lround(240 + 150 * std::sin(a)))});
        }
        return s;
    }();
    return lines;
}
#endif

// Printable ASCII over and over: with wrapping, several screen lines of
// glyphs.
const std::string &text()
{
    static const std::string s = [] {
        std::string t;
        for (int i = 0; i < 4; ++i) {
            for (char c = 0x20; c < 0x7F; ++c) {
                t += c;
            }
        }
        return t;
    }();
    return s;
}

// Moves the pen (x, y) to the next row where the glyph would pass the right
// edge, and back to the top where it would pass the bottom, as
// Paint_DrawString_EN wraps.
void wrap(const sFONT &font, unsigned *x, unsigned *y)
{
    if (*x + font.Width > kWidth) {
        *x = 0;
        *y += font.Height;
    }
    if (*y + font.Height > kHeight) {
        *x = 0;
        *y = 0;
    }
}

// What a plain glyph blit does: every cell of the glyph straight into the
// buffer, rows wrapped as Paint_DrawString_EN wraps them; no rotation, no
// clipping beyond the wrap.
void blit_string(const std::string &s, const sFONT &font, uint16_t ink, uint16_t paper, bool opaque)
{
    uint16_t *cells = frame().data();
    const unsigned stride = font.Width / 8u + (font.Width % 8u ? 1u : 0u);
    const unsigned glyph_bytes = stride * font.Height;
    const uint16_t ink_cell = static_cast<uint16_t>(ink << 8 | ink >> 8);
    const uint16_t paper_cell = static_cast<uint16_t>(paper << 8 | paper >> 8);
    unsigned x = 0;
    unsigned y = 0;
    for (const char c : s) {
        wrap(font, &x, &y);
        const uint8_t *glyph = font.table + (static_cast<unsigned char>(c) - 0x20u) * glyph_bytes;
        for (unsigned r = 0; r < font.Height; ++r) {
            uint16_t *out = cells + (y + r) * kWidth + x;
            const uint8_t *bits = glyph + r * stride;
            for (unsigned col = 0; col < font.Width; ++col) {
                if (bits[col / 8] & (0x80u >> (col % 8))) {
                    out[col] = ink_cell;
                } else if (opaque) {
                    out[col] = paper_cell;
                }
            }
        }
        x += font.Width;
    }
}

// The floor of opaque text: each glyph's cells made once beforehand, then
// copied row by row into the buffer, wrapped as blit_string wraps them.
void copy_atlas_string(const std::string &s, const sFONT &font, uint16_t ink, uint16_t paper)
{
    static std::vector<uint16_t> atlas;
    static const sFONT *atlas_font = nullptr;
    const unsigned glyph_cells = font.Width * font.Height;
    if (atlas_font != &font) {
        // Made outside the timed runs: the first call is a warm-up.
        std::vector<uint16_t> saved = frame();
        atlas.assign(std::size_t{0x7F - 0x20} * glyph_cells, 0);
        for (char c = 0x20; c < 0x7F; ++c) {
            blit_string(std::string(1, c), font, ink, paper, true);
            for (unsigned r = 0; r < font.Height; ++r)
                std::copy_n(frame().data() + r * kWidth, font.Width,
                            atlas.data() + (c - 0x20) * glyph_cells + r * font.Width);
        }
        frame() = saved;
        atlas_font = &font;
    }
    uint16_t *cells = frame().data();
    unsigned x = 0;
    unsigned y = 0;
    for (const char c : s) {
        wrap(font, &x, &y);
        const uint16_t *glyph =
            atlas.data() + (static_cast<unsigned char>(c) - 0x20u) * glyph_cells;
        for (unsigned r = 0; r < font.Height; ++r)
            memcpy(cells + (y + r) * kWidth + x, glyph + r * font.Width, font.Width * 2u);
        x += font.Width;
    }
}

// Test pictures, written once to /tmp and removed at exit.
struct Picture {
    std::string path;
    int bits;
};

void put(std::vector<uint8_t> &out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

std::vector<std::string> &written_files()
{
    static std::vector<std::string> files;
    return files;
}

// A 320 x 480 picture with a different colour in every pixel at 24 bits, a
// 256-entry palette at 8 bits; neither needs row padding.
std::string write_picture(int bits)
{
    const uint32_t palette_bytes = bits == 8 ? 256 * 4 : 0;
    const uint32_t pixel_bytes = uint32_t{kWidth} * kHeight * bits / 8;
    const uint32_t offset = 54 + palette_bytes;
    std::vector<uint8_t> bmp;
    put(bmp, 0x4D42, 2);
    put(bmp, offset + pixel_bytes, 4);
    put(bmp, 0, 4);
    put(bmp, offset, 4);
    for (uint32_t v : {40u, uint32_t{kWidth}, uint32_t{kHeight}}) {
        put(bmp, v, 4);
    }
    put(bmp, 1, 2);
    put(bmp, static_cast<uint32_t>(bits), 2);
    for (int i = 0; i < 6; ++i) {
        put(bmp, 0, 4);
    }
    for (uint32_t i = 0; i < palette_bytes / 4; ++i) {
        put(bmp, (i * 7) | (255 - i) << 8 | (i * 3) << 16, 4);
    }
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            if (bits == 8) {
                bmp.push_back(static_cast<uint8_t>(x * 5 + y));
            } else {
                bmp.insert(bmp.end(), {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3),
                                       static_cast<uint8_t>(x ^ y)});
            }
        }
    }
    const std::string path =
        "/tmp/lcdkit_peer_table_" + std::to_string(getpid()) + "_" + std::to_string(bits) + ".bmp";
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(bmp.data(), 1, bmp.size(), f) != bmp.size()) {
        perror(path.c_str());
        exit(1);
    }
    fclose(f);
    written_files().push_back(path);
    return path;
}

uint16_t rgb565_cell(uint8_t r, uint8_t g, uint8_t b)
{
    const auto c = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    return static_cast<uint16_t>(c << 8 | c >> 8);
}

bool read_bmp(const std::string &path)
{
    bind_frame();
    return GUI_ReadBmp(path.c_str()) == GUI_BMP_OK;
}

// stb_image decodes to 8-bit RGB, reduced here to 5-6-5 cells as the loader
// stores them.
bool stb_load(const std::string &path)
{
    int w = 0;
    int h = 0;
    int n = 0;
    stbi_uc *rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (rgb == nullptr || w != kWidth || h != kHeight) {
        stbi_image_free(rgb);
        return false;
    }
    uint16_t *cells = frame().data();
    for (size_t i = 0; i < kCells; ++i) {
        const stbi_uc *p = rgb + 3 * i;
        cells[i] = rgb565_cell(p[0], p[1], p[2]);
    }
    stbi_image_free(rgb);
    return true;
}

#if LCDKIT_HAVE_IMAGES
// The 24-bit BMP's pixels as a PNG (stb_image_write) or a JPEG of quality 90.
std::string write_compressed(const char *kind)
{
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3),
                                   static_cast<uint8_t>(x ^ y)});
        }
    }
    const std::string path = "/tmp/lcdkit_peer_table_" + std::to_string(getpid()) + "." + kind;
    const bool png = strcmp(kind, "png") == 0;
    if ((png ? stbi_write_png(path.c_str(), kWidth, kHeight, 3, rgb.data(), kWidth * 3)
             : stbi_write_jpg(path.c_str(), kWidth, kHeight, 3, rgb.data(), 90)) == 0) {
        perror(path.c_str());
        exit(1);
    }
    written_files().push_back(path);
    return path;
}
#endif

#if LCDKIT_HAVE_TEXT
// 40 characters of a 20-pixel DejaVu Sans line, on the frame turned a
// quarter (480 wide) so that the line fits, as does Font24's 680 pixels
// wrapped once.
constexpr const char *kTtfLine = "Pack my box with five dozen liquor jugs!";
static_assert(std::char_traits<char>::length(kTtfLine) == 40);

PAINT_FONT_FILE *sans20()
{
    static PAINT_FONT_FILE *font =
        Paint_LoadFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 20);
    return font;
}

void bind_wide_frame() { Paint_NewImage(frame().data(), kWidth, kHeight, 90, 0, 16); }
#endif

#if LCDKIT_HAVE_SDL2
// SDL loads the file into a surface of its own format, then converts it to
// RGB565; the cells are copied out with their bytes exchanged.
bool sdl_load(const std::string &path)
{
    SDL_Surface *loaded = SDL_LoadBMP(path.c_str());
    if (loaded == nullptr) {
        return false;
    }
    SDL_Surface *converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB565, 0);
    SDL_FreeSurface(loaded);
    if (converted == nullptr) {
        return false;
    }
    uint16_t *cells = frame().data();
    for (int y = 0; y < converted->h; ++y) {
        const auto *row = reinterpret_cast<const uint16_t *>(
            static_cast<const uint8_t *>(converted->pixels) + y * converted->pitch);
        for (int x = 0; x < converted->w; ++x) {
            cells[y * kWidth + x] = static_cast<uint16_t>(row[x] << 8 | row[x] >> 8);
        }
    }
    SDL_FreeSurface(converted);
    return true;
}
#endif

#if LCDKIT_HAVE_PIXMAN
pixman_image_t *frame_image()
{
    static pixman_image_t *image = pixman_image_create_bits(
        PIXMAN_r5g6b5, kWidth, kHeight, reinterpret_cast<uint32_t *>(frame().data()), kWidth * 2);
    return image;
}

// pixman wants its pixels 4-byte aligned; the icon's bytes may not be. Its
// words are exchanged here, once, so that pixman's copy leaves Paint's cells.
pixman_image_t *icon_image()
{
    static std::vector<uint32_t> pixels = [] {
        std::vector<uint16_t> words(150 * 150);
        for (size_t i = 0; i < words.size(); ++i) {
            words[i] = static_cast<uint16_t>(gImage_up[2 * i] << 8 | gImage_up[2 * i + 1]);
        }
        std::vector<uint32_t> p(150 * 150 / 2);
        memcpy(p.data(), words.data(), 150 * 150 * 2);
        return p;
    }();
    static pixman_image_t *image =
        pixman_image_create_bits(PIXMAN_r5g6b5, 150, 150, pixels.data(), 150 * 2);
    return image;
}
#endif

#if LCDKIT_HAVE_CAIRO
// A cairo context on the same buffer, 5-6-5, antialiasing off.
cairo_t *frame_context()
{
    static cairo_t *cr = [] {
        cairo_surface_t *surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char *>(frame().data()), CAIRO_FORMAT_RGB16_565, kWidth,
            kHeight, kWidth * 2);
        cairo_t *context = cairo_create(surface);
        cairo_set_antialias(context, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(context, 1, 0, 0);
        cairo_set_line_width(context, 1);
        return context;
    }();
    return cr;
}
#endif

// ---------------------------------------------------------------------------
// The table

struct Side {
    std::string name;
    std::function<bool()> run;  // false: the work failed, the row is dropped
};

struct Row {
    std::string operation;
    Side ours;
    Side peer;
    double items = 0;  // per run, for the rate column
    const char *item_unit = nullptr;
    std::vector<double> ours_seconds;
    std::vector<double> peer_seconds;
    bool failed = false;
    bool same_cells = false;  // both leave the same buffer behind
    double aim = 0;           // the highest ratio aimed at; 0: none
};

std::vector<Row> rows()
{
    std::vector<Row> r;
    const auto add = [&r](std::string op, Side ours, Side peer, double items = 0,
                          const char *unit = nullptr, double aim = 0) {
        Row row{std::move(op), std::move(ours), std::move(peer), items, unit, {}, {}};
        row.aim = aim;
        r.push_back(std::move(row));
    };
    const Side clear{"Paint_Clear", [] {
                         bind_frame();
                         Paint_Clear(kRed);
                         return true;
                     }};
#if LCDKIT_HAVE_PIXMAN
    add("clear 320x480", clear,
        {"pixman_fill",
         [] {
             return pixman_fill(reinterpret_cast<uint32_t *>(frame().data()), kWidth * 2 / 4, 16, 0,
                                0, kWidth, kHeight, kRedCell) != 0;
         }},
        0, nullptr, 1.05);
#endif
    add("clear 320x480", clear, {"std::fill_n", [] {
                                     std::fill_n(frame().data(), kCells, kRedCell);
                                     return true;
                                 }});
    add("clear 320x480", clear, {"memset", [] {
                                     memset(frame().data(), 0xF8, kCells * 2);
                                     return true;
                                 }});
#if LCDKIT_HAVE_PIXMAN
    add("filled rectangle 200x200",
        {"Paint_DrawRectangle",
         [] {
             bind_frame();
             Paint_DrawRectangle(61, 141, 260, 340, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL);
             return true;
         }},
        // The same pixels: a size-1 dot covers its left neighbour and the
        // pixel above, and the last row is left out.
        {"pixman_fill",
         [] {
             return pixman_fill(reinterpret_cast<uint32_t *>(frame().data()), kWidth * 2 / 4, 16,
                                60, 140, 200, 200, kRedCell) != 0;
         }},
        0, nullptr, 1.5);
#endif
#if LCDKIT_HAVE_CAIRO
    add("64 1-pixel lines, all octants",
        {"Paint_DrawLine",
         [] {
             bind_frame();
             for (const Segment &s : star()) {
                 Paint_DrawLine(s.x0, s.y0, s.x1, s.y1, kRed, DOT_PIXEL_1X1, LINE_STYLE_SOLID);
             }
             return true;
         }},
        {"cairo_stroke",
         [] {
             cairo_t *cr = frame_context();
             for (const Segment &s : star()) {
                 cairo_move_to(cr, s.x0 + 0.5, s.y0 + 0.5);
                 cairo_line_to(cr, s.x1 + 0.5, s.y1 + 0.5);
                 cairo_stroke(cr);
             }
             return true;
         }},
        0, nullptr, 0.5);
    add("filled circle r 100",
        {"Paint_DrawCircle",
         [] {
             bind_frame();
             Paint_DrawCircle(160, 240, 100, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL);
             return true;
         }},
        {"cairo_fill",
         [] {
             cairo_t *cr = frame_context();
             cairo_arc(cr, 160.5, 240.5, 100, 0, 2 * std::numbers::pi);
             cairo_fill(cr);
             return true;
         }},
        0, nullptr, 0.5);
#endif
#if LCDKIT_HAVE_PIXMAN
    add("150x150 icon",
        {"Paint_DrawImage",
         [] {
             bind_frame();
             Paint_DrawImage(gImage_up, 85, 165, 150, 150);
             return true;
         }},
        {"pixman_image_composite32 SRC",
         [] {
             pixman_image_composite32(PIXMAN_OP_SRC, icon_image(), nullptr, frame_image(), 0, 0, 0,
                                      0, 85, 165, 150, 150);
             return true;
         }},
        0, nullptr, 2.0);
#endif
    for (sFONT *font : {&Font16, &Font24}) {
        const std::string size = font == &Font16 ? "Font16" : "Font24";
        for (const bool opaque : {true, false}) {
            const uint16_t paper = opaque ? 0x0000 : 0xFFFF;
            add("text " + size + (opaque ? " opaque" : " transparent"),
                {"Paint_DrawString_EN",
                 [font, paper] {
                     bind_frame();
                     Paint_DrawString_EN(0, 0, text().c_str(), font, paper, kRed);
                     return true;
                 }},
                {"plain glyph blit",
                 [font, paper, opaque] {
                     blit_string(text(), *font, kRed, paper, opaque);
                     return true;
                 }},
                static_cast<double>(text().size()), "glyphs", font == &Font24 && opaque ? 0.6 : 0);
        }
        add("text " + size + " opaque",
            {"Paint_DrawString_EN",
             [font] {
                 bind_frame();
                 Paint_DrawString_EN(0, 0, text().c_str(), font, 0x0000, kRed);
                 return true;
             }},
            {"glyph atlas copy",
             [font] {
                 copy_atlas_string(text(), *font, kRed, 0x0000);
                 return true;
             }},
            static_cast<double>(text().size()), "glyphs", 1.5);
    }
#if LCDKIT_HAVE_TEXT
    const Side font24{"Paint_DrawString_EN Font24", [] {
                          bind_wide_frame();
                          Paint_DrawString_EN(0, 0, kTtfLine, &Font24, 0x0000, kRed);
                          return true;
                      }};
    add("TTF 20 px, 40 chars, cached",
        {"Paint_DrawText opaque",
         [] {
             bind_wide_frame();
             return Paint_DrawText(0, 0, kTtfLine, sans20(), kRed, 0x0000) > 0;
         }},
        font24, 40, "glyphs", 1.5);
    add("TTF 20 px, 40 chars, uncached",
        {"Paint_DrawText opaque",
         [] {
             bind_wide_frame();
             Paint_FontCacheBytes(0);  // every glyph rendered by FreeType again
             const bool drawn = Paint_DrawText(0, 0, kTtfLine, sans20(), kRed, 0x0000) > 0;
             Paint_FontCacheBytes(size_t{1} << 20);
             return drawn;
         }},
        font24, 40, "glyphs");
#endif
#if LCDKIT_HAVE_IMAGES
    {
        const std::string png = write_compressed("png");
        const std::string jpeg = write_compressed("jpg");
        add("PNG 320x480 RGB",
            {"GUI_ReadPng",
             [png] {
                 bind_frame();
                 return GUI_ReadPng(png.c_str(), 0, 0) == GUI_BMP_OK;
             }},
            {"stb_image + 5-6-5", [png] { return stb_load(png); }}, 0, nullptr, 1.0);
        add("JPEG 320x480 q90",
            {"GUI_ReadJpeg",
             [jpeg] {
                 bind_frame();
                 return GUI_ReadJpeg(jpeg.c_str(), 0, 0) == GUI_BMP_OK;
             }},
            {"stb_image + 5-6-5", [jpeg] { return stb_load(jpeg); }}, 0, nullptr, 0.6);
    }
#endif
    for (const int bits : {24, 8}) {
        const std::string path = write_picture(bits);
        const std::string op = "BMP 320x480 " + std::to_string(bits) + "-bit";
        const Side ours{"GUI_ReadBmp", [path] { return read_bmp(path); }};
        add(op, ours, {"stb_image + 5-6-5", [path] { return stb_load(path); }}, 0, nullptr, 0.6);
#if LCDKIT_HAVE_SDL2
        add(op, ours, {"SDL_LoadBMP + convert", [path] { return sdl_load(path); }});
#endif
    }
    return r;
}

using Clock = std::chrono::steady_clock;

// Seconds per run of `side`, over `count` runs.
double sample(const Side &side, long count, bool &ok)
{
    const auto start = Clock::now();
    for (long i = 0; i < count; ++i) {
        ok = side.run() && ok;
        keep(frame().data());
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / count;
}

// Enough runs for one sample to last kSampleSeconds.
long runs_per_sample(const Side &side, bool &ok)
{
    const double once = sample(side, 1, ok);
    return std::max(1L, static_cast<long>(kSampleSeconds / std::max(once, 1e-9)));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string microseconds(double seconds)
{
    char text[32];
    snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
}

// Whether both sides turn the same starting buffer into the same cells.
bool same_cells(const Row &row, bool &ok)
{
    std::vector<uint16_t> &cells = frame();
    std::fill(cells.begin(), cells.end(), uint16_t{0x5555});
    ok = row.ours.run() && ok;
    const std::vector<uint16_t> ours = cells;
    std::fill(cells.begin(), cells.end(), uint16_t{0x5555});
    ok = row.peer.run() && ok;
    return cells == ours;
}

void measure(std::vector<Row> &table)
{
    const QuietStdout quiet;
    for (Row &row : table) {
        bool ok = true;
        row.same_cells = same_cells(row, ok);
        const long ours_runs = runs_per_sample(row.ours, ok);
        const long peer_runs = runs_per_sample(row.peer, ok);
        // Ours first in even repetitions, the peer first in odd ones.
        for (int rep = 0; rep < kRepetitions; ++rep) {
            if (rep % 2 == 0) {
                row.ours_seconds.push_back(sample(row.ours, ours_runs, ok));
                row.peer_seconds.push_back(sample(row.peer, peer_runs, ok));
            } else {
                row.peer_seconds.push_back(sample(row.peer, peer_runs, ok));
                row.ours_seconds.push_back(sample(row.ours, ours_runs, ok));
            }
        }
        row.failed = !ok;
    }
}

void print_header()
{
    printf("%-15s %-32s %-20s %11s  %-29s %11s %7s  %-10s %-15s %s\n", "build", "operation", "ours",
           "time", "peer", "time", "ratio", "same cells", "aim", "ours per second");
}

void print(const std::vector<Row> &table, const char *build)
{
    for (const Row &row : table) {
        if (row.failed) {
            printf("%-15s %-32s failed: %s or %s reported an error\n", build, row.operation.c_str(),
                   row.ours.name.c_str(), row.peer.name.c_str());
            continue;
        }
        const double ours = median(row.ours_seconds);
        const double peer = median(row.peer_seconds);
        std::string rate;
        if (row.item_unit != nullptr) {
            char text[48];
            snprintf(text, sizeof text, "%.2f M %s", row.items / ours / 1e6, row.item_unit);
            rate = text;
        }
        std::string aim;
        // The aims hold in every build type.
        if (row.aim > 0) {
            char text[32];
            snprintf(text, sizeof text, "<= %.2fx %s", row.aim,
                     ours / peer <= row.aim ? "met" : "MISSED");
            aim = text;
        }
        printf("%-15s %-32s %-20s %11s  %-29s %11s %6.2fx  %-10s %-15s %s\n", build,
               row.operation.c_str(), row.ours.name.c_str(), microseconds(ours).c_str(),
               row.peer.name.c_str(), microseconds(peer).c_str(), ours / peer,
               row.same_cells ? "yes" : "no", aim.c_str(), rate.c_str());
    }
}

#if LCDKIT_HAVE_TEXT
// Pillow's ImageDraw.text of the same line into an RGB image, which renders
// every glyph each time: timed by Debian's Python in a child, so this row's
// repetitions are not interleaved with ours.
double pillow_text_seconds()
{
    const std::string command =
        std::string(
            "/usr/bin/python3 -c '\n"
            "import statistics, time\n"
            "from PIL import Image, ImageDraw, ImageFont\n"
            "font = ImageFont.truetype(\"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\", 20)\n"
            "draw = ImageDraw.Draw(Image.new(\"RGB\", (480, 320)))\n"
            "times = []\n"
            "for _ in range(15):\n"
            "    start = time.perf_counter()\n"
            "    for _ in range(100):\n"
            "        draw.text((0, 0), \"") +
        kTtfLine +
        "\", font=font, fill=(255, 0, 0))\n"
        "    times.append((time.perf_counter() - start) / 100)\n"
        "print(statistics.median(times))\n' 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    double seconds = 0;
    if (pipe == nullptr || fscanf(pipe, "%lf", &seconds) != 1) {
        seconds = 0;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return seconds;
}

void print_pillow_text(const std::vector<Row> &table, const char *build)
{
    const auto row = std::find_if(table.begin(), table.end(), [](const Row &r) {
        return r.operation == "TTF 20 px, 40 chars, uncached" && !r.failed;
    });
    const double pillow = pillow_text_seconds();
    if (row == table.end() || pillow <= 0) {
        printf("%-15s skipped, Pillow (python3-pil) did not run: the Pillow text row\n", build);
        return;
    }
    const double ours = median(row->ours_seconds);
    std::string aim;
    if (strcmp(build, "RelWithDebInfo") == 0) {
        aim = std::string("<= 0.50x ") + (ours / pillow <= 0.5 ? "met" : "MISSED");
    }
    printf("%-15s %-32s %-20s %11s  %-29s %11s %6.2fx  %-10s %-15s\n", build,
           row->operation.c_str(), row->ours.name.c_str(), microseconds(ours).c_str(),
           "Pillow ImageDraw.text", microseconds(pillow).c_str(), ours / pillow, "no", aim.c_str());
}
#endif

void print_skipped(const char *build)
{
    const struct {
        bool found;
        const char *what;
    } peers[] = {
        {LCDKIT_HAVE_PIXMAN != 0, "pixman (libpixman-1-dev): clear, rectangle and icon rows"},
        {LCDKIT_HAVE_CAIRO != 0, "cairo (libcairo2-dev): line and circle rows"},
        {LCDKIT_HAVE_SDL2 != 0, "SDL2 (libsdl2-dev): SDL_LoadBMP rows"},
        {LCDKIT_HAVE_TEXT != 0, "lcdkit_text (tools/install-deps.sh text): TTF rows"},
        {LCDKIT_HAVE_IMAGES != 0,
         "lcdkit_images (tools/install-deps.sh images): PNG and JPEG rows"},
    };
    for (const auto &peer : peers) {
        if (!peer.found) {
            printf("%-15s skipped, not found at build time: %s\n", build, peer.what);
        }
    }
}

}  // namespace

// --header prints the column names first; the build type names each row.
int main(int argc, char **argv)
{
    const char *build = LCDKIT_BUILD_TYPE;
    if (argc > 1 && strcmp(argv[1], "--header") == 0) {
        print_header();
    }
    std::vector<Row> table = rows();
    measure(table);
    print(table, build);
#if LCDKIT_HAVE_TEXT
    print_pillow_text(table, build);
#endif
    print_skipped(build);
    for (const std::string &path : written_files()) {
        remove(path.c_str());
    }
    return 0;
}
