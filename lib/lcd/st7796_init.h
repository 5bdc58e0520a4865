// The ST7796 initialisation sequence as data, for the driver and for the
// tools that hand the same sequence to other drivers (the kernel's
// panel-mipi-dbi firmware). Not a public header.
#ifndef LCDKIT_ST7796_INIT_H
#define LCDKIT_ST7796_INIT_H

#include <cstdint>
#include <span>

namespace st7796 {

constexpr uint8_t kMemoryDataAccessControl = 0x36;  // MADCTL
constexpr uint8_t kMadctlBgr = 0x08;                // the glass is BGR; no exchange or mirroring

struct InitStep {
    uint8_t cmd;
    std::span<const uint8_t> params;
    uint16_t delay_ms;  // wait after the step
};

// What st7796_init sends after the reset pulse, in order.
std::span<const InitStep> init_sequence();

}  // namespace st7796

#endif
