/* Compiled as C: the public Paint header must stay usable from C. */
#include <stddef.h>

#include "GUI_Paint.h"

/* C leaves the size of an enumeration to the compiler, and options for short enumerations shrink
   it, so the size is pinned here. */
_Static_assert(sizeof(DOT_PIXEL) == 4 && sizeof(DOT_STYLE) == 4 && sizeof(LINE_STYLE) == 4 &&
                   sizeof(DRAW_FILL) == 4,
               "the drawing enumerations are 4-byte values");
/* Converting -1 to an unsigned type gives its largest value; in a signed type it would stay below
   zero and fail. */
_Static_assert((DOT_PIXEL)-1 > 0, "DOT_PIXEL is unsigned");
/* Compares each offset with the next one, so reordering fails to compile while a change of padding
   does not. */
_Static_assert(offsetof(PAINT, Image) == 0 && offsetof(PAINT, Width) < offsetof(PAINT, Height) &&
                   offsetof(PAINT, Height) < offsetof(PAINT, WidthMemory) &&
                   offsetof(PAINT, WidthMemory) < offsetof(PAINT, HeightMemory) &&
                   offsetof(PAINT, HeightMemory) < offsetof(PAINT, Color) &&
                   offsetof(PAINT, Color) < offsetof(PAINT, Rotate) &&
                   offsetof(PAINT, Rotate) < offsetof(PAINT, Mirror) &&
                   offsetof(PAINT, Mirror) < offsetof(PAINT, WidthByte) &&
                   offsetof(PAINT, WidthByte) < offsetof(PAINT, HeightByte) &&
                   offsetof(PAINT, HeightByte) < offsetof(PAINT, Depth) &&
                   offsetof(PAINT, Depth) < offsetof(PAINT, Mode),
               "PAINT keeps its field order");

/* Binds a 4 x 3 image, draws a line and a dot from C. */
void paint_draw_from_c(uint16_t *image)
{
    DOT_PIXEL size = DOT_PIXEL_1X1;
    Paint_NewImage(image, 4, 3, 0, 0, 16);
    Paint_SetPixel(0, 2, 0xF800);
    /* Column 4 equals the width and is allowed: a size-1 dot covers the column to its left. */
    Paint_DrawLine(2, 1, 4, 1, 0xF800, size, LINE_STYLE_SOLID);
    Paint_DrawPoint(2, 1, 0xFFFF, size, DOT_FILL_AROUND);
}
