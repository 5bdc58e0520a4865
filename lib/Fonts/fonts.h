/*
 * Font records: fixed-width ASCII fonts (sFONT over one flat glyph table)
 * and two-byte sample fonts (cFONT over a table of CH_CN entries).
 *
 * Glyph rows run top to bottom, each Width / 8 bytes (one more when Width is
 * not a multiple of 8), most significant bit leftmost, 1 = ink. Slot k of an
 * sFONT table holds the character 0x20 + k.
 */
#ifndef LCDKIT_FONTS_H
#define LCDKIT_FONTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _tFont {
    const uint8_t *table;
    uint16_t Width;  /* cell width in pixels, also the advance */
    uint16_t Height; /* cell height in pixels */
} sFONT;

/* One entry of a two-byte font: a GB2312 code in EUC-CN form (two bytes of
 * 0xA1..0xFE) or an ASCII code followed by 0, and its glyph. */
typedef struct {
    unsigned char index[2];
    const char matrix[164]; /* room for 32 x 41 pixels; unused bytes are 0 */
} CH_CN;

typedef struct {
    const CH_CN *table;
    uint16_t size;        /* number of entries */
    uint16_t ASCII_Width; /* advance after a one-byte character */
    uint16_t Width;       /* glyph box width, advance after a two-byte one */
    uint16_t Height;      /* glyph box height */
} cFONT;

extern sFONT Font50;
extern sFONT Font48;
extern sFONT Font24;
extern sFONT Font20;
extern sFONT Font16;
extern sFONT Font12;
extern sFONT Font8;

extern cFONT Font12CN;
extern cFONT Font24CN;

#ifdef __cplusplus
}
#endif

#endif
