/*
 * BMP loader: draws an uncompressed BMP file of 1, 4, 8, 16, 24 or 32 bits
 * per pixel into the current Paint image, top-left pixel at (0, 0), every
 * pixel converted to RGB565 and written as Paint_SetPixel writes it (so
 * rotation, mirroring and clipping apply). The file is read once through a buffered
 * stream; nothing is allocated and nothing is kept between calls.
 *
 * The records are laid out as in the file: packed, little-endian. They are
 * decoded field by field from the file's bytes, never read through a
 * misaligned pointer.
 */
#ifndef LCDKIT_GUI_BMP_H
#define LCDKIT_GUI_BMP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

typedef struct {
    uint16_t bType; /* "BM" */
    uint32_t bSize; /* file size; not used */
    uint16_t bReserved1;
    uint16_t bReserved2;
    uint32_t bOffset; /* file offset of the first pixel row */
} BMPFILEHEADER;

typedef struct {
    uint32_t bInfoSize; /* header size: 40, or larger for the later versions */
    uint32_t bWidth;    /* pixels per row */
    uint32_t bHeight;   /* rows; negative as int32_t: stored top row first */
    uint16_t bPlanes;   /* not used */
    uint16_t bBitCount; /* 1, 4, 8, 16, 24 or 32 */
    uint32_t bCompression;
    uint32_t bmpImageSize;
    uint32_t bXPelsPerMeter;
    uint32_t bYPelsPerMeter;
    uint32_t bClrUsed; /* not used: the palette has 2^bBitCount entries */
    uint32_t bClrImportant;
} BMPINF;

/* One palette entry; in the file it is followed by an unused fourth byte. */
typedef struct {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
} RGBQUAD;

/* One direct-colour pixel as read: 2, 3 or 4 bytes of it are filled. */
typedef struct {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t a;
} ARGBQUAD;

#pragma pack(pop)

/* Results of GUI_ReadBmp */
enum {
    GUI_BMP_OK = 0,          /* the whole picture was read and drawn */
    GUI_BMP_CANNOT_OPEN = 1, /* the file could not be opened; nothing drawn */
    GUI_BMP_REFUSED = 2,     /* not a BMP file this loader reads; nothing drawn */
    GUI_BMP_TRUNCATED = 3,   /* the pixel data ended early; the rows before stay drawn */
};

/* Reads the BMP file at path into the selected Paint image (Paint_NewImage
 * first). Returns one of the GUI_BMP_ results. */
uint8_t GUI_ReadBmp(const char *path);

#ifdef __cplusplus
}
#endif

#endif
