/* Paint into a buffer, then bring up the emulated module and clear it. */
#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "st7796.h"

#include <stdio.h>

int main(void)
{
    uint16_t image[4 * 2];
    Paint_NewImage(image, 4, 2, 0, 0xFFFF, 16);
    Paint_Clear(0xF800);
    Paint_SetPixel(1, 0, 0x001F);
    const unsigned char *bytes = (const unsigned char *)image;
    printf("%02x%02x %02x%02x\n", bytes[0], bytes[1], bytes[2], bytes[3]);

    if (DEV_ModuleInit() != 0)
        return 1;
    st7796_init();
    st7796_clear(0x0400);
    printf("cleared\n");
    return 0;
}
