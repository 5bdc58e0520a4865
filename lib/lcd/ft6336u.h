/*
 * FT6336U touch driver: reset, identification, the interrupt-driven
 * data-ready flag and the touch report of up to two points, over the I2C
 * calls of DEV_Config. Points use the panel's axes (x 0..319, y 0..479).
 */
#ifndef LCDKIT_FT6336U_H
#define LCDKIT_FT6336U_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint16_t x;
    uint16_t y;
} touch_coords_t;

typedef struct {
    touch_coords_t coords[2];
    uint16_t touch_num; /* points in the last report read */
} touch_data_t;

/*
 * Reset, print the ID byte unless 0, register the interrupt callback. If
 * the interrupt cannot be had, the driver stays in polling mode: every
 * get_touch_data reads the controller.
 */
void ft6336u_init(void);
void ft6336u_touch_rst(void);
/*
 * True when a report with at least one point was read and stored. False
 * with the record untouched when no edge came since the last read (in
 * interrupt mode, after ft6336u_init) or the bus failed (then the next
 * call reads again, edge or not); false with
 * touch_num 0 for a report of no points or an invalid one (more than two).
 */
bool get_touch_data(touch_data_t *touch_data);
/* Falling edge on TP_INT: sets the data-ready flag. */
void ft6336_touch_int_cb(void);

#ifdef __cplusplus
}
#endif

#endif
