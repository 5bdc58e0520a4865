/*
 * Maps panel points back to the axes of a Paint image. touch_to_image undoes the mirroring, then
 * the rotation, and writes its outputs only once the point and the image's settings have been
 * accepted. The clamped form first moves each coordinate to an edge of the buffer, then relies on
 * the same mapping.
 */
#include "touch_paint.h"

#include <cstdint>

namespace {

// The nearer edge of 0..size-1 for a value past it, counting round 65536.
uint16_t to_nearer_edge(uint16_t value, uint16_t size)
{
    if (value < size)
        return value;
    // For size 320, 65535 is 1 below the first column and 65216 above the last, so it gives 0; 400
    // is 81 above the last and gives 319.
    const uint32_t above_last = uint32_t{value} - (size - 1u);
    const uint32_t below_first = 65536u - value;
    return below_first < above_last ? 0 : static_cast<uint16_t>(size - 1);
}

}  // namespace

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
    // On a buffer 320 wide, the unmirrored panel point (0, 0) becomes (0, 319).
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

bool touch_to_image_clamped(const PAINT *image, uint16_t panel_x, uint16_t panel_y, uint16_t *x,
                            uint16_t *y)
{
    if (image->WidthMemory == 0 || image->HeightMemory == 0)
        return false;
    return touch_to_image(image, to_nearer_edge(panel_x, image->WidthMemory),
                          to_nearer_edge(panel_y, image->HeightMemory), x, y);
}
