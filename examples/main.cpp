// Touch-drawing demo: fills the panel red, then green, and paints a red
// 11 x 11 square wherever it is touched, printing each touch.
#include <cstdio>
#include <cstdlib>

#include "DEV_Config.h"
#include "module_start.h"
#include "ft6336u.h"
#include "st7796.h"
#include "touch_square.h"

namespace {

constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kHalfGreen = 0x0400;
constexpr uint32_t kFillPauseMs = 1000;
constexpr uint32_t kPollMs = 10;

}  // namespace

int main()
{
    start_module();
    ft6336u_init();

    st7796_clear(kRed);
    DEV_Delay_ms(kFillPauseMs);
    st7796_clear(kHalfGreen);
    DEV_Delay_ms(kFillPauseMs);

    touch_data_t touch_data;
    for (;;) {
        if (get_touch_data(&touch_data)) {
            const uint16_t x = touch_data.coords[0].x;
            const uint16_t y = touch_data.coords[0].y;
            std::printf("x: %d, y: %d \r\n", x, y);
            const TouchSquare square = touch_square(x, y);
            st7796_draw_rectangle(square.x_start, square.y_start, square.x_end, square.y_end, kRed);
        }
        DEV_Delay_ms(kPollMs);
    }
}
