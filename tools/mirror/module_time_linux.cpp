// lcdkit-mirror on the Pi: the bus time is the time the calls take.
#include <chrono>

#include "mirror.h"

uint64_t mirror::module_time_us()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}
