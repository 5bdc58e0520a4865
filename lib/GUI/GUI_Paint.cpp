#include "GUI_Paint.h"

#include <cstdio>

PAINT Paint;

namespace {

constexpr uint16_t swap_bytes(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }

bool is_quarter_turn(uint16_t rotate) { return rotate == 90 || rotate == 270; }

}  // namespace

void Paint_NewImage(uint16_t *image, uint16_t Width, uint16_t Height, uint16_t Rotate,
                    uint16_t Color, uint16_t Depth)
{
    Paint.Image = image;
    Paint.WidthMemory = Width;
    Paint.HeightMemory = Height;
    Paint.Color = Color;
    Paint.WidthByte = Width;
    Paint.HeightByte = Height;
    Paint.Depth = Depth;
    Paint.Rotate = Rotate;
    Paint.Mirror = MIRROR_NONE;
    // Any rotation but 0 and 180 swaps the extent, an invalid one included.
    const bool upright = Rotate == 0 || Rotate == 180;
    Paint.Width = upright ? Width : Height;
    Paint.Height = upright ? Height : Width;
}

void Paint_SelectImage(uint16_t *image) { Paint.Image = image; }

void Paint_SetRotate(uint16_t Rotate)
{
    if (Rotate != 0 && Rotate != 90 && Rotate != 180 && Rotate != 270) {
        puts("Debug : rotate = 0, 90, 180, 270\r");
        return;
    }
    printf("Debug : Set image Rotate %d\r\n", Rotate);
    Paint.Rotate = Rotate;
    Paint.Width = is_quarter_turn(Rotate) ? Paint.HeightMemory : Paint.WidthMemory;
    Paint.Height = is_quarter_turn(Rotate) ? Paint.WidthMemory : Paint.HeightMemory;
}

void Paint_SetMirroring(uint8_t mirror)
{
    if (mirror > MIRROR_ORIGIN) {
        puts("Debug : mirror should be MIRROR_NONE, MIRROR_HORIZONTAL,         "
             "MIRROR_VERTICAL or MIRROR_ORIGIN\r");
        return;
    }
    printf("Debug : mirror image x:%s, y:%s\r\n", (mirror & 0x01) ? "mirror" : "none",
           (mirror & 0x02) ? "mirror" : "none");
    Paint.Mirror = mirror;
}

void Paint_SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color)
{
    if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
        return;
    }

    const uint16_t wm = Paint.WidthMemory;
    const uint16_t hm = Paint.HeightMemory;
    uint16_t X;
    uint16_t Y;
    switch (Paint.Rotate) {
    case 0:
        X = Xpoint;
        Y = Ypoint;
        break;
    case 90:
        X = static_cast<uint16_t>(wm - Ypoint - 1);
        Y = Xpoint;
        break;
    case 180:
        X = static_cast<uint16_t>(wm - Xpoint - 1);
        Y = static_cast<uint16_t>(hm - Ypoint - 1);
        break;
    case 270:
        X = Ypoint;
        Y = static_cast<uint16_t>(hm - Xpoint - 1);
        break;
    default:
        return;
    }

    if (Paint.Mirror > MIRROR_ORIGIN) {
        return;
    }
    if (Paint.Mirror & MIRROR_HORIZONTAL) {
        X = static_cast<uint16_t>(wm - X - 1);
    }
    if (Paint.Mirror & MIRROR_VERTICAL) {
        Y = static_cast<uint16_t>(hm - Y - 1);
    }

    // Catches one past the logical edge and positions that wrapped below zero.
    if (X >= wm || Y >= hm) {
        puts("Debug : Exceeding display boundaries\r");
        return;
    }

    const uint32_t row = static_cast<uint32_t>(Y) * Paint.WidthByte;
    if (Paint.Depth == 1) {
        uint16_t &cell = Paint.Image[(X >> 3) + row];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (X & 7));
        const uint8_t bits = static_cast<uint8_t>(cell);
        cell = Color == 0 ? static_cast<uint8_t>(bits & ~bit) : static_cast<uint8_t>(bits | bit);
    } else {
        Paint.Image[X + row] = swap_bytes(Color);
    }
}

void Paint_Clear(uint16_t Color)
{
    // Store the cell that Paint_SetPixel would store for this colour, so a
    // cleared image and a pixel of the same colour agree.
    const uint16_t cell = Paint.Depth == 1 ? Color : swap_bytes(Color);
    const uint32_t cells = static_cast<uint32_t>(Paint.WidthByte) * Paint.HeightByte;
    for (uint32_t i = 0; i < cells; ++i) {
        Paint.Image[i] = cell;
    }
}
