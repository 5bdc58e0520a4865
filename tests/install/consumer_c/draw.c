/* Reads a BMP file and draws Font48 text into buffers, then brings up the
 * emulated module and clears it. argv[1]: where to write the BMP file. */
#include "DEV_Config.h"
#include "GUI_BMP.h"
#include "GUI_Paint.h"
#include "fonts.h"
#include "st7796.h"

#include <stdio.h>

/* A 2 x 2 BMP file of 24 bits per pixel, rows bottom first: blue, green;
 * red, white. Header fields (little-endian): file size, pixel offset,
 * header size, width, height, planes, bits per pixel, image size. */
// clang-format off
static const unsigned char kBmp[70] = {
    'B', 'M', [2] = 70, [10] = 54,
    [14] = 40, [18] = 2, [22] = 2, [26] = 1, [28] = 24, [34] = 16,
    [54] = 0xFF, 0x00, 0x00,  0x00, 0xFF, 0x00,  0, 0, /* blue, green, padding */
    [62] = 0x00, 0x00, 0xFF,  0xFF, 0xFF, 0xFF,  0, 0, /* red, white, padding */
};
// clang-format on

/* Paint keeps each pixel in the panel's byte order, high byte first. */
static unsigned colour(uint16_t cell) { return (unsigned)(cell << 8 | cell >> 8) & 0xFFFFu; }

static int read_bmp(const char *path)
{
    FILE *file = fopen(path, "wb");
    if (!file || fwrite(kBmp, 1, sizeof kBmp, file) != sizeof kBmp || fclose(file) != 0) {
        perror(path);
        return 1;
    }
    uint16_t image[2 * 2];
    Paint_NewImage(image, 2, 2, 0, 0x0000, 16);
    Paint_Clear(0x0000);
    const unsigned result = GUI_ReadBmp(path);
    printf("bmp %u: %04x %04x %04x %04x\n", result, colour(image[0]), colour(image[1]),
           colour(image[2]), colour(image[3]));
    return 0;
}

/* Writes "A" in Font48 and compares every pixel with the font's table. */
static void draw_font48(void)
{
    static uint16_t glyph[28 * 48];
    Paint_NewImage(glyph, Font48.Width, Font48.Height, 0, 0xFFFF, 16);
    Paint_Clear(0xFFFF);
    Paint_DrawString_EN(0, 0, "A", &Font48, 0xFFFF, 0x0000); /* transparent paper, black ink */
    const unsigned row_bytes = (Font48.Width + 7u) / 8u;
    const uint8_t *bits = Font48.table + ('A' - 0x20) * Font48.Height * row_bytes;
    unsigned ink = 0, wrong = 0;
    for (unsigned y = 0; y < Font48.Height; ++y) {
        for (unsigned x = 0; x < Font48.Width; ++x) {
            const int set = bits[y * row_bytes + x / 8] & (0x80 >> (x % 8));
            ink += set != 0;
            wrong += glyph[y * Font48.Width + x] != (set ? 0x0000 : 0xFFFF);
        }
    }
    printf("Font48 %ux%u 'A': %s\n", Font48.Width, Font48.Height,
           ink > 0 && wrong == 0 ? "as its table" : "wrong");
}

int main(int argc, char **argv)
{
    if (argc != 2 || read_bmp(argv[1]) != 0)
        return 2;
    draw_font48();

    if (DEV_ModuleInit() != 0)
        return 1;
    st7796_init();
    st7796_clear(0x0400);
    printf("cleared\n");
    return 0;
}
