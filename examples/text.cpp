// Text and pictures: greetings in eight scripts in Debian's fonts (DejaVu
// Sans, with Lohit Devanagari and WenQuanYi Micro Hei as its fallbacks), a
// PNG with soft transparent edges over a gradient and a JPEG photo turned
// by its EXIF orientation, drawn into one 320 x 480 image and sent to the
// panel with st7796_flush. The two pictures are made by
// tools/example-pictures.py.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GUI_Images.h"
#include "GUI_Paint.h"
#include "GUI_Text.h"
#include "fonts.h"
#include "module_start.h"
#include "st7796.h"

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 480;
constexpr uint16_t kPaper = 0xFFFF;
constexpr uint16_t kInk = 0x18E3;
constexpr uint16_t kLabel = 0x8410;
constexpr uint16_t kTitle = 0x0010;

constexpr const char *kFontDir = "/usr/share/fonts/truetype/";

struct Greeting {
    const char *script;
    const char *text;
    bool right_to_left;  // set against the right margin
};

constexpr Greeting kGreetings[] = {
    {"Latin", "Grüß Gott! Ça va? Olé!", false},
    {"Greek", "Γειά σου, Κόσμε!", false},
    {"Cyrillic", "Здравствуй, мир!", false},
    {"Arabic", "مرحبا بالعالم", true},
    {"Hebrew", "שלום עולם", true},
    {"Devanagari", "नमस्ते दुनिया", false},
    {"Chinese", "你好，世界！", false},
    {"Japanese", "こんにちは、世界", false},
};

// A font of Debian's, or the end of the program with the package to install.
PAINT_FONT_FILE *font(const char *file, uint16_t size, const char *package)
{
    PAINT_FONT_FILE *f = Paint_LoadFont((std::string(kFontDir) + file).c_str(), size);
    if (!f) {
        std::fprintf(stderr, "text: install %s (tools/install-deps.sh text)\n", package);
        std::exit(EXIT_FAILURE);
    }
    return f;
}

// Beside the executable, else in the source tree.
std::string picture(const char *name)
{
    const std::string here = std::string(name);
    return access(here.c_str(), R_OK) == 0 ? here : std::string(LCDKIT_EXAMPLES_DIR) + "/" + name;
}

// A vertical gradient from deep blue to orange behind the pictures.
void gradient(uint16_t top, uint16_t bottom)
{
    for (uint16_t y = top; y < bottom; ++y) {
        const unsigned t = 255u * (y - top) / (bottom - top);
        const auto color =
            static_cast<uint16_t>((t >> 3) << 11 | ((40 + t / 3) >> 2) << 5 | ((160 - t / 2) >> 3));
        Paint_DrawLine(0, y, kWidth - 1, y, color, DOT_PIXEL_1X1, LINE_STYLE_SOLID);
    }
}

}  // namespace

int main()
{
    start_module();
    std::vector<uint16_t> screen(std::size_t{kWidth} * kHeight);
    Paint_NewImage(screen.data(), kWidth, kHeight, 0, kPaper, 16);
    Paint_Clear(kPaper);

    PAINT_FONT_FILE *title = font("dejavu/DejaVuSans-Bold.ttf", 22, "fonts-dejavu-core");
    PAINT_FONT_FILE *text = font("dejavu/DejaVuSans.ttf", 20, "fonts-dejavu-core");
    PAINT_FONT_FILE *devanagari =
        font("lohit-devanagari/Lohit-Devanagari.ttf", 20, "fonts-lohit-deva");
    PAINT_FONT_FILE *cjk = font("wqy/wqy-microhei.ttc", 20, "fonts-wqy-microhei");
    Paint_FontFallback(text, devanagari);
    Paint_FontFallback(text, cjk);

    Paint_DrawText(10, 6, "Hello in eight scripts", title, kTitle, PAINT_BLEND);
    uint16_t y = 42;
    for (const Greeting &g : kGreetings) {
        Paint_DrawString_EN(10, static_cast<uint16_t>(y + 9), g.script, &Font12, kPaper, kLabel);
        PAINT_TEXT_BOX box;
        Paint_MeasureText(g.text, text, &box);
        const auto x = static_cast<uint16_t>(g.right_to_left ? kWidth - 10 - box.width : 92);
        Paint_DrawText(x, y, g.text, text, kInk, PAINT_BLEND);
        y = static_cast<uint16_t>(y + box.height + 7);
    }

    const uint16_t band = static_cast<uint16_t>(y + 4);
    gradient(band, kHeight);
    GUI_ReadPng(picture("text_badge.png").c_str(), 14, static_cast<uint16_t>(band + 16));
    GUI_ReadJpeg(picture("text_photo.jpg").c_str(), 140, static_cast<uint16_t>(band + 16));
    Paint_DrawText(14, kHeight - 30, "A PNG with alpha, a JPEG", text, kPaper, PAINT_BLEND);

    Paint_FreeFont(cjk);
    Paint_FreeFont(devanagari);
    Paint_FreeFont(text);
    Paint_FreeFont(title);
    st7796_flush(0, 0, kWidth - 1, kHeight - 1, screen.data());
    DEV_ModuleExit();
    return 0;
}
