// fontsheet: draws every glyph of the nine built-in fonts into one PNG, to
// look at after regenerating them.
//
// Usage: fontsheet OUT.png [SCALE [FONT...]]
//   SCALE: screen pixels per font pixel (default 2); FONT: records to draw
//   (default all), e.g. Font16 Font12CN.
//
// Each font gets its slots on cells of alternating grey, so that the fit to
// the cell shows, and a line of running text on white, so that legibility
// shows. Pixels are scaled up for viewing.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "font_tables.h"

namespace {

constexpr int kSheetWidth = 1200;
constexpr uint32_t kInk = 0x000000;
constexpr uint32_t kPaper = 0xFFFFFF;
constexpr uint32_t kCellA = 0xD8E4F0;
constexpr uint32_t kCellB = 0xF4E4C8;

// Grows downward as fonts are drawn; written cropped to the widest line.
struct Sheet {
    int width, height = 0;
    int used_width = 0;
    std::vector<uint32_t> px;
    explicit Sheet(int w) : width(w) {}
    void grow(int h)
    {
        if (h > height) {
            px.resize(static_cast<size_t>(width) * h, kPaper);
            height = h;
        }
    }
    void set(int x, int y, uint32_t c)
    {
        if (x < 0 || x >= width) {
            return;
        }
        grow(y + 1);
        used_width = std::max(used_width, x + 1);
        px[static_cast<size_t>(y) * width + x] = c;
    }
    void fill(int x, int y, int w, int h, uint32_t c)
    {
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                set(x + i, y + j, c);
            }
        }
    }
};

// Draws one glyph in table format with its paper, returns nothing.
void glyph(Sheet &s, int x, int y, const uint8_t *bits, int w, int h, uint32_t paper)
{
    const int per_row = (w + 7) / 8;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            const bool ink = bits[r * per_row + c / 8] & (0x80 >> (c % 8));
            s.set(x + c, y + r, ink ? kInk : paper);
        }
    }
}

int ascii_font(Sheet &s, int y, const sFONT &f, int slots, const char *sample)
{
    const int glyph_bytes = f.Height * ((f.Width + 7) / 8);
    const int per_line = 32;
    for (int k = 0; k < slots; ++k) {
        const int col = k % per_line;
        const int line = k / per_line;
        const uint32_t paper = (col + line) % 2 ? kCellA : kCellB;
        glyph(s, 8 + col * f.Width, y + line * f.Height, f.table + k * glyph_bytes, f.Width,
              f.Height, paper);
    }
    y += (slots + per_line - 1) / per_line * f.Height + 4;
    int x = 8;
    for (const char *p = sample; *p; ++p, x += f.Width) {
        glyph(s, x, y, f.table + (*p - 0x20) * glyph_bytes, f.Width, f.Height, kPaper);
    }
    return y + f.Height + 12;
}

int cn_font(Sheet &s, int y, const cFONT &f, const char *sample)
{
    for (int k = 0; k < f.size; ++k) {
        glyph(s, 8 + k * (f.Width + 2), y, reinterpret_cast<const uint8_t *>(f.table[k].matrix),
              f.Width, f.Height, k % 2 ? kCellA : kCellB);
    }
    y += f.Height + 4;
    // The text walk of the library: letters advance ASCII_Width, the rest
    // Width; the box is drawn transparent so the overlap shows as it would.
    int x = 8;
    for (const auto *p = reinterpret_cast<const unsigned char *>(sample); *p;) {
        const bool wide = *p >= 0x80;
        for (int k = 0; k < f.size; ++k) {
            const CH_CN &e = f.table[k];
            if (e.index[0] == p[0] && (!wide || e.index[1] == p[1])) {
                const auto *bits = reinterpret_cast<const uint8_t *>(e.matrix);
                const int per_row = (f.Width + 7) / 8;
                for (int r = 0; r < f.Height; ++r) {
                    for (int c = 0; c < f.Width; ++c) {
                        if (bits[r * per_row + c / 8] & (0x80 >> (c % 8))) {
                            s.set(x + c, y + r, kInk);
                        }
                    }
                }
                break;
            }
        }
        x += wide ? f.Width : f.ASCII_Width;
        p += wide ? 2 : 1;
    }
    return y + f.Height + 12;
}

bool write_png(const Sheet &s, int scale, const char *path)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path, "wb"), std::fclose);
    if (!file) {
        std::perror(path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    const int w = std::min(s.width, s.used_width + 8) * scale;
    const int h = s.height * scale;
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t c = s.px[static_cast<size_t>(y / scale) * s.width + x / scale];
            row[x * 3] = static_cast<png_byte>(c >> 16);
            row[x * 3 + 1] = static_cast<png_byte>(c >> 8);
            row[x * 3 + 2] = static_cast<png_byte>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png [SCALE [FONT...]]\n", argv[0]);
        return 2;
    }
    const int scale = argc > 2 ? std::atoi(argv[2]) : 2;
    if (scale < 1 || scale > 16) {
        std::fprintf(stderr, "fontsheet: SCALE must be 1 to 16\n");
        return 2;
    }
    auto wanted = [&](const char *name) {
        if (argc <= 3) {
            return true;
        }
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], name) == 0) {
                return true;
            }
        }
        return false;
    };
    const char *sample = "The quick brown fox jumps over the lazy dog. 0123456789 {[(<$%&@#>)]}";
    const char *sample_short = "Hello, World! 0O1lI| 3.14 12:34";
    const struct {
        const char *name;
        const sFONT &font;
        int slots;
        const char *sample;
    } ascii[] = {
        {"Font8", Font8, 95, sample},         {"Font12", Font12, 95, sample},
        {"Font16", Font16, 95, sample},       {"Font20", Font20, 95, sample},
        {"Font24", Font24, 95, sample_short}, {"Font48", Font48, 96, sample_short},
        {"Font50", Font50, 96, sample_short},
    };
    Sheet s(kSheetWidth);
    int y = 8;
    for (const auto &a : ascii) {
        if (wanted(a.name)) {
            y = ascii_font(s, y, a.font, a.slots, a.sample);
        }
    }
    // GB2312 in EUC-CN bytes: the sample characters with the letters.
    if (wanted("Font12CN")) {
        y = cn_font(s, y, Font12CN, "\xB4\xA5\xC3\xFE\xCF\xD4\xCA\xBE\xC6\xC1 Hello");
    }
    if (wanted("Font24CN")) {
        y = cn_font(s, y, Font24CN,
                    "\xCA\xF7\xDD\xAE\xC5\xC9\xB4\xA5\xC3\xFE\xCF\xD4\xCA\xBE\xC6\xC1 Hello "
                    "\xCF\xF1\xCB\xD8\xC9\xAB\xCD\xBC");
    }
    s.grow(y);
    return write_png(s, scale, argv[1]) ? 0 : 1;
}
