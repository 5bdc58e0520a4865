// The bus-time model: what each call costs a Raspberry Pi, charged to the
// emulated clock. Wire time at the SPI clock the board really runs, and a
// cost per ioctl, per transfer inside one, per GPIO call and per I2C
// transaction, counted as our Linux backend makes them.
#include "sim_internal.h"
#include "spi_batch.h"

#include <algorithm>

namespace lcdsim::detail {
namespace {

namespace batch = lcdkit::spi_batch;

constexpr uint64_t kNsPerUs = 1000;
constexpr uint64_t kNsPerS = 1'000'000'000;
constexpr uint64_t kI2cHz = 100'000;  // the Pi's default i2c_arm rate
constexpr uint64_t kMaxDivider = 65536;

// The clock each board's SPI0 divides. Both drivers (spi-bcm2835 and the
// RP1's spi-dw) take the smallest even divider that does not exceed the
// requested rate.
struct BoardClock {
    Board board;
    uint64_t source_hz;
};
constexpr BoardClock kBoardClocks[] = {
    {Board::pi3, 400'000'000},  // core clock; 250 MHz with enable_uart=1
    {Board::pi4, 500'000'000},  // core clock
    {Board::pi5, 200'000'000},  // the RP1's clk_sys
};

struct Model {
    BusModel config;
    batch::Batch queued;
};

Model &model()
{
    static auto *m = new Model;  // never destroyed: the interrupt thread may outlive main
    return *m;
}

uint64_t source_hz(Board board)
{
    for (const BoardClock &entry : kBoardClocks) {
        if (entry.board == board)
            return entry.source_hz;
    }
    return 0;
}

uint64_t divider(uint64_t source, uint32_t requested_hz)
{
    if (requested_hz == 0)
        return kMaxDivider;
    uint64_t div = (source + requested_hz - 1) / requested_hz;
    div += div % 2;
    return std::clamp<uint64_t>(div, 2, kMaxDivider);
}

// Every board's source clock is a multiple of 100 MHz, so a byte's time is
// a whole number of nanoseconds.
uint64_t wire_ns(uint32_t requested_hz, size_t len)
{
    const uint64_t source = source_hz(model().config.board);
    return len * (8 * divider(source, requested_hz) * kNsPerS / source);
}

uint64_t us(uint32_t value) { return value * kNsPerUs; }

}  // namespace

bool bus_timed() { return model().config.board != Board::none; }

void set_bus_model_locked(const BusModel &config)
{
    model().config = config;
    model().queued.clear();
}

const BusModel &bus_model_locked() { return model().config; }

size_t bus_max_transfer() { return batch::max_transfer(model().config.spi_bufsiz); }

void bus_time_power_on() { model().queued.clear(); }

void bus_time_spi_write(Lock &lock, uint32_t speed_hz, size_t len)
{
    Model &m = model();
    if (!bus_timed() || len == 0)
        return;
    uint64_t ns = us(m.config.spi_transfer_us) + wire_ns(speed_hz, len);
    if (!m.queued.fits(len, m.config.spi_bufsiz))
        m.queued.clear();
    if (m.queued.empty())
        ns += us(m.config.spi_call_us);
    m.queued.add(len);
    spend(lock, ns);
}

void bus_time_spi_read_write(Lock &lock, uint32_t speed_hz, size_t len)
{
    bus_time_flush();
    if (!bus_timed() || len == 0)
        return;
    const BusModel &c = model().config;
    const size_t limit = bus_max_transfer();
    const uint64_t messages = (len + limit - 1) / limit;
    spend(lock, messages * (us(c.spi_call_us) + us(c.spi_transfer_us)) + wire_ns(speed_hz, len));
}

void bus_time_flush() { model().queued.clear(); }

void bus_time_gpio_call(Lock &lock)
{
    bus_time_flush();
    if (bus_timed())
        spend(lock, us(model().config.gpio_call_us));
}

void bus_time_i2c(Lock &lock, size_t len)
{
    bus_time_flush();
    if (!bus_timed())
        return;
    // Nine clocks a byte (eight bits and the acknowledge), the address byte
    // included, and one bit time each for start and stop.
    const uint64_t bits = 9 * (len + 1) + 2;
    spend(lock, us(model().config.i2c_call_us) + bits * kNsPerS / kI2cHz);
}

void bus_time_i2c_read_register(Lock &lock, size_t len)
{
    bus_time_flush();
    if (!bus_timed())
        return;
    // The address and register, a repeated start, the address again and
    // the bytes read: one start, one stop and one call in all.
    const uint64_t bits = 9 * 2 + 1 + 9 * (len + 1) + 2;
    spend(lock, us(model().config.i2c_call_us) + bits * kNsPerS / kI2cHz);
}

}  // namespace lcdsim::detail

namespace lcdsim {

BusModel bus_model()
{
    detail::ModuleAccess guard;
    return detail::bus_model_locked();
}

void set_bus_model(const BusModel &config)
{
    detail::ModuleAccess guard;
    detail::set_bus_model_locked(config);
}

uint32_t spi_clock_hz(Board board, uint32_t requested_hz)
{
    const uint64_t source = detail::source_hz(board);
    if (source == 0)
        return requested_hz;
    return static_cast<uint32_t>(source / detail::divider(source, requested_hz));
}

uint64_t now_us()
{
    detail::ModuleAccess guard;
    return detail::now_ns() / detail::kNsPerUs;
}

}  // namespace lcdsim
