// Backlight PWM through sysfs (/sys/class/pwm) on the channel that the pwm
// overlay routes to GPIO 18, or the Pi 5's pwm-pio on GPIO 18.
#include "backend_internal.h"
#include "linux_backend.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace lcdkit::linux_hw {
namespace {

struct Gpio18Channel {
    std::string_view compatible;
    std::string_view device_suffix;  // the block's address, which tells PWM0 from PWM1
    unsigned channel;
    bool own_pin;  // the chip names its pin in the device tree: it must be GPIO 18
};
constexpr Gpio18Channel kGpio18Channels[] = {
    {"raspberrypi,rp1-pwm", "98000.pwm", 2, false},  // Pi 5: RP1 PWM0 (PWM1 at 9c000: the fan)
    {"raspberrypi,pwm-pio-rp1", "", 0, true},        // Pi 5: dtoverlay=pwm-pio,gpio=18
    {"brcm,bcm2835-pwm", "20c000.pwm", 0, false},    // Pi 1 to 4: PWM0 (PWM1 at 20c800: audio)
};

// udev hands the channel's files to the gpio group shortly after the
// export, one file at a time.
constexpr auto kUdevWait = std::chrono::seconds(3);
constexpr auto kUdevPoll = std::chrono::milliseconds(10);
constexpr const char *kChannelFiles[] = {"period", "duty_cycle", "enable"};

enum class State { unknown, absent, failed, ready };
State g_state = State::unknown;
std::string g_channel_dir;
ReportOnce g_report_absent;
ReportOnce g_report_write_failure;

unsigned parse_unsigned(std::string_view text)
{
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

std::string link_target_name(const std::string &path)
{
    char target[512];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0)
        return {};
    const std::string_view link(target, static_cast<std::size_t>(n));
    return std::string(link.substr(link.find_last_of('/') + 1));
}

std::vector<std::string> split_at_nul(const std::string &text)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The second cell of a gpios property (phandle, pin, flags; big-endian).
std::optional<unsigned> gpios_pin(const std::optional<std::string> &cells)
{
    if (!cells || cells->size() < 8)
        return std::nullopt;
    unsigned pin = 0;
    for (std::size_t i = 4; i < 8; ++i)
        pin = pin << 8 | static_cast<unsigned char>((*cells)[i]);
    return pin;
}

// A write refused for want of permission is tried again until the deadline:
// udev may not have reached the file yet.
bool write_reported(const std::string &path, const std::string &text, const char *what,
                    std::chrono::steady_clock::time_point deadline)
{
    int err = write_file(path, text);
    while ((err == EACCES || err == EPERM) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kUdevPoll);
        err = write_file(path, text);
    }
    if (err != 0)
        report(Device::pwm, path, what, err);
    return err == 0;
}

}  // namespace

std::optional<PwmChannel> select_pwm_channel(std::span<const PwmChip> chips)
{
    for (const Gpio18Channel &wanted : kGpio18Channels) {
        for (std::size_t i = 0; i < chips.size(); ++i) {
            const PwmChip &chip = chips[i];
            const bool compatible = std::find(chip.compatible.begin(), chip.compatible.end(),
                                              wanted.compatible) != chip.compatible.end();
            if (compatible && chip.device.ends_with(wanted.device_suffix) &&
                chip.npwm > wanted.channel &&
                (!wanted.own_pin || chip.gpio == static_cast<unsigned>(kPwmPin)))
                return PwmChannel{i, wanted.channel};
        }
    }
    return std::nullopt;
}

std::vector<PwmChip> list_pwm_chips()
{
    std::vector<PwmChip> chips;
    for (const std::string &path : list_numbered_entries(sys_dir() + "/class/pwm", "pwmchip")) {
        chips.push_back({path, link_target_name(path + "/device"),
                         split_at_nul(read_file(path + "/device/of_node/compatible").value_or("")),
                         parse_unsigned(read_file(path + "/npwm").value_or("0")),
                         gpios_pin(read_file(path + "/device/of_node/gpios"))});
    }
    return chips;
}

bool pwm_start()
{
    if (g_state != State::unknown)
        return g_state == State::ready;
    const std::vector<PwmChip> chips = list_pwm_chips();
    const auto selected = select_pwm_channel(chips);
    if (!selected) {
        g_state = State::absent;
        return false;
    }
    const std::string &chip = chips[selected->chip].path;
    const std::string channel = std::to_string(selected->channel);
    g_channel_dir = chip + "/pwm" + channel;
    g_state = State::failed;
    // EBUSY: exported already, by an earlier run or by hand.
    if (const int err = write_file(chip + "/export", channel); err != 0 && err != EBUSY) {
        report(Device::pwm, chip + "/export", "cannot export channel " + channel, err);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kUdevWait;
    for (const char *file : kChannelFiles) {
        while (::access((g_channel_dir + "/" + file).c_str(), W_OK) != 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kUdevPoll);
    }
    // A period below an earlier run's duty cycle would be refused.
    if (!write_reported(g_channel_dir + "/duty_cycle", "0", "cannot clear the duty cycle",
                        deadline) ||
        !write_reported(g_channel_dir + "/period", std::to_string(kPwmPeriodNs),
                        "cannot set the period", deadline) ||
        !write_reported(g_channel_dir + "/enable", "1", "cannot enable the channel", deadline))
        return false;
    g_state = State::ready;
    return true;
}

void pwm_report_absent()
{
    if (g_state == State::absent)
        g_report_absent(Device::pwm, sys_dir() + "/class/pwm",
                        "no PWM channel for GPIO 18, so the backlight stays fully on", ENOENT);
}

void pwm_set_value(int value)
{
    if (g_state != State::ready)
        return;
    const std::string path = g_channel_dir + "/duty_cycle";
    const int err = write_file(path, std::to_string(pwm_duty_ns(value)));
    if (err != 0)
        g_report_write_failure(Device::pwm, path, "cannot set the duty cycle (not reported again)",
                               err);
}

}  // namespace lcdkit::linux_hw
