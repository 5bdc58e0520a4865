// clock_sim's time: 10:08:00 at power-on, counting emulated time, and past
// midnight the next day's time, as the face shows it.
#include <gtest/gtest.h>

#include <cstdint>

#include "clock_time.h"
#include "lcdsim.h"
#include "platform.h"

namespace {

TEST(ClockTimeSim, CountsEmulatedTimeAndStartsAgainAtMidnight)
{
    const struct {
        uint32_t at_ms;
        uint32_t seconds_of_day, ms_to_next;
    } cases[] = {
        {0, 10 * 3600 + 8 * 60, 1000},
        {1'250, 10 * 3600 + 8 * 60 + 1, 750},
        {(13 * 3600 + 51 * 60 + 59) * 1000 + 999, 23 * 3600 + 59 * 60 + 59, 1},
        {(13 * 3600 + 52 * 60) * 1000, 0, 1000},             // midnight
        {(13 * 3600 + 53 * 60 + 19) * 1000, 60 + 19, 1000},  // 00:01:19, not 24:01:19
        {(37 * 3600 + 52 * 60 + 5) * 1000, 5, 1000},         // the next midnight
    };
    for (const auto &c : cases) {
        lcdsim::reset();
        delay(c.at_ms);
        const ClockReading reading = clock_read();
        EXPECT_EQ(reading.seconds_of_day, c.seconds_of_day) << c.at_ms << " ms";
        EXPECT_EQ(reading.ms_to_next, c.ms_to_next) << c.at_ms << " ms";
    }
}

}  // namespace
