// The drawing calls as their rules describe them, every pixel through the
// one pixel write with its range tests, rotation, mirroring and messages:
// the reference that the library's fast paths are compared with. They draw
// into the image bound in Paint, as the library does.
#ifndef LCDKIT_TESTS_PAINT_REFERENCE_H
#define LCDKIT_TESTS_PAINT_REFERENCE_H

#include <cstdint>

#include "GUI_Paint.h"

namespace reference {

void SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color);
void ClearWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color);
void DrawImage(const unsigned char *image, uint16_t xStart, uint16_t yStart, uint16_t W_Image,
               uint16_t H_Image);
void DrawPoint(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color, DOT_PIXEL Dot_Pixel,
               DOT_STYLE Dot_Style);
void DrawLine(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
              DOT_PIXEL Line_width, LINE_STYLE Line_Style);
void DrawRectangle(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                   DOT_PIXEL Line_width, DRAW_FILL Draw_Fill);
void DrawCircle(uint16_t X_Center, uint16_t Y_Center, uint16_t Radius, uint16_t Color,
                DOT_PIXEL Line_width, DRAW_FILL Draw_Fill);
// Codes without a glyph slot draw nothing, as the library chose.
void DrawChar(uint16_t Xpoint, uint16_t Ypoint, char Acsii_Char, sFONT *Font, uint16_t ink,
              uint16_t paper);
void DrawString_EN(uint16_t Xstart, uint16_t Ystart, const char *pString, sFONT *Font,
                   uint16_t paper, uint16_t ink);
// An uncompressed BMP file with a 40-byte header of 1, 4, 8, 16 (5-5-5),
// 24 or 32 bits, bottom-up or top-down, read a pixel at a time; a file cut
// short stops at the first row it cuts, with the loader's report on standard
// output.
void ReadBmp(const char *path);

}  // namespace reference

#endif
