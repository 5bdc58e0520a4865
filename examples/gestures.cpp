// Gesture demo: shows each gesture it recognises (swipe up, down, left,
// right, long press, double click, tap) with its icon and name, and prints
// "gesture: <name>" for each.
#include <cstdio>
#include <cstdlib>

#include "DEV_Config.h"
#include "module_start.h"
#include "ft6336u.h"
#include "gestures_app.h"
#include "st7796.h"

namespace {

constexpr uint32_t kPollMs = 10;

}  // namespace

int main()
{
    start_module();
    ft6336u_init();

    gestures::App app;
    gestures::start(app);
    for (;;) {
        gestures::round(app);
        DEV_Delay_ms(kPollMs);
    }
}
