// platform_ext.h in the emulated module. In a file of its own, so that a
// program can take these calls from the wiringPi shim instead.
#include "platform_ext.h"
#include "sim_internal.h"

using namespace lcdsim::detail;

extern "C" {

size_t lcdkit_spi_max_transfer(int channel)
{
    (void)channel;
    ModuleAccess guard;
    return bus_max_transfer();
}

// Each write reaches the panel model and the trace as it is made; only the
// bus-time model batches them, as the Linux backend queues them.
int lcdkit_spi_write(int channel, const unsigned char *data, size_t len)
{
    ModuleAccess guard;
    if (len > bus_max_transfer())
        return -1;
    if (spi_channel_open(channel) && data)
        bus_time_spi_write(guard.lock(), spi_speed_hz(channel), len);
    if (!spi_transfer(channel, data, len))
        return -1;
    return static_cast<int>(len);
}

int lcdkit_spi_flush(int channel)
{
    // DEV_ModuleExit in a Ctrl-C handler during a flush: every byte written
    // has reached the panel already, so there is nothing to wait for.
    if (in_interrupted_call())
        return 0;
    ModuleAccess guard;
    bus_time_flush();
    return spi_channel_open(channel) ? 0 : -1;
}

int lcdkit_i2c_read_reg(int fd, unsigned char reg, unsigned char *data, size_t len)
{
    if (len > 0 && !data)
        return -1;
    ModuleAccess guard;
    return i2c_read_register(guard.lock(), fd, reg, data, len) ? 0 : -1;
}

int lcdkit_pins_ok(void)
{
    ModuleAccess guard;
    return pins_ok() ? 1 : 0;
}

}  // extern "C"
