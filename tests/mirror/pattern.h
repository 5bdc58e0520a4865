// The picture the test clients draw: every pixel its own colour, so that a
// misplaced or misconverted one shows.
#ifndef LCDKIT_TESTS_MIRROR_PATTERN_H
#define LCDKIT_TESTS_MIRROR_PATTERN_H

#include <cstdint>

namespace mirrortest {

// 0xRRGGBB of output pixel (x, y).
inline uint32_t pattern(int x, int y)
{
    return uint32_t(x * 37 + y * 11) % 256 << 16 | uint32_t(x * 5 + y * 23) % 256 << 8 |
           uint32_t(x ^ y) % 256;
}

}  // namespace mirrortest

#endif
