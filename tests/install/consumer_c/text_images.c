/* Draws UTF-8 text in a font file and reads a PNG and a JPEG file that are
 * not there, through lcdkit-text and lcdkit-images. argv[1]: a TrueType
 * font. */
#include "GUI_Images.h"
#include "GUI_Paint.h"
#include "GUI_Text.h"

#include <stdio.h>

int main(int argc, char **argv)
{
    static uint16_t cells[64 * 32];
    Paint_NewImage(cells, 64, 32, 0, 0, 16);
    Paint_Clear(0xFFFF);
    PAINT_FONT_FILE *font = argc > 1 ? Paint_LoadFont(argv[1], 16) : NULL;
    if (!font) {
        return 1;
    }
    PAINT_TEXT_BOX box;
    const int advance = Paint_DrawText(1, 1, "Grüße", font, 0x0000, PAINT_BLEND);
    Paint_MeasureText("Grüße", font, &box);
    unsigned inked = 0;
    for (unsigned i = 0; i < sizeof cells / sizeof cells[0]; ++i) {
        inked += cells[i] != 0xFFFF;
    }
    printf("text: advance as measured %d, inked %d\n", advance == box.width, inked > 20);
    Paint_FreeFont(font);
    printf("png %u\n", GUI_ReadPng("/nonexistent/a.png", 0, 0));
    printf("jpeg %u\n", GUI_ReadJpeg("/nonexistent/a.jpg", 0, 0));
    return 0;
}
