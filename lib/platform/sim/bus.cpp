// The Pi side of the module: GPIO lines, PWM, the SPI channels and the I2C
// handles, with every call traced. The lines feed the two controller models.
#include "platform.h"
#include "sim_internal.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

namespace lcdsim::detail {
namespace {

// Carries out the wiringPi calls on one shared Bus record and passes their effects to the panel
// and touch models. Each extern "C" function first takes a ModuleAccess guard; the detail
// functions take none themselves and work on the same state, with i2c_read_register being handed
// its caller's lock. A typical call charges its bus time, writes its trace line, then tests for
// injected faults and bad arguments, so failed calls often show in the trace too. gpio_power_on
// sets the starting state that the other functions build on: lines high, backend levels unknown,
// no channel or handle open.
constexpr uint8_t kMisoIdle = 0xFF;  // nothing drives MISO: the line idles high
constexpr int kSpiChannels = 2;
constexpr int kFirstI2cHandle = 3;  // like a file descriptor after stdin/out/err

struct Bus {
    // Every line idles high: the module pulls its reset lines and TP_INT up,
    // and wiringPi leaves the level alone when it changes the mode.
    bool output_level[kPinCount] = {};
    bool refused[kPinCount] = {};  // held by "another program": set-up and writes fail
    bool pins_ok = true;
    bool spi_open[kSpiChannels] = {};
    uint32_t spi_speed_hz[kSpiChannels] = {};
    // The level our Linux backend knows a line holds (-1: unknown); a write
    // of that level makes no call there, so it costs nothing here.
    int8_t backend_level[kPinCount] = {};
    std::vector<uint8_t> i2c_address;  // by handle - kFirstI2cHandle
    int raise_signal = 0;              // raise_during_transfer; 0: none armed
    uint64_t raise_after_bytes = 0;    // data bytes still to come before it
};

Bus &bus()
{
    static auto *b = new Bus;  // never destroyed: the interrupt thread may outlive main
    return *b;
}

// The level TP_INT reads as. It changes only through drive_touch_interrupt and gpio_power_on, so a
// digitalWrite to that pin cannot alter what digitalRead returns.
bool touch_interrupt_level = true;

bool valid_pin(int pin) { return pin >= 0 && pin < kPinCount; }

const char *mode_name(int mode)
{
    switch (mode) {
    case INPUT:
        return "in";
    case OUTPUT:
        return "out";
    case PWM_OUTPUT:
        return "pwm";
    default:
        return "other";
    }
}

const char *pull_name(int pud)
{
    switch (pud) {
    case PUD_UP:
        return "up";
    case PUD_DOWN:
        return "down";
    case PUD_OFF:
        return "off";
    default:
        return "other";
    }
}

// The device behind an I2C handle, or -1 for a handle that was never opened.
int i2c_device(int fd)
{
    const auto &addresses = bus().i2c_address;
    // With two devices opened the valid handles are 3 and 4: handle 2 gives index -1 and handle 5
    // gives index 2, and both are turned away.
    int index = fd - kFirstI2cHandle;
    if (index < 0 || index >= static_cast<int>(addresses.size()))
        return -1;
    return addresses[static_cast<size_t>(index)];
}

}  // namespace

bool spi_channel_open(int channel)
{
    // The range tests must come first, as they keep a bad channel number from indexing spi_open.
    return channel >= 0 && channel < kSpiChannels && bus().spi_open[channel];
}

uint32_t spi_speed_hz(int channel)
{
    return spi_channel_open(channel) ? bus().spi_speed_hz[channel] : 0;
}

bool spi_transfer(int channel, const uint8_t *data, size_t len)
{
    if (len > 0 && !data)
        return false;
    // Sampled once, so the trace, the panel and the signal countdown all see the same D/C level
    // for the whole transfer.
    const bool dc = pin_level_of(kPinLcdDc);
    if (tracing()) {
        char head[48];
        std::snprintf(head, sizeof head, "spi %d dc=%d %zu", channel, dc ? 1 : 0, len);
        trace_bytes(head, data, len);
    }
    // An SPI fault injected after the start fails the writes, as a
    // transfer that times out on the Pi.
    if (!spi_channel_open(channel) || failing(Fault::spi))
        return false;
    // A transfer on the other open channel succeeds but reaches no model.
    if (channel == kPanelSpiChannel)
        panel_transfer(dc, data, len);
    if (Bus &b = bus(); b.raise_signal != 0 && dc) {
        // Only bytes sent with D/C high count, and the min stops the unsigned counter from
        // wrapping below zero. Armed with 100, two 60-byte data transfers leave 40 and then 0, and
        // the signal is raised after the panel has taken the second one whole.
        b.raise_after_bytes -= std::min<uint64_t>(b.raise_after_bytes, len);
        // The exchange disarms before raising, so a handler that sends SPI data itself does not
        // set the signal off again.
        if (b.raise_after_bytes == 0)
            std::raise(std::exchange(b.raise_signal, 0));
    }
    return true;
}

// gpio_power_on clears the mark, so a line has to be refused after power-on to stay refused.
void refuse_line(int pin)
{
    if (valid_pin(pin))
        bus().refused[pin] = true;
}

// Once false, it stays false until the next gpio_power_on.
bool pins_ok() { return bus().pins_ok; }

void gpio_power_on()
{
    Bus &b = bus();
    for (bool &level : b.output_level)
        level = true;
    for (bool &refused : b.refused)
        refused = false;
    b.pins_ok = true;
    for (bool &open : b.spi_open)
        open = false;
    // -1 equals neither level, so the first digitalWrite to a line is charged whichever level it
    // writes.
    for (int8_t &level : b.backend_level)
        level = -1;
    // Handles from before power-on stop working, and numbering starts at 3 again.
    b.i2c_address.clear();
    b.raise_signal = 0;
    touch_interrupt_level = true;
}

bool i2c_read_register(Lock &lock, int fd, uint8_t reg, uint8_t *data, size_t len)
{
    if (i2c_device(fd) >= 0)
        bus_time_i2c_read_register(lock, len);
    // The order matters: touch_write changes the model, so it runs only when no fault is injected
    // and the handle is the touch controller's.
    const bool answered = !failing(Fault::i2c_read) && i2c_device(fd) == lcdsim::kTouchAddress &&
                          touch_write(&reg, 1);
    // Gathered here first, so data stays untouched on a nack. With len 0 only the register number
    // is written.
    std::vector<uint8_t> read;
    for (size_t i = 0; answered && i < len; ++i)
        read.push_back(static_cast<uint8_t>(touch_read()));
    if (!answered) {
        trace("i2c-read-reg %02x nack", reg);
        return false;
    }
    char head[32];
    std::snprintf(head, sizeof head, "i2c-read-reg %02x", reg);
    trace_bytes(head, read.data(), read.size());
    std::copy(read.begin(), read.end(), data);
    return true;
}

void arm_raise(int signal, uint64_t after_bytes)
{
    bus().raise_signal = signal;
    bus().raise_after_bytes = after_bytes;
}

bool pin_level_of(int pin)
{
    if (pin == kPinTpInt)
        return touch_interrupt_level;
    return valid_pin(pin) && bus().output_level[pin];
}

void drive_touch_interrupt(bool level) { touch_interrupt_level = level; }

}  // namespace lcdsim::detail

using namespace lcdsim::detail;
using lcdsim::Fault;

extern "C" {

int wiringPiSetupGpio(void)
{
    ModuleAccess guard;
    return failing(Fault::gpio) ? -1 : 0;
}

void pinMode(int pin, int mode)
{
    ModuleAccess guard;
    bus_time_gpio_call(guard.lock());
    trace("mode %d %s", pin, mode_name(mode));
    // That backend requests an output at level 0.
    if (valid_pin(pin))
        bus().backend_level[pin] = mode == OUTPUT ? 0 : -1;
    if (valid_pin(pin) && bus().refused[pin])
        bus().pins_ok = false;
}

void pullUpDnControl(int pin, int pud)
{
    ModuleAccess guard;
    bus_time_gpio_call(guard.lock());
    trace("pull %d %s", pin, pull_name(pud));
}

void digitalWrite(int pin, int value)
{
    ModuleAccess guard;
    const bool level = value != 0;
    // After pinMode to OUTPUT the known level is 0, so writing 0 costs nothing and writing 1 is
    // charged once. The trace line below appears either way.
    if (valid_pin(pin) && bus().backend_level[pin] != level) {
        bus_time_gpio_call(guard.lock());
        bus().backend_level[pin] = level;
    }
    trace("write %d %d", pin, level ? 1 : 0);
    if (!valid_pin(pin))
        return;
    // A refused line keeps its old level and the models hear nothing; pins_ok is the only sign, as
    // the call returns void.
    if (bus().refused[pin]) {
        bus().pins_ok = false;
        return;
    }
    bus().output_level[pin] = level;
    if (pin == kPinLcdRst)
        panel_reset_line(level);
    else if (pin == kPinLcdBl)
        panel_backlight(level);
    else if (pin == kPinTpRst)
        touch_reset_line(level);
}

int digitalRead(int pin)
{
    ModuleAccess guard;
    bus_time_gpio_call(guard.lock());
    const int level = pin_level_of(pin) ? 1 : 0;
    trace("read %d %d", pin, level);
    return level;
}

void pwmWrite(int pin, int value)
{
    ModuleAccess guard;
    bus_time_gpio_call(guard.lock());
    trace("pwm %d %d", pin, value);
    // The panel model learns only lit or dark: any value but 0 counts as lit.
    if (pin == kPinLcdBl)
        panel_backlight(value != 0);
}

int wiringPiSPISetup(int channel, int speed)
{
    ModuleAccess guard;
    trace("spi-open %d %d", channel, speed);
    if (failing(Fault::spi) || channel < 0 || channel >= kSpiChannels)
        return -1;
    bus().spi_open[channel] = true;
    // A negative speed is stored as 0, since the cast alone would turn -1 into 4294967295 Hz.
    bus().spi_speed_hz[channel] = static_cast<uint32_t>(speed > 0 ? speed : 0);
    return channel;
}

int wiringPiSPIDataRW(int channel, unsigned char *data, int len)
{
    ModuleAccess guard;
    if (len >= 0 && spi_channel_open(channel))
        bus_time_spi_read_write(guard.lock(), spi_speed_hz(channel), static_cast<size_t>(len));
    else
        bus_time_flush();
    // The sign test has to precede the cast, which would make a negative length huge.
    if (len < 0 || !spi_transfer(channel, data, static_cast<size_t>(len)))
        return -1;
    // The received bytes replace the sent ones, so this must follow spi_transfer, which still
    // reads data.
    std::memset(data, kMisoIdle, static_cast<size_t>(len));
    return len;
}

int wiringPiI2CSetup(const int devId)
{
    ModuleAccess guard;
    trace("i2c-open %02x", static_cast<unsigned>(devId) & 0xFFu);
    if (failing(Fault::i2c) || devId < 0 || devId > 0x7F)
        return -1;
    auto &addresses = bus().i2c_address;
    // Any 7-bit address gets a handle; one with no device behind it fails only when it is read or
    // written.
    addresses.push_back(static_cast<uint8_t>(devId));
    return kFirstI2cHandle + static_cast<int>(addresses.size()) - 1;
}

int wiringPiI2CRead(int fd)
{
    ModuleAccess guard;
    int value = -1;
    if (i2c_device(fd) >= 0)
        bus_time_i2c(guard.lock(), 1);
    if (!failing(Fault::i2c_read) && i2c_device(fd) == lcdsim::kTouchAddress)
        value = touch_read();
    if (value < 0)
        trace("i2c-read nack");
    else
        trace("i2c-read %02x", static_cast<unsigned>(value));
    return value < 0 ? -1 : value;
}

int wiringPiI2CWrite(int fd, int data)
{
    ModuleAccess guard;
    // Only the low eight bits go out: 0x1FF is sent as 0xFF.
    const uint8_t byte = static_cast<uint8_t>(data);
    if (i2c_device(fd) >= 0)
        bus_time_i2c(guard.lock(), 1);
    trace_bytes("i2c-write", &byte, 1);
    if (i2c_device(fd) != lcdsim::kTouchAddress)
        return -1;
    return touch_write(&byte, 1) ? 0 : -1;
}

int wiringPiI2CWriteReg8(int fd, int reg, int data)
{
    ModuleAccess guard;
    const uint8_t bytes[2] = {static_cast<uint8_t>(reg), static_cast<uint8_t>(data)};
    if (i2c_device(fd) >= 0)
        bus_time_i2c(guard.lock(), 2);
    // Register and value go to the model in one touch_write, as a single transaction.
    trace_bytes("i2c-write", bytes, 2);
    if (i2c_device(fd) != lcdsim::kTouchAddress)
        return -1;
    return touch_write(bytes, 2) ? 0 : -1;
}

int wiringPiISR(int pin, int edgeType, void (*function)(void))
{
    ModuleAccess guard;
    bus_time_gpio_call(guard.lock());
    static constexpr const char *kEdgeNames[] = {"setup", "falling", "rising", "both"};
    // Guards the lookups in kEdgeNames, which has entries for 0 to 3 only.
    const bool known = edgeType >= INT_EDGE_SETUP && edgeType <= INT_EDGE_BOTH;
    trace("isr %d %s", pin, known ? kEdgeNames[edgeType] : "other");
    if (edgeType != INT_EDGE_FALLING) {
        // Accepted, it would never call back: TP_INT's falling edges are all there is.
        std::fprintf(stderr,
                     "lcdsim: wiringPiISR: GPIO %d: edge type %d (%s) is not emulated; use "
                     "INT_EDGE_FALLING\n",
                     pin, edgeType, known ? kEdgeNames[edgeType] : "unknown");
        return -1;
    }
    if (failing(Fault::isr) || !valid_pin(pin) || !function)
        return -1;
    register_isr(pin, function);
    return 0;
}

}  // extern "C"
