// The drivers on the emulated module, checked through its control API.
#include "DEV_Config.h"
#include "lcdsim.h"
#include "st7796.h"

#include <cstdio>

int main()
{
    if (DEV_ModuleInit() != 0)
        return 1;
    st7796_init();
    st7796_clear(0x0400);
    st7796_draw_rectangle(10, 20, 20, 30, 0xF800);
    std::printf("%04x %04x %04x\n", lcdsim::pixel(10, 20), lcdsim::pixel(20, 30),
                lcdsim::pixel(21, 30));
    return 0;
}
