/* Compiled as C: the dirty area is usable from C. */
#include "GUI_Paint.h"

/* Binds a 4 x 3 image, tracks, draws one pixel and takes the area. */
int paint_dirty_area_from_c(uint16_t *image, PAINT_AREA *area)
{
    Paint_NewImage(image, 4, 3, 0, 0, 16);
    Paint_TrackDirtyArea(1);
    Paint_SetPixel(2, 1, 0xF800);
    return Paint_TakeDirtyArea(area);
}
