// Showcase: one 320 x 480 screen drawn with the Paint library, with
// everything it draws, then sent to the panel with st7796_flush. The BMP file
// and the rotated and mirrored copies of a small scene are drawn into small
// images of their own and flushed to their windows. The six 150 x 150 icons
// only fit beside the rest as 50 x 50 copies.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "module_start.h"
#include "GUI_BMP.h"
#include "GUI_Paint.h"
#include "fonts.h"
#include "image.h"
#include "showcase_layout.h"
#include "st7796.h"

namespace {

using showcase::Window;

constexpr uint16_t kWhite = 0xFFFF;  // also "transparent" as a text paper
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kNavy = 0x10AC;
constexpr uint16_t kGrey = 0x8410;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kGreen = 0x0600;
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kOrange = 0xFC60;
constexpr uint16_t kMagenta = 0xC018;
constexpr uint16_t kTeal = 0x0451;
constexpr uint16_t kCream = 0xFF7A;
constexpr uint16_t kTransparent = kWhite;

constexpr uint16_t kDepthColour = 16;  // any depth but 1: one RGB565 word per pixel

// A small caption in Font8, ink only.
void caption(uint16_t x, uint16_t y, const char *text)
{
    Paint_DrawString_EN(x, y, text, &Font8, kTransparent, kGrey);
}

void draw_title()
{
    Paint_DrawRectangle(0, 0, showcase::kScreenWidth, 22, kNavy, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    Paint_DrawString_EN(39, 3, "lcdkit Paint library", &Font16, kTransparent, kWhite);
}

void draw_dots()
{
    caption(4, 26, "dots 1-8: around, right-up");
    for (uint16_t size = 1; size <= 8; ++size) {
        const uint16_t x = static_cast<uint16_t>(12 + (size - 1) * 19);
        Paint_DrawPoint(x, 50, kBlue, static_cast<DOT_PIXEL>(size), DOT_FILL_AROUND);
        Paint_DrawPoint(x, 68, kRed, static_cast<DOT_PIXEL>(size), DOT_FILL_RIGHTUP);
    }
}

void draw_lines()
{
    caption(168, 26, "lines: solid, dotted");
    for (uint16_t width = 1; width <= 3; ++width) {
        const uint16_t y = static_cast<uint16_t>(36 + (width - 1) * 8);
        Paint_DrawLine(170, y, 314, y, kBlack, static_cast<DOT_PIXEL>(width), LINE_STYLE_SOLID);
    }
    Paint_DrawLine(170, 62, 314, 62, kBlack, DOT_PIXEL_1X1, LINE_STYLE_DOTTED);
    Paint_DrawLine(170, 70, 314, 70, kBlack, DOT_PIXEL_2X2, LINE_STYLE_DOTTED);
    Paint_DrawLine(170, 78, 240, 78, kTeal, DOT_PIXEL_1X1, LINE_STYLE_SOLID);
    Paint_DrawLine(244, 80, 314, 74, kTeal, DOT_PIXEL_1X1, LINE_STYLE_SOLID);
}

void draw_shapes()
{
    caption(4, 84, "rectangles and circles: outlined, filled");
    Paint_DrawRectangle(8, 98, 68, 142, kBlue, DOT_PIXEL_2X2, DRAW_FILL_EMPTY);
    Paint_DrawRectangle(84, 98, 144, 143, kOrange, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    Paint_DrawCircle(196, 120, 22, kGreen, DOT_PIXEL_2X2, DRAW_FILL_EMPTY);
    Paint_DrawCircle(272, 120, 22, kMagenta, DOT_PIXEL_1X1, DRAW_FILL_FULL);
}

void draw_fonts()
{
    struct Line {
        sFONT *font;
        uint16_t y;
        const char *text;
    };
    const Line lines[] = {
        {&Font8, 148, "Font8  ABCDEFGHIJ abcdefghij 0123456789 !?"},
        {&Font12, 158, "Font12 ABCDEFG abcdefg 012345"},
        {&Font16, 172, "Font16 ABCDE abcde 0123"},
        {&Font20, 190, "Font20 ABC abc 012"},
        {&Font24, 212, "Font24 AB ab 01"},
    };
    for (const Line &line : lines)
        Paint_DrawString_EN(4, line.y, line.text, line.font, kTransparent, kBlack);

    Paint_DrawString_EN(4, 238, "Ag", &Font48, kTransparent, kNavy);
    Paint_DrawString_EN(64, 238, "Ag", &Font50, kTransparent, kTeal);
    caption(8, 288, "Font48");
    caption(68, 288, "Font50");
}

void draw_numbers()
{
    caption(136, 240, "integer, fraction, time");
    Paint_DrawNum(136, 250, 1234567, &Font16, kTransparent, kBlue);
    Paint_DrawFloatNum(136, 268, 3.14159, 2, &Font16, kTransparent, kRed);
    PAINT_TIME time = {2024, 6, 1, 12, 34, 56};
    Paint_DrawTime(136, 286, &time, &Font16, kCream, kBlack);
}

void draw_chinese()
{
    // EUC-CN bytes: Raspberry Pi (树莓派) in Font24CN with its ASCII letters,
    // touch display (触摸显示屏) in Font12CN.
    Paint_DrawString_CN(4, 300, "\xCA\xF7\xDD\xAE\xC5\xC9Hello", &Font24CN, kTransparent, kRed);
    Paint_DrawString_CN(224, 310, "\xB4\xA5\xC3\xFE\xCF\xD4\xCA\xBE\xC6\xC1", &Font12CN, kCream,
                        kNavy);
    caption(224, 334, "Font12CN");
    caption(4, 342, "Font24CN");
}

// 3 x 3 blocks of a 150 x 150 icon averaged into a 50 x 50 copy, in the
// same little-endian word form that Paint_DrawImage takes.
constexpr int kIconSize = 150;
constexpr int kIconScale = 3;
constexpr int kSmallIcon = kIconSize / kIconScale;
using SmallIcon = std::array<unsigned char, 2 * kSmallIcon * kSmallIcon>;

SmallIcon shrink_icon(const unsigned char *icon)
{
    SmallIcon small{};
    for (int y = 0; y < kSmallIcon; ++y) {
        for (int x = 0; x < kSmallIcon; ++x) {
            unsigned red = 0, green = 0, blue = 0;
            for (int dy = 0; dy < kIconScale; ++dy) {
                for (int dx = 0; dx < kIconScale; ++dx) {
                    const int i = 2 * ((y * kIconScale + dy) * kIconSize + x * kIconScale + dx);
                    const unsigned word = icon[i] | icon[i + 1] << 8;
                    red += word >> 11;
                    green += word >> 5 & 0x3F;
                    blue += word & 0x1F;
                }
            }
            constexpr unsigned n = kIconScale * kIconScale;
            auto mean = [](unsigned sum) { return (sum + n / 2) / n; };  // rounded
            const unsigned word = mean(red) << 11 | mean(green) << 5 | mean(blue);
            const int o = 2 * (y * kSmallIcon + x);
            small[o] = static_cast<unsigned char>(word & 0xFF);
            small[o + 1] = static_cast<unsigned char>(word >> 8);
        }
    }
    return small;
}

void draw_icons()
{
    caption(120, 342, "icons, 50 x 50 copies");
    const unsigned char *icons[] = {gImage_up,    gImage_down,       gImage_left,
                                    gImage_right, gImage_long_press, gImage_double_click};
    uint16_t x = 2;
    for (const unsigned char *icon : icons) {
        const SmallIcon small = shrink_icon(icon);
        Paint_DrawImage(small.data(), x, 352, kSmallIcon, kSmallIcon);
        x = static_cast<uint16_t>(x + kSmallIcon + 3);
    }
}

void draw_window_captions()
{
    caption(showcase::kBmpWindow.x, 470, "BMP file");
    caption(showcase::kSceneWindow.x, 470, "as drawn");
    caption(showcase::kRotatedWindow.x, 470, "rotate 90");
    caption(showcase::kMirroredWindow.x, 470, "mirror");
}

void flush(const Window &w, uint16_t *image)
{
    st7796_flush(w.x, w.y, static_cast<uint16_t>(w.x + w.width - 1),
                 static_cast<uint16_t>(w.y + w.height - 1), image);
}

// Asymmetric on purpose, so that a turn and a mirror image are told apart.
void draw_scene()
{
    Paint_Clear(kCream);
    // A one-pixel dot lies left of and above its point: these corners frame
    // the 64 x 64 image exactly.
    Paint_DrawRectangle(1, 1, showcase::kSceneSize, showcase::kSceneSize - 1, kNavy, DOT_PIXEL_1X1,
                        DRAW_FILL_EMPTY);
    Paint_DrawString_EN(6, 5, "Ab", &Font20, kTransparent, kBlack);
    Paint_DrawLine(10, 44, 52, 44, kRed, DOT_PIXEL_2X2, LINE_STYLE_SOLID);
    Paint_DrawLine(52, 44, 42, 36, kRed, DOT_PIXEL_2X2, LINE_STYLE_SOLID);
    Paint_DrawLine(52, 44, 42, 52, kRed, DOT_PIXEL_2X2, LINE_STYLE_SOLID);
    Paint_DrawCircle(50, 14, 7, kTeal, DOT_PIXEL_1X1, DRAW_FILL_FULL);
}

void show_scenes()
{
    std::vector<uint16_t> scene(showcase::kSceneSize * showcase::kSceneSize);
    struct Variant {
        const Window &window;
        uint16_t rotate;
        uint8_t mirror;
    };
    const Variant variants[] = {
        {showcase::kSceneWindow, 0, MIRROR_NONE},
        {showcase::kRotatedWindow, 90, MIRROR_NONE},
        {showcase::kMirroredWindow, 0, MIRROR_HORIZONTAL},
    };
    for (const Variant &v : variants) {
        Paint_NewImage(scene.data(), showcase::kSceneSize, showcase::kSceneSize, 0, kCream,
                       kDepthColour);
        if (v.rotate != 0)
            Paint_SetRotate(v.rotate);
        if (v.mirror != MIRROR_NONE)
            Paint_SetMirroring(v.mirror);
        draw_scene();
        flush(v.window, scene.data());
    }
}

// The directory of this executable, or "" when it cannot be told.
std::string executable_dir()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    const std::string exe(path, static_cast<std::size_t>(n));
    const std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash + 1);
}

const char *bmp_problem(uint8_t result)
{
    switch (result) {
    case GUI_BMP_CANNOT_OPEN:
        return "cannot be opened";
    case GUI_BMP_REFUSED:
        return "is not a BMP file the loader reads";
    case GUI_BMP_TRUNCATED:
        return "ends before its last row";
    default:
        return "could not be read";
    }
}

// Reads the first of the candidate files that opens into a picture of the
// BMP window's size and flushes it there. False, after saying what went
// wrong and how to mend it, when none could be read; the window then shows
// "no BMP" rather than staying blank.
bool show_bmp(const std::vector<std::string> &candidates, const char *fix)
{
    std::vector<uint16_t> picture(showcase::kBmpWindow.width * showcase::kBmpWindow.height);
    Paint_NewImage(picture.data(), showcase::kBmpWindow.width, showcase::kBmpWindow.height, 0,
                   kWhite, kDepthColour);
    for (const std::string &path : candidates) {
        // A missing candidate is not worth the loader's message.
        if (candidates.size() > 1 && access(path.c_str(), F_OK) != 0)
            continue;
        Paint_Clear(kWhite);
        const uint8_t result = GUI_ReadBmp(path.c_str());
        if (result == GUI_BMP_OK) {
            flush(showcase::kBmpWindow, picture.data());
            return true;
        }
        std::fprintf(stderr, "showcase: %s %s\n", path.c_str(), bmp_problem(result));
    }
    std::string tried;
    for (const std::string &path : candidates)
        tried += (tried.empty() ? "" : ", ") + path;
    std::fprintf(stderr, "showcase: no picture read (tried %s); %s\n", tried.c_str(), fix);
    Paint_Clear(kWhite);
    // Framed like the scene.
    Paint_DrawRectangle(1, 1, showcase::kBmpWindow.width, showcase::kBmpWindow.height - 1, kRed,
                        DOT_PIXEL_1X1, DRAW_FILL_EMPTY);
    Paint_DrawString_EN(15, 24, "no BMP", &Font16, kTransparent, kRed);
    flush(showcase::kBmpWindow, picture.data());
    return false;
}

}  // namespace

// Without an argument the program shows showcase.bmp from beside the
// executable, else from the source tree it was built from; with one, the
// BMP file it names.
int main(int argc, char **argv)
{
    start_module();

    // 300 KB: static, not on the stack.
    static uint16_t screen[showcase::kScreenWidth * showcase::kScreenHeight];
    Paint_NewImage(screen, showcase::kScreenWidth, showcase::kScreenHeight, 0, kWhite,
                   kDepthColour);
    Paint_Clear(kWhite);
    draw_title();
    draw_dots();
    draw_lines();
    draw_shapes();
    draw_fonts();
    draw_numbers();
    draw_chinese();
    draw_icons();
    draw_window_captions();
    st7796_flush(0, 0, showcase::kScreenWidth - 1, showcase::kScreenHeight - 1, Paint.Image);

    show_scenes();
    const bool bmp_shown =
        argc > 1 ? show_bmp({argv[1]}, "give the path of a readable BMP file")
                 : show_bmp({executable_dir() + "showcase.bmp", LCDKIT_SHOWCASE_BMP},
                            "copy examples/showcase.bmp next to the program, or write it with: "
                            "python3 tools/bmpgen.py showcase.bmp");
    DEV_ModuleExit();
    return bmp_shown ? EXIT_SUCCESS : EXIT_FAILURE;
}
