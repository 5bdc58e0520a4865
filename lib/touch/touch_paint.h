/*
 * Touch points in a Paint image's axes: the inverse of Paint_SetPixel's
 * rotation and mirroring, for an image whose buffer covers the panel from
 * its top-left corner (the usual Paint_NewImage(buffer, 320, 480, ...)).
 */
#ifndef LCDKIT_TOUCH_PAINT_H
#define LCDKIT_TOUCH_PAINT_H

#include <stdbool.h>
#include <stdint.h>

#include "GUI_Paint.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Stores in *x, *y the logical point of image that Paint_SetPixel draws at
 * panel point (panel_x, panel_y). False, with *x and *y untouched, when the
 * point lies outside the image's buffer or the image has a rotation or
 * mirroring Paint_SetPixel does not draw with.
 */
bool touch_to_image(const PAINT *image, uint16_t panel_x, uint16_t panel_y, uint16_t *x,
                    uint16_t *y);

/*
 * The same for any point a report gives: one past an edge of the buffer
 * counts at that edge, the nearer one modulo 65536 (get_touch_data's
 * 319 - raw x wraps to 65535 and below for a raw x past the panel's left
 * edge). False, with *x and *y untouched, only for an image without pixels
 * or a rotation or mirroring Paint_SetPixel does not draw with.
 */
bool touch_to_image_clamped(const PAINT *image, uint16_t panel_x, uint16_t panel_y, uint16_t *x,
                            uint16_t *y);

#ifdef __cplusplus
}
#endif

#endif
