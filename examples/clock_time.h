// What time the clock shows: local time on the Pi (clock_time_local.cpp), a
// repeatable time on the emulated module (clock_time_sim.cpp).
#ifndef LCDKIT_EXAMPLES_CLOCK_TIME_H
#define LCDKIT_EXAMPLES_CLOCK_TIME_H

#include <cstdint>

struct ClockReading {
    uint32_t seconds_of_day;  // since midnight
    uint32_t ms_to_next;      // until the next second begins, 1..1000
};

ClockReading clock_read();

#endif
