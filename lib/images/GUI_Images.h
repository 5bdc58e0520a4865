/*
 * PNG and JPEG files drawn into the current Paint image, top-left pixel at
 * logical (x, y), with the image's rotation and mirroring; what lies past
 * its edges is clipped silently. x and y wrap modulo 65536 like every Paint
 * coordinate: (uint16_t)-6 places the picture 6 pixels left of the image. Colours are truncated to
 * RGB565 as GUI_ReadBmp truncates them.
 *
 * GUI_ReadPng reads every PNG colour type and depth (palette, tRNS,
 * 16-bit, interlaced); alpha blends each channel of a cell as
 * (fg * a + bg * (255 - a) + 127) / 255, 16-bit alpha by its high byte.
 * GUI_ReadJpeg reads baseline and progressive, greyscale and colour JPEGs,
 * turned as their EXIF orientation says.
 *
 * Both return one of GUI_ReadBmp's results or GUI_IMAGE_CORRUPT or
 * GUI_IMAGE_TOO_LARGE, and print one line saying why on failure.
 */
#ifndef LCDKIT_GUI_IMAGES_H
#define LCDKIT_GUI_IMAGES_H

#include <stdint.h>

#include "GUI_BMP.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    GUI_IMAGE_CORRUPT = 4,   /* the file's data is damaged; what was decoded stays drawn */
    GUI_IMAGE_TOO_LARGE = 5, /* more than 2^24 pixels; nothing drawn */
};

uint8_t GUI_ReadPng(const char *path, uint16_t x, uint16_t y);
uint8_t GUI_ReadJpeg(const char *path, uint16_t x, uint16_t y);

#ifdef __cplusplus
}
#endif

#endif
