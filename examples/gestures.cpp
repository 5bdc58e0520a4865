// Gesture demo: shows each gesture it recognises (swipe up, down, left,
// right, long press, double click, tap) with its icon and name, and prints
// "gesture: <name>" for each.
#include <cstdio>
#include <cstdlib>

#include "DEV_Config.h"
#include "ft6336u.h"
#include "gestures_app.h"
#include "st7796.h"

namespace {

constexpr uint32_t kPollMs = 10;

}  // namespace

int main()
{
    // Each line reaches a pipe or log file when printed, not at exit.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    if (DEV_ModuleInit() != 0) {
        DEV_ModuleExit();
        std::exit(EXIT_FAILURE);
    }
    st7796_init();
    ft6336u_init();

    gestures::App app;
    gestures::start(app);
    for (;;) {
        gestures::round(app);
        DEV_Delay_ms(kPollMs);
    }
}
