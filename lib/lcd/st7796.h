/*
 * ST7796 panel driver: reset, initialisation, address window, rectangle
 * fill and clear, over the SPI calls of DEV_Config. 320 x 480 pixels,
 * RGB565, every pixel sent high byte first. Keeps no state.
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
/* Has no effect yet. */
void st7796_flush(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                  uint16_t *color);
uint16_t swap_uint16(uint16_t val);

#ifdef __cplusplus
}
#endif

#endif
