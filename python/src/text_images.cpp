/*
 * Draws text from font files and PNG or JPEG pictures on a canvas, and turns what the C library
 * prints on failure into exceptions. The library's drawing calls run inside the caller's draw
 * function; for pictures run_captured encloses that too, so the printed lines are at hand when the
 * result code is checked. Text and pictures depend on separate build macros, and an entry point
 * built without its macro raises an error naming the packages to install.
 */
#include "text_images.h"

#include <map>
#include <utility>

#include "capture.h"
#include "errors.h"

#ifdef LCDKIT_PY_TEXT
#include "GUI_Text.h"
#endif
#ifdef LCDKIT_PY_IMAGES
#include "GUI_Images.h"
#endif

namespace lcdkit_py {

namespace {

#if defined(LCDKIT_PY_TEXT) || defined(LCDKIT_PY_IMAGES)
// The library's lines, for an exception's message.
std::string lines_of(const std::string &printed)
{
    std::string message;
    for (const char c : printed) {
        // Carriage returns go, inner line breaks stay, and the loop below trims the end: "a\r\nb
        // \r\n" becomes "a\nb".
        if (c != '\r')
            message += c;
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message;
}
#endif

#if !defined(LCDKIT_PY_TEXT) || !defined(LCDKIT_PY_IMAGES)
// Being noreturn, it lets text_ttf end in this call without returning an int.
[[noreturn]] void missing(const char *what, const char *group)
{
    raise("LcdkitError", std::string("lcdkit was built without ") + what +
                             ": install them (tools/install-deps.sh " + group +
                             "), then configure and build again");
}
#endif

#ifdef LCDKIT_PY_IMAGES
void read_picture(const DrawOn &draw, const std::string &path, int x, int y,
                  uint8_t (*reader)(const char *, uint16_t, uint16_t))
{
    // Set through the reference capture, because the callable that draw takes returns nothing.
    uint8_t result = GUI_BMP_OK;
    const std::string printed = run_captured([&] {
        draw([&] {
            result = reader(path.c_str(), static_cast<uint16_t>(x), static_cast<uint16_t>(y));
        });
    });
    if (result != GUI_BMP_OK)
        raise("PictureError", lines_of(printed));
}
#endif

}  // namespace

int text_ttf(const DrawOn &draw, int x, int y, const std::string &text,
             const std::string &font_path, int size, uint16_t colour,
             std::optional<uint16_t> background)
{
#ifdef LCDKIT_PY_TEXT
    // Keeps the uint16_t cast below exact: 65536 would turn into 0.
    if (size < 1 || size > 0xFFFF)
        throw pybind11::value_error("font size " + std::to_string(size) +
                                    ": use 1 to 65535 pixels");
    // Loaded once for the life of the process, as a C program keeps its fonts.
    static std::map<std::pair<std::string, int>, PAINT_FONT_FILE *> fonts;
    // Inserts a null pointer on first use. The reference refers to the map's own entry, so the
    // load below fills the cache directly.
    PAINT_FONT_FILE *&font = fonts[{font_path, size}];
    if (!font) {
        const std::string printed = run_captured(
            [&] { font = Paint_LoadFont(font_path.c_str(), static_cast<uint16_t>(size)); });
        if (!font) {
            // Without this the null entry would stay behind for a font that was not loaded. The
            // reference font is invalid from here on.
            fonts.erase({font_path, size});
            raise("FontError", lines_of(printed));
        }
    }
    // The font is ready before draw is entered, so a failed load raises without starting a drawing
    // call.
    int advance = 0;
    draw([&] {
        advance = Paint_DrawText(static_cast<uint16_t>(x), static_cast<uint16_t>(y), text.c_str(),
                                 font, colour, background ? *background : PAINT_BLEND);
    });
    return advance;
#else
    (void)draw, (void)x, (void)y, (void)text, (void)font_path, (void)size, (void)colour,
        (void)background;
    missing("FreeType and HarfBuzz", "text");
#endif
}

void read_png(const DrawOn &draw, const std::string &path, int x, int y)
{
#ifdef LCDKIT_PY_IMAGES
    read_picture(draw, path, x, y, GUI_ReadPng);
#else
    (void)draw, (void)path, (void)x, (void)y;
    missing("libpng and libjpeg-turbo", "images");
#endif
}

void read_jpeg(const DrawOn &draw, const std::string &path, int x, int y)
{
#ifdef LCDKIT_PY_IMAGES
    read_picture(draw, path, x, y, GUI_ReadJpeg);
#else
    (void)draw, (void)path, (void)x, (void)y;
    missing("libpng and libjpeg-turbo", "images");
#endif
}

}  // namespace lcdkit_py
