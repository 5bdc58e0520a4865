// The Pi side of the module: GPIO lines, PWM, the SPI channels and the I2C
// handles, with every call traced. The lines feed the two controller models.
#include "platform.h"
#include "platform_ext.h"
#include "sim_internal.h"

#include <cstring>

namespace lcdsim::detail {
namespace {

constexpr uint8_t kMisoIdle = 0xFF;  // nothing drives MISO: the line idles high
constexpr int kSpiChannels = 2;
constexpr size_t kSpiBufsiz = 4096;  // spidev's default limit per transfer
constexpr int kFirstI2cHandle = 3;   // like a file descriptor after stdin/out/err

struct Bus {
    // Every line idles high: the module pulls its reset lines and TP_INT up,
    // and wiringPi leaves the level alone when it changes the mode.
    bool output_level[kPinCount] = {};
    bool refused[kPinCount] = {};  // held by "another program": set-up and writes fail
    bool pins_ok = true;
    bool spi_open[kSpiChannels] = {};
    std::vector<uint8_t> i2c_address;  // by handle - kFirstI2cHandle
};

Bus &bus()
{
    static auto *b = new Bus;  // never destroyed: the interrupt thread may outlive main
    return *b;
}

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
    int index = fd - kFirstI2cHandle;
    if (index < 0 || index >= static_cast<int>(addresses.size()))
        return -1;
    return addresses[static_cast<size_t>(index)];
}

// One transfer as the panel sees it; false for a channel that is not open.
bool spi_transfer(int channel, const uint8_t *data, size_t len)
{
    if (len > 0 && !data)
        return false;
    const bool dc = pin_level_of(kPinLcdDc);
    char head[48];
    std::snprintf(head, sizeof head, "spi %d dc=%d %zu", channel, dc ? 1 : 0, len);
    trace_bytes(head, data, len);
    if (channel < 0 || channel >= kSpiChannels || !bus().spi_open[channel])
        return false;
    if (channel == kPanelSpiChannel)
        panel_transfer(dc, data, len);
    return true;
}

}  // namespace

void refuse_line(int pin)
{
    if (valid_pin(pin))
        bus().refused[pin] = true;
}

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
    b.i2c_address.clear();
    touch_interrupt_level = true;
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
    trace("mode %d %s", pin, mode_name(mode));
    if (valid_pin(pin) && bus().refused[pin])
        bus().pins_ok = false;
}

void pullUpDnControl(int pin, int pud)
{
    ModuleAccess guard;
    trace("pull %d %s", pin, pull_name(pud));
}

void digitalWrite(int pin, int value)
{
    ModuleAccess guard;
    const bool level = value != 0;
    trace("write %d %d", pin, level ? 1 : 0);
    if (!valid_pin(pin))
        return;
    if (bus().refused[pin]) {
        bus().pins_ok = false;
        return;
    }
    bus().output_level[pin] = level;
    if (pin == kPinLcdRst)
        panel_reset_line(level);
    else if (pin == kPinTpRst)
        touch_reset_line(level);
}

int digitalRead(int pin)
{
    ModuleAccess guard;
    const int level = pin_level_of(pin) ? 1 : 0;
    trace("read %d %d", pin, level);
    return level;
}

void pwmWrite(int pin, int value)
{
    ModuleAccess guard;
    trace("pwm %d %d", pin, value);
}

int wiringPiSPISetup(int channel, int speed)
{
    ModuleAccess guard;
    trace("spi-open %d %d", channel, speed);
    if (failing(Fault::spi) || channel < 0 || channel >= kSpiChannels)
        return -1;
    bus().spi_open[channel] = true;
    return channel;
}

int wiringPiSPIDataRW(int channel, unsigned char *data, int len)
{
    ModuleAccess guard;
    if (len < 0 || !spi_transfer(channel, data, static_cast<size_t>(len)))
        return -1;
    std::memset(data, kMisoIdle, static_cast<size_t>(len));
    return len;
}

int lcdkit_pins_ok(void)
{
    ModuleAccess guard;
    return bus().pins_ok ? 1 : 0;
}

size_t lcdkit_spi_max_transfer(int channel)
{
    (void)channel;
    return kSpiBufsiz;
}

int lcdkit_spi_write(int channel, const unsigned char *data, size_t len)
{
    ModuleAccess guard;
    if (len > kSpiBufsiz || !spi_transfer(channel, data, len))
        return -1;
    return static_cast<int>(len);
}

// Nothing is queued: every write reaches the panel model as it is made.
int lcdkit_spi_flush(int channel)
{
    ModuleAccess guard;
    return channel >= 0 && channel < kSpiChannels && bus().spi_open[channel] ? 0 : -1;
}

int wiringPiI2CSetup(const int devId)
{
    ModuleAccess guard;
    trace("i2c-open %02x", static_cast<unsigned>(devId) & 0xFFu);
    if (failing(Fault::i2c) || devId < 0 || devId > 0x7F)
        return -1;
    auto &addresses = bus().i2c_address;
    addresses.push_back(static_cast<uint8_t>(devId));
    return kFirstI2cHandle + static_cast<int>(addresses.size()) - 1;
}

int wiringPiI2CRead(int fd)
{
    ModuleAccess guard;
    int value = -1;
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
    const uint8_t byte = static_cast<uint8_t>(data);
    trace_bytes("i2c-write", &byte, 1);
    if (i2c_device(fd) != lcdsim::kTouchAddress)
        return -1;
    return touch_write(&byte, 1) ? 0 : -1;
}

int wiringPiI2CWriteReg8(int fd, int reg, int data)
{
    ModuleAccess guard;
    const uint8_t bytes[2] = {static_cast<uint8_t>(reg), static_cast<uint8_t>(data)};
    trace_bytes("i2c-write", bytes, 2);
    if (i2c_device(fd) != lcdsim::kTouchAddress)
        return -1;
    return touch_write(bytes, 2) ? 0 : -1;
}

int wiringPiISR(int pin, int edgeType, void (*function)(void))
{
    ModuleAccess guard;
    static constexpr const char *kEdgeNames[] = {"setup", "falling", "rising", "both"};
    const bool known = edgeType >= INT_EDGE_SETUP && edgeType <= INT_EDGE_BOTH;
    trace("isr %d %s", pin, known ? kEdgeNames[edgeType] : "other");
    if (!valid_pin(pin) || !known || !function)
        return -1;
    register_isr(pin, edgeType, function);
    return 0;
}

}  // extern "C"
