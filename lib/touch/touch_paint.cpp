#include "touch_paint.h"

bool touch_to_image(const PAINT *image, uint16_t panel_x, uint16_t panel_y, uint16_t *x,
                    uint16_t *y)
{
    const uint16_t wm = image->WidthMemory;
    const uint16_t hm = image->HeightMemory;
    if (panel_x >= wm || panel_y >= hm || image->Mirror > MIRROR_ORIGIN)
        return false;

    // Undo the mirroring first: Paint_SetPixel applies it last.
    const uint16_t mx =
        image->Mirror & MIRROR_HORIZONTAL ? static_cast<uint16_t>(wm - 1 - panel_x) : panel_x;
    const uint16_t my =
        image->Mirror & MIRROR_VERTICAL ? static_cast<uint16_t>(hm - 1 - panel_y) : panel_y;
    switch (image->Rotate) {
    case 0:
        *x = mx;
        *y = my;
        return true;
    case 90:
        *x = my;
        *y = static_cast<uint16_t>(wm - 1 - mx);
        return true;
    case 180:
        *x = static_cast<uint16_t>(wm - 1 - mx);
        *y = static_cast<uint16_t>(hm - 1 - my);
        return true;
    case 270:
        *x = static_cast<uint16_t>(hm - 1 - my);
        *y = mx;
        return true;
    default:
        return false;
    }
}
