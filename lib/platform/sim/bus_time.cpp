// The bus-time model: what each call costs a Raspberry Pi, charged to the
// emulated clock. Wire time at the SPI clock the board really runs, and a
// cost per ioctl, per transfer inside one, per GPIO call and per I2C
// transaction, counted as our Linux backend makes them.
#include "sim_internal.h"
#include "spi_batch.h"

namespace lcdsim::detail {
namespace {

namespace batch = lcdkit::spi_batch;
namespace pi = lcdkit::pi_bus;

constexpr uint64_t kNsPerUs = 1000;

struct Model {
    BusModel config;
    batch::Batch queued;
};

Model &model()
{
    static auto *m = new Model;  // never destroyed: the interrupt thread may outlive main
    return *m;
}

std::size_t align() { return batch::transfer_align(model().config.kernel_bits); }

uint64_t wire_ns(uint32_t requested_hz, size_t len)
{
    const BusModel &c = model().config;
    return pi::spi_wire_ns(pi::spi_timing(c.board, requested_hz, c.core_full_speed), len);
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

size_t bus_max_transfer() { return batch::max_transfer(model().config.spi_bufsiz, align()); }

void bus_time_power_on() { model().queued.clear(); }

void bus_time_spi_write(Lock &lock, uint32_t speed_hz, size_t len)
{
    Model &m = model();
    if (!bus_timed() || len == 0)
        return;
    uint64_t ns = us(m.config.spi_transfer_us) + wire_ns(speed_hz, len);
    if (!m.queued.fits(len, m.config.spi_bufsiz, align()))
        m.queued.clear();
    if (m.queued.empty())
        ns += us(m.config.spi_call_us);
    m.queued.add(len, align());
    spend(lock, ns);
}

void bus_time_spi_read_write(Lock &lock, uint32_t speed_hz, size_t len)
{
    bus_time_flush();
    if (!bus_timed() || len == 0)
        return;
    const BusModel &c = model().config;
    const size_t limit = bus_max_transfer();
    const size_t messages = (len + limit - 1) / limit;
    // Each message is a transfer of its own: the last may be short enough to be polled.
    const uint64_t wire =
        (messages - 1) * wire_ns(speed_hz, limit) + wire_ns(speed_hz, len - (messages - 1) * limit);
    spend(lock, messages * (us(c.spi_call_us) + us(c.spi_transfer_us)) + wire);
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
    const BusModel &c = model().config;
    const uint64_t bits = 9 * (len + 1) + 2;
    spend(lock, us(c.i2c_call_us) + bits * pi::kNsPerS / pi::i2c_hz(c.board, c.core_full_speed));
}

void bus_time_i2c_read_register(Lock &lock, size_t len)
{
    bus_time_flush();
    if (!bus_timed())
        return;
    // The address and register, a repeated start, the address again and
    // the bytes read: one start, one stop and one call in all.
    const BusModel &c = model().config;
    const uint64_t bits = 9 * 2 + 1 + 9 * (len + 1) + 2;
    spend(lock, us(c.i2c_call_us) + bits * pi::kNsPerS / pi::i2c_hz(c.board, c.core_full_speed));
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

uint32_t spi_clock_hz(Board board, uint32_t requested_hz, bool core_full_speed)
{
    return static_cast<uint32_t>(
        lcdkit::pi_bus::spi_clock_hz(board, requested_hz, core_full_speed));
}

uint64_t now_us()
{
    detail::ModuleAccess guard;
    return detail::now_ns() / detail::kNsPerUs;
}

}  // namespace lcdsim
