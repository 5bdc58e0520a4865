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

/* Sends the inclusive window between two corners (any order, as
 * st7796_flush; the panel cuts what lies past its edge) from a rectangle of
 * a larger buffer: pixels points at the rectangle's top-left cell, stride is
 * the number of cells from the start of one row to the next, cells as Paint
 * stores them. A part of a full-screen frame is frame + y * 320 + x with
 * stride 320. Rows are packed into as few transfers as the SPI limit
 * allows, through a fixed staging buffer unless they lie back to back; the
 * buffer is only read. A null pixels or a stride below the width sends
 * nothing. */
void st7796_flush_rect(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                       const uint16_t *pixels, uint32_t stride);

/* Partial updates. frame and shown are caller-owned 320 x 480 buffers in
 * Paint's storage order; shown holds what the panel shows. st7796_update
 * sends only the pixels where frame differs from shown, as windows over the
 * changed spans, joining two areas into one window wherever that costs less
 * bus time than two (by a Pi's bus costs); no two windows overlap, and it
 * never costs more bus time than st7796_update_full. Then shown equals
 * frame. Returns the number of pixels sent: every pixel of every window,
 * unchanged ones inside a joined window included (0 when nothing differs or
 * a buffer is null).
 *
 * st7796_update_full sends the whole frame, makes shown equal to it (shown
 * may be null) and returns the pixels sent. Use it instead of st7796_update
 * whenever shown cannot be vouched for: after st7796_init (the panel's
 * memory holds noise), after st7796_clear or st7796_draw_rectangle (they
 * change the panel behind shown's back), after drawing anything to the
 * panel by other means. */
uint32_t st7796_update(const uint16_t *frame, uint16_t *shown);
uint32_t st7796_update_full(const uint16_t *frame, uint16_t *shown);

/* Power. st7796_sleep sends Display Off and Sleep In and turns the backlight
 * off; the frame memory keeps its pixels. st7796_wake waits out what is left
 * of the 120 ms the panel needs between Sleep In and Sleep Out, sends Sleep
 * Out, waits the 5 ms before the next command, sends Display On and brings
 * the backlight back at the last DEV_SetBacklight value (else its start
 * value). A sleep also waits out the 120 ms after a wake. Only the time of
 * the last Sleep In or Sleep Out is kept. */
void st7796_sleep(void);
void st7796_wake(void);

#ifdef __cplusplus
}
#endif

#endif
