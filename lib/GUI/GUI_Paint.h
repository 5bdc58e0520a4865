/*
 * Paint: drawing into a caller-owned image buffer of 16-bit cells.
 *
 * Colour depth: one cell per pixel holding the RGB565 word with its bytes
 * exchanged, so the buffer's bytes run high byte first (the panel's order).
 * Depth 1: eight pixels in the low byte of a cell, leftmost in bit 7; a row
 * still spans WidthByte cells, so the buffer has the same size at both depths.
 *
 * Every pixel is written as Paint_SetPixel writes it, with rotation,
 * mirroring, clipping and its messages; a call none of whose pixels would be
 * reported stores straight into the cells, with the same result. Coordinates
 * are uint16_t and wrap modulo 65536: a position left of or above the image
 * arrives as a large number and is dropped.
 */
#ifndef LCDKIT_GUI_PAINT_H
#define LCDKIT_GUI_PAINT_H

#include <stdint.h>

#include "fonts.h"

#ifdef __cplusplus
extern "C" {
#endif

/* C++ gets a fixed uint32_t underlying type, so every value a caller passes
 * is a valid value of the enumeration; C sees the same enumerators. */
#ifdef __cplusplus
#define PAINT_ENUM(name) enum name : uint32_t
#define PAINT_ENUM_NAME(name)
#else
#define PAINT_ENUM(name) typedef enum name
#define PAINT_ENUM_NAME(name) name
#endif

typedef struct {
    uint16_t *Image;       /* the caller's buffer; never allocated or freed here */
    uint16_t Width;        /* logical width, after rotation */
    uint16_t Height;       /* logical height, after rotation */
    uint16_t WidthMemory;  /* buffer width in pixels */
    uint16_t HeightMemory; /* buffer height in pixels */
    uint16_t Color;        /* colour given at creation; read by nothing */
    uint16_t Rotate;       /* 0, 90, 180 or 270 degrees */
    uint16_t Mirror;       /* a MIRROR_ value */
    uint16_t WidthByte;    /* row stride in cells */
    uint16_t HeightByte;   /* number of rows */
    uint16_t Depth;        /* 1: one bit per pixel; else one word per pixel */
    uint8_t Mode;          /* reserved */
} PAINT;

extern PAINT Paint;

enum {
    MIRROR_NONE = 0x00,
    MIRROR_HORIZONTAL = 0x01,
    MIRROR_VERTICAL = 0x02,
    MIRROR_ORIGIN = 0x03,
};

/* Dot size n, also the width of lines and outlines; a size outside 1..8
 * draws nothing. */
PAINT_ENUM(DOT_PIXEL){
    DOT_PIXEL_1X1 = 1, DOT_PIXEL_2X2, DOT_PIXEL_3X3, DOT_PIXEL_4X4,
    DOT_PIXEL_5X5,     DOT_PIXEL_6X6, DOT_PIXEL_7X7, DOT_PIXEL_8X8,
} PAINT_ENUM_NAME(DOT_PIXEL);

PAINT_ENUM(DOT_STYLE){
    DOT_FILL_AROUND = 1,
    DOT_FILL_RIGHTUP,
} PAINT_ENUM_NAME(DOT_STYLE);

PAINT_ENUM(LINE_STYLE){
    LINE_STYLE_SOLID = 0,
    LINE_STYLE_DOTTED,
} PAINT_ENUM_NAME(LINE_STYLE);

PAINT_ENUM(DRAW_FILL){
    DRAW_FILL_EMPTY = 0,
    DRAW_FILL_FULL,
} PAINT_ENUM_NAME(DRAW_FILL);

#undef PAINT_ENUM
#undef PAINT_ENUM_NAME

typedef struct {
    uint16_t Year;
    uint8_t Month;
    uint8_t Day;
    uint8_t Hour;
    uint8_t Min;
    uint8_t Sec;
} PAINT_TIME;

/* Drawing target and pixels */
void Paint_NewImage(uint16_t *image, uint16_t Width, uint16_t Height, uint16_t Rotate,
                    uint16_t Color, uint16_t Depth);
void Paint_SelectImage(uint16_t *image);
void Paint_SetRotate(uint16_t Rotate);
void Paint_SetMirroring(uint8_t mirror);
void Paint_SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color);
void Paint_Clear(uint16_t Color);
void Paint_ClearWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend,
                        uint16_t Color);
void Paint_DrawImage(const unsigned char *image, uint16_t xStart, uint16_t yStart, uint16_t W_Image,
                     uint16_t H_Image);
void Paint_DrawBitMap(const unsigned char *image_buffer);

/* Geometric primitives */
void Paint_DrawPoint(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color, DOT_PIXEL Dot_Pixel,
                     DOT_STYLE Dot_Style);
void Paint_DrawLine(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                    DOT_PIXEL Line_width, LINE_STYLE Line_Style);
void Paint_DrawRectangle(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend,
                         uint16_t Color, DOT_PIXEL Line_width, DRAW_FILL Draw_Fill);
void Paint_DrawCircle(uint16_t X_Center, uint16_t Y_Center, uint16_t Radius, uint16_t Color,
                      DOT_PIXEL Line_width, DRAW_FILL Draw_Fill);

/* Text and numbers. A paper colour of 0xFFFF is transparent. Paint_DrawChar
 * takes ink first; every other function takes paper first, ink second. */
void Paint_DrawChar(uint16_t Xpoint, uint16_t Ypoint, const char Acsii_Char, sFONT *Font,
                    uint16_t Color_Foreground, uint16_t Color_Background);
void Paint_DrawString_EN(uint16_t Xstart, uint16_t Ystart, const char *pString, sFONT *Font,
                         uint16_t Color_Foreground, uint16_t Color_Background);
void Paint_DrawString_CN(uint16_t Xstart, uint16_t Ystart, const char *pString, cFONT *font,
                         uint16_t Color_Background, uint16_t Color_Foreground);
void Paint_DrawNum(uint16_t Xpoint, uint16_t Ypoint, int32_t Nummber, sFONT *Font,
                   uint16_t Color_Foreground, uint16_t Color_Background);
void Paint_DrawFloatNum(uint16_t Xpoint, uint16_t Ypoint, double Nummber, uint8_t Decimal_Point,
                        sFONT *Font, uint16_t Color_Foreground, uint16_t Color_Background);
void Paint_DrawTime(uint16_t Xstart, uint16_t Ystart, PAINT_TIME *pTime, sFONT *Font,
                    uint16_t Color_Foreground, uint16_t Color_Background);

#ifdef __cplusplus
}
#endif

#endif
