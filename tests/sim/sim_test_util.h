// Drives the emulated module through platform.h the way a driver would.
#ifndef LCDKIT_SIM_TEST_UTIL_H
#define LCDKIT_SIM_TEST_UTIL_H

#include "lcdsim.h"
#include "platform.h"

#include <cstdint>
#include <vector>

namespace simtest {

// Sends commands, pixel data and set-up sequences to the emulated panel through the ordinary
// platform calls. The D/C pin level set before a transfer tells the panel whether the bytes are a
// command (0) or data (1), so the panel helpers go through send(). A test that draws calls
// open_buses(), wake_panel(), window() and then pixels(), in that order.
constexpr int kLcdDc = 25;
constexpr int kLcdRst = 27;
constexpr int kTpRst = 17;
constexpr int kTpInt = 4;

// Takes the bytes by value, as the SPI call needs a writable buffer.
inline void send(int dc, std::vector<uint8_t> bytes)
{
    digitalWrite(kLcdDc, dc);
    wiringPiSPIDataRW(0, bytes.data(), static_cast<int>(bytes.size()));
}

inline void command(uint8_t cmd, std::vector<uint8_t> params = {})
{
    send(0, {cmd});
    if (!params.empty())
        send(1, params);
}

// Corners are inclusive and sent high byte first: 319 goes out as 0x01 0x3F. The 0x2C comes last
// because the pixels that follow belong to it.
inline void window(uint16_t xs, uint16_t ys, uint16_t xe, uint16_t ye)
{
    command(0x2A, {uint8_t(xs >> 8), uint8_t(xs & 0xff), uint8_t(xe >> 8), uint8_t(xe & 0xff)});
    command(0x2B, {uint8_t(ys >> 8), uint8_t(ys & 0xff), uint8_t(ye >> 8), uint8_t(ye & 0xff)});
    command(0x2C);
}

inline void pixels(const std::vector<uint16_t> &colors)
{
    std::vector<uint8_t> bytes;
    for (uint16_t c : colors) {
        bytes.push_back(uint8_t(c >> 8));
        bytes.push_back(uint8_t(c & 0xff));
    }
    send(1, bytes);
}

// Power-on state to a panel that shows what it is sent: awake, 16 bits.
inline void open_buses()
{
    lcdsim::reset();
    wiringPiSetupGpio();
    wiringPiSPISetup(0, 40000000);
}

inline void wake_panel(uint8_t madctl = 0x08, bool inversion = true)
{
    command(0x11);
    delay(120);
    command(0x36, {madctl});
    command(0x3A, {0x05});
    command(inversion ? 0x21 : 0x20);
    command(0x29);
}

}  // namespace simtest

#endif
