/*
 * What a Raspberry Pi's buses cost: the boards' SPI and I2C clocks and the
 * time of each kind of call, one owner for the panel driver's update
 * planner, the emulator's bus-time model and the benchmarks. C++ only.
 */
#ifndef LCDKIT_PI_BUS_H
#define LCDKIT_PI_BUS_H

#include <cstddef>
#include <cstdint>

namespace lcdkit::pi_bus {

enum class Board { none, pi3, pi4, pi5 };

// Per-call costs measured on a Pi 3 through our Linux backend.
struct CallCosts {
    uint32_t spi_call_us = 15;     // per SPI ioctl
    uint32_t spi_transfer_us = 2;  // per transfer inside an ioctl
    uint32_t gpio_call_us = 3;     // per GPIO ioctl or PWM sysfs write
    uint32_t i2c_call_us = 15;     // per I2C transaction
};

// spidev's bufsiz when the module is loaded without one.
constexpr std::size_t kSpidevDefaultBufsiz = 4096;

constexpr uint64_t kNsPerS = 1'000'000'000;
constexpr uint64_t kI2cHz = 100'000;  // i2c_arm's default at the full core clock
constexpr uint64_t kMaxSpiDivider = 65536;

// How spi-bcm2835 (Pi 3, Pi 4) sends a transfer, as its transfer_one
// decides: polled when it lasts under polling_limit_us (30) at 9 clocks a
// byte, that is shorter than the clock over 300,000 bytes; else by DMA from
// BCM2835_SPI_DMA_MIN_LENGTH (96) bytes on; else from its interrupt. Polled
// and interrupt-driven bytes leave a clock's pause after each; DMA runs the
// clock without gaps.
enum class SpiMode { polled, interrupt, dma };
constexpr uint64_t kPollingLimitUs = 30;
constexpr uint64_t kPolledHzPerByte = 9 * 1'000'000 / kPollingLimitUs;
constexpr std::size_t kDmaFromBytes = 96;

// The clock each board's SPI0 divides. The SoCs' SPI and I2C run from the
// core clock, which the firmware drops out of turbo under light load unless
// force_turbo=1 or core_freq_min holds it; spi-bcm2835 keeps the divider it
// worked out for the full clock, so the SPI clock drops with the core. The
// Pi 5's RP1 has a clock of its own that does not drop.
struct BoardClock {
    Board board;
    uint64_t full_hz;        // source clock at full speed
    uint64_t idle_hz;        // and out of turbo
    unsigned polled_clocks;  // clocks a byte not sent by DMA
};
constexpr BoardClock kBoardClocks[] = {
    {Board::pi3, 400'000'000, 250'000'000, 9},  // core clock
    {Board::pi4, 500'000'000, 200'000'000, 9},  // core clock; core_freq_min 200 MHz
    {Board::pi5, 200'000'000, 200'000'000, 8},  // the RP1's clk_sys, spi-dw
};

constexpr const BoardClock *board_clock(Board board)
{
    for (const BoardClock &entry : kBoardClocks) {
        if (entry.board == board)
            return &entry;
    }
    return nullptr;
}

// Both SPI drivers (spi-bcm2835 and the RP1's spi-dw) take the smallest even
// divider that does not exceed the requested rate.
constexpr uint64_t spi_divider(uint64_t source_hz, uint64_t requested_hz)
{
    if (requested_hz == 0)
        return kMaxSpiDivider;
    uint64_t div = (source_hz + requested_hz - 1) / requested_hz;
    div += div % 2;
    return div < 2 ? 2 : div > kMaxSpiDivider ? kMaxSpiDivider : div;
}

// At an even divider every board's SPI clock lasts a whole number of
// nanoseconds, at full speed and out of turbo.
struct SpiTiming {
    uint64_t clock_ns;               // one SPI clock
    unsigned polled_clocks;          // clocks a byte not sent by DMA
    std::size_t polled_below_bytes;  // transfers shorter are polled
};

constexpr SpiTiming spi_timing(Board board, uint64_t requested_hz, bool core_at_full_speed)
{
    const BoardClock *clock = board_clock(board);
    if (clock == nullptr)
        return {requested_hz ? kNsPerS / requested_hz : 0, 8, 0};
    const uint64_t source = core_at_full_speed ? clock->full_hz : clock->idle_hz;
    const uint64_t divider = spi_divider(clock->full_hz, requested_hz);
    // The driver reckons the limit from the clock it read at start, the
    // full one, whatever the core runs at now.
    return {divider * kNsPerS / source, clock->polled_clocks,
            static_cast<std::size_t>(clock->full_hz / divider / kPolledHzPerByte)};
}

constexpr SpiMode spi_mode(const SpiTiming &timing, std::size_t len)
{
    if (len < timing.polled_below_bytes)
        return SpiMode::polled;
    return len >= kDmaFromBytes ? SpiMode::dma : SpiMode::interrupt;
}

// Wire time of one transfer of len bytes.
constexpr uint64_t spi_wire_ns(const SpiTiming &timing, std::size_t len)
{
    const unsigned clocks = spi_mode(timing, len) == SpiMode::dma ? 8 : timing.polled_clocks;
    return len * clocks * timing.clock_ns;
}

// The transfers below this length take polled_clocks a byte.
constexpr std::size_t spi_gapped_below_bytes(const SpiTiming &timing)
{
    return timing.polled_below_bytes > kDmaFromBytes ? timing.polled_below_bytes : kDmaFromBytes;
}

// The SPI clock in hertz, as the board really runs it.
constexpr uint64_t spi_clock_hz(Board board, uint64_t requested_hz, bool core_at_full_speed)
{
    const BoardClock *clock = board_clock(board);
    if (clock == nullptr)
        return requested_hz;
    const uint64_t source = core_at_full_speed ? clock->full_hz : clock->idle_hz;
    return source / spi_divider(clock->full_hz, requested_hz);
}

// I2C's divider runs from the same clock and drops with it.
constexpr uint64_t i2c_hz(Board board, bool core_at_full_speed)
{
    const BoardClock *clock = board_clock(board);
    if (clock == nullptr || core_at_full_speed)
        return kI2cHz;
    return kI2cHz * clock->idle_hz / clock->full_hz;
}

}  // namespace lcdkit::pi_bus

#endif
