// clock_sim only: a repeatable run on the emulated module. The clock shows
// 10:08:00 at power-on, counts emulated time, and the run ends half a second
// after 10:09:00 is shown, one emulated minute on.
#include "clock_face.h"
#include "clock_time.h"
#include "lcdsim.h"
#include "platform.h"

namespace {

constexpr uint32_t kStartSeconds = 10 * 3600 + 8 * 60;
constexpr uint64_t kRunEndMs = 60 * 1000 + 500;

// No touches; the emulator reads its defaults on the program's first call.
const bool kDefaultsSet = (lcdsim::set_program_default("", kRunEndMs), true);

}  // namespace

ClockReading clock_read()
{
    // Past midnight the day starts again, as on the Pi.
    const unsigned int now = millis();
    return {(kStartSeconds + now / 1000) % kSecondsPerDay, 1000 - now % 1000};
}
