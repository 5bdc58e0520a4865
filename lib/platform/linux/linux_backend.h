/*
 * Internals of the Linux backend of platform.h that tests reach: the pure
 * decisions (which GPIO chip, which PWM channel, how a long SPI transfer is
 * cut, what duty cycle a PWM value gives, which fix a failure needs) and the
 * device roots, which tests point at a fake tree. C++ only; not installed.
 */
#ifndef LCDKIT_LINUX_BACKEND_H
#define LCDKIT_LINUX_BACKEND_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spi_batch.h"

namespace lcdkit::linux_hw {

// ---- device roots ----
// "/dev" and "/sys" unless a test moved them; call before any platform.h call.
void set_roots(std::string dev_dir, std::string sys_dir);
const std::string &dev_dir();
const std::string &sys_dir();

// ---- GPIO chip of the 40-pin header ----
struct GpioChip {
    std::string path;
    std::string label;
};
// Labels of the pin controllers that carry the header, best first: on a
// Pi 5 the header is on the RP1 even where the SoC's own chip is listed.
constexpr std::string_view kHeaderChipLabels[] = {"pinctrl-rp1", "pinctrl-bcm2711",
                                                  "pinctrl-bcm2835"};
// Those labels for a message: "a, b, c or d".
std::string header_chip_labels();
// Index of the header's chip in chips (in chip-number order), if any.
std::optional<std::size_t> select_gpio_chip(std::span<const GpioChip> chips);
// The gpiochipN entries of dir, in the order of N; an empty list if dir
// cannot be read.
std::vector<std::string> list_gpio_chips(const std::string &dir);

// ---- edge events ----
// Reads edge events from fd and calls callback once per batch read, until
// fd reports end of file (true) or an error (false, errno set). Edges that
// arrive while the callback runs are queued by the kernel and give one more
// call.
bool wait_for_edges(int fd, const std::function<void()> &callback);

// ---- SPI ----
constexpr std::size_t kDefaultSpiBufsiz = spi_batch::kDefaultBufsiz;
// spidev's bufsiz parameter as the text of its sysfs file; the default when
// the text is not a positive number.
std::size_t parse_spi_bufsiz(std::string_view text);
// spidev's limit for one message, read from <sys>/module/spidev/parameters.
std::size_t spi_bufsiz();
// The running kernel's word size (from uname), which sets how much of
// bufsiz each transfer reserves; a test may claim another (0: ask again).
int kernel_bits();
void set_kernel_bits(int bits);

struct SpiMessage {
    std::size_t offset;
    std::size_t length;
};
// How a transfer of len bytes goes out as consecutive messages of at most
// bufsiz bytes (a bufsiz of 0 counts as the default).
constexpr std::size_t spi_message_count(std::size_t len, std::size_t bufsiz)
{
    if (bufsiz == 0)
        bufsiz = kDefaultSpiBufsiz;
    return (len + bufsiz - 1) / bufsiz;
}
constexpr SpiMessage spi_message(std::size_t len, std::size_t bufsiz, std::size_t index)
{
    if (bufsiz == 0)
        bufsiz = kDefaultSpiBufsiz;
    const std::size_t offset = index * bufsiz;
    return {offset, len - offset < bufsiz ? len - offset : bufsiz};
}

// ---- PWM on GPIO 18 ----
constexpr int kPwmPin = 18;
// wiringPi's default: 1024 steps of 32 cycles of the 19.2 MHz oscillator.
constexpr int kPwmRange = 1024;
constexpr std::uint64_t kPwmPeriodNs = 1'706'667;
// Duty cycle for a pwmWrite value: value / range of the period, clamped.
constexpr std::uint64_t pwm_duty_ns(int value, std::uint64_t period_ns = kPwmPeriodNs)
{
    if (value <= 0)
        return 0;
    if (value >= kPwmRange)
        return period_ns;
    return period_ns * static_cast<std::uint64_t>(value) / kPwmRange;
}

struct PwmChip {
    std::string path;                     // <sys>/class/pwm/pwmchipN
    std::string device;                   // name of the device it belongs to
    std::vector<std::string> compatible;  // the device tree's compatible strings
    unsigned npwm;
    // The pin in the device tree's gpios property, for a chip that drives
    // one pin of its own (pwm-pio).
    std::optional<unsigned> gpio;
};
struct PwmChannel {
    std::size_t chip;  // index into the list
    unsigned channel;
};
// The channel that drives GPIO 18 (with the pwm or the Pi 5's pwm-pio
// overlay), if any chip has it.
std::optional<PwmChannel> select_pwm_channel(std::span<const PwmChip> chips);
// The PWM chips under <sys>/class/pwm, in chip-number order.
std::vector<PwmChip> list_pwm_chips();

// ---- diagnostics ----
enum class Device { gpio, spi, i2c, pwm };
// What the user can do about err on that kind of device.
std::string_view fix_for(Device device, int err);
// What the user can do when I2C_SLAVE refuses address with err: EBUSY
// means a kernel driver is bound to it, put there by an overlay.
std::string i2c_address_fix(int address, int err);
// One line on standard error: "lcdkit: <path>: <what>: <error>; <fix>",
// with the fix from fix_for or as given.
void report(Device device, const std::string &path, std::string_view what, int err);
void report(const std::string &path, std::string_view what, int err, std::string_view fix);

}  // namespace lcdkit::linux_hw

#endif
