// Clock: a dial and the digital time, redrawn with Paint once a second and
// sent with st7796_update, which sends only the pixels that changed. Prints
// one line per second: the time shown and the pixels sent for it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DEV_Config.h"
#include "module_start.h"
#include "clock_face.h"
#include "clock_time.h"
#include "st7796.h"

int main()
{
    start_module();

    std::vector<uint16_t> frame(std::size_t{kClockWidth} * kClockHeight);
    std::vector<uint16_t> shown(frame.size());
    // After st7796_init the panel's memory holds noise, so the first frame
    // goes out whole; from then on shown is what the panel holds.
    bool first = true;
    for (;;) {
        const ClockReading now = clock_read();
        clock_face_draw(frame.data(), now.seconds_of_day);
        const uint32_t pixels = first ? st7796_update_full(frame.data(), shown.data())
                                      : st7796_update(frame.data(), shown.data());
        first = false;
        const uint32_t s = now.seconds_of_day;
        std::printf("%02u:%02u:%02u %u pixels\n", static_cast<unsigned>(s / 3600),
                    static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60),
                    static_cast<unsigned>(pixels));
        // Sleep into the next second, unless sending took us there already.
        const ClockReading after = clock_read();
        if (after.seconds_of_day == now.seconds_of_day)
            DEV_Delay_ms(after.ms_to_next);
    }
}
