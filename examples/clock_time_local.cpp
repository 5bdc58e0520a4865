// The Pi's local time.
#include <time.h>

#include "clock_time.h"

ClockReading clock_read()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const auto seconds =
        static_cast<uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    // The nanoseconds stay below one second, so the wait is never zero: 999999999 gives 1, and 0
    // gives 1000.
    return {seconds, static_cast<uint32_t>(1000 - now.tv_nsec / 1000000)};
}
