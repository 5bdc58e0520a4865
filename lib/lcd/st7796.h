/*
 * ST7796 panel driver: reset, initialisation, address window, rectangle
 * fill, clear and flushing a Paint image, over the SPI calls of DEV_Config.
 * 320 x 480 pixels, RGB565, every pixel sent high byte first. Keeps no state.
 */
#ifndef LCDKIT_ST7796_H
#define LCDKIT_ST7796_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { ST7796_WIDTH = 320, ST7796_HEIGHT = 480 };

/* Reset pulse and initialisation; the panel is on afterwards. */
void st7796_init(void);
/* Inclusive window, sent as given (no clipping), then Memory Write. */
void st7796_set_windows(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end);
/* Fills the inclusive rectangle between two corners, given in any order. */
void st7796_draw_rectangle(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                           uint16_t color);
void st7796_clear(uint16_t color);
/* Sends a block of pixels to the inclusive window between two corners,
 * given in any order (as st7796_draw_rectangle; a reversed pair is not a
 * wrapped count). color holds (x_end - x_start + 1) x (y_end - y_start + 1)
 * pixels, row after row, in the Paint buffer's form: each cell's bytes high
 * byte first in memory, which on a little-endian host is a byte-swapped
 * RGB565 word. The bytes are sent unchanged, as one data block that the SPI
 * layer splits at its transfer limit (a 320 x 480 frame: 307200 bytes, 75
 * transfers of 4096); no per-pixel work, no allocation. A null color sends
 * nothing. st7796_flush(0, 0, 319, 479, Paint.Image) shows a whole colour
 * Paint image. */
void st7796_flush(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                  uint16_t *color);
uint16_t swap_uint16(uint16_t val);

#ifdef __cplusplus
}
#endif

#endif
