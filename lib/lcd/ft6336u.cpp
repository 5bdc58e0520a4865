#include "ft6336u.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "DEV_Config.h"
#include "ft6336u_report.h"
#include "platform.h"

namespace {

constexpr uint32_t kResetHoldMs = 100;
constexpr uint32_t kResetBootMs = 200;

// Set by the interrupt thread, taken by the caller's; starts set so the
// first poll after ft6336u_init reads without waiting for an edge.
std::atomic<bool> ft6336u_read_flag{true};
bool ft6336u_int_enable = false;

bool ft6336u_read(uint8_t reg_addr, uint8_t *data, uint32_t length)
{
    return I2C_Read_nByte(reg_addr, data, length);
}

// The point count and as many points as it names; false if the bus failed.
bool ft6336u_read_report(uint8_t *count, std::array<uint8_t, ft6336u::kPointsSize> &buff)
{
    if (!ft6336u_read(ft6336u::kRegTouchCount, count, 1))
        return false;
    return !ft6336u::valid_count(*count) || *count == 0 ||
           ft6336u_read(ft6336u::kRegFirstPoint, buff.data(), *count * ft6336u::kPointSize);
}

}  // namespace

void ft6336u_touch_rst(void)
{
    DEV_Digital_Write(TP_RST, 0);
    DEV_Delay_ms(kResetHoldMs);
    DEV_Digital_Write(TP_RST, 1);
    DEV_Delay_ms(kResetBootMs);
}

void ft6336u_init(void)
{
    // Stays 0, and prints nothing, if the read fails.
    uint8_t id = 0;
    ft6336u_touch_rst();
    ft6336u_read(ft6336u::kRegId, &id, 1);
    if (id != 0)
        std::printf("Debug : ft6336u id:%x\r\n", id);
    // Without the interrupt (TP_INT held by another driver) every poll reads
    // the controller; the platform has said why on standard error.
    ft6336u_int_enable = wiringPiISR(TP_INT, INT_EDGE_FALLING, ft6336_touch_int_cb) == 0;
}

bool get_touch_data(touch_data_t *touch_data)
{
    if (ft6336u_int_enable && !ft6336u_read_flag.exchange(false))
        return false;

    uint8_t count = 0;
    std::array<uint8_t, ft6336u::kPointsSize> buff{};
    if (!ft6336u_read_report(&count, buff)) {
        // The report is still waiting: the next poll tries again rather
        // than the next edge, which may not come until the finger moves.
        ft6336u_read_flag.store(true);
        return false;
    }
    return ft6336u::decode_report(count, buff, *touch_data);
}

void ft6336_touch_int_cb(void) { ft6336u_read_flag.store(true); }
