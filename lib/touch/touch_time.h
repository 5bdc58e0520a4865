// Time differences of millis() values, shared by the touch units; not for
// the library's users.
#ifndef LCDKIT_TOUCH_TIME_H
#define LCDKIT_TOUCH_TIME_H

#include <cstdint>

namespace lcdkit::touch {

// Signed, so that a time a little before the reference (a stale now) is not
// a huge wait, and right across millis() wrapping at 2^32.
inline int32_t elapsed(uint32_t now_ms, uint32_t since_ms)
{
    return static_cast<int32_t>(now_ms - since_ms);
}

}  // namespace lcdkit::touch

#endif
