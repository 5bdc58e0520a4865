// The register read on wiringPi, which has no combined transaction: the
// register written, then one one-byte read each, as wiringPi's own
// programs read the touch controller.
#include "platform.h"
#include "platform_ext.h"

extern "C" int lcdkit_i2c_read_reg(int fd, unsigned char reg, unsigned char *data, size_t len)
{
    if (wiringPiI2CWrite(fd, reg) < 0)
        return -1;
    for (size_t i = 0; i < len; ++i) {
        const int byte = wiringPiI2CRead(fd);
        if (byte < 0)
            return -1;
        data[i] = static_cast<unsigned char>(byte);
    }
    return 0;
}
