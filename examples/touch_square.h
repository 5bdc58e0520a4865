// The square the touch demo paints at a touch point: 11 x 11 pixels with the
// point as its top-left corner, the far corner at + 10 in 16 bits.
#ifndef LCDKIT_EXAMPLES_TOUCH_SQUARE_H
#define LCDKIT_EXAMPLES_TOUCH_SQUARE_H

#include <cstdint>

struct TouchSquare {
    uint16_t x_start, y_start, x_end, y_end;
};

constexpr uint16_t kTouchSquareReach = 10;

// A point just left of or above the panel (a raw x of 320..329 mirrors to
// 65526..65535) wraps its far corner onto the panel; the rectangle fill
// orders its corners, so sent as they are they would span the whole width.
// Such a square starts at 0 instead: only its part on the panel is sent.
constexpr uint16_t square_start(uint16_t at, uint16_t end) { return end < at ? 0 : at; }

constexpr TouchSquare touch_square(uint16_t x, uint16_t y)
{
    const auto x_end = static_cast<uint16_t>(x + kTouchSquareReach);
    const auto y_end = static_cast<uint16_t>(y + kTouchSquareReach);
    return {square_start(x, x_end), square_start(y, y_end), x_end, y_end};
}

#endif
