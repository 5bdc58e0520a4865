/* The public headers compiled as C: one touch painted, as a C program would. */
#include "DEV_Config.h"
#include "ft6336u.h"
#include "st7796.h"

bool c_paint_touch(touch_data_t *touch)
{
    if (!get_touch_data(touch))
        return false;
    st7796_draw_rectangle(touch->coords[0].x, touch->coords[0].y, touch->coords[0].x,
                          touch->coords[0].y, 0xF800);
    return true;
}

uint32_t c_touch_handle(void) { return fd; }
