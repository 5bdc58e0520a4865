// GPIO on the character device (uAPI v2): one line request per pin, edge
// events read by a thread per interrupt pin.
#include "backend_internal.h"
#include "linux_backend.h"
#include "platform.h"
#include "platform_ext.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace lcdkit::linux_hw {

std::optional<std::size_t> select_gpio_chip(std::span<const GpioChip> chips)
{
    for (std::string_view label : kHeaderChipLabels) {
        const auto found = std::find_if(chips.begin(), chips.end(),
                                        [&](const GpioChip &c) { return c.label == label; });
        if (found != chips.end())
            return static_cast<std::size_t>(found - chips.begin());
    }
    return std::nullopt;
}

std::string header_chip_labels()
{
    std::string text;
    for (std::size_t i = 0; i < std::size(kHeaderChipLabels); ++i) {
        text += i == 0 ? "" : i + 1 < std::size(kHeaderChipLabels) ? ", " : " or ";
        text += kHeaderChipLabels[i];
    }
    return text;
}

std::vector<std::string> list_gpio_chips(const std::string &dir)
{
    return list_numbered_entries(dir, "gpiochip");
}

bool wait_for_edges(int fd, const std::function<void()> &callback)
{
    gpio_v2_line_event events[16];
    for (;;) {
        const ssize_t n = ::read(fd, events, sizeof events);
        if (n > 0) {
            callback();
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

namespace {

constexpr int kSpiChipSelectPin = 8;  // SPI0 CE0, spidev's when SPI is on
// Without edge events the callback runs at the touch controller's report rate.
constexpr auto kEdgePollPeriod = std::chrono::milliseconds(10);
constexpr std::size_t kMaxPins = 64;
constexpr char kConsumer[] = "lcdkit";
constexpr std::uint64_t kBiasFlags = GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
                                     GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                                     GPIO_V2_LINE_FLAG_BIAS_DISABLED;
constexpr std::uint64_t kDirectionFlags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
constexpr std::uint64_t kEdgeFlags = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;

struct Chip {
    int fd = -1;
    std::string path;
    unsigned lines = 0;
};

struct Line {
    int fd = -1;              // the line request, -1 while not requested
    std::uint64_t flags = 0;  // direction, bias and edge of the request
    bool held_by_kernel = false;
    bool refused = false;  // reported once, not asked for again
    bool has_edge_thread = false;
    // The level of an output as set last, -1 if unknown. The backend holds
    // the request alone, so nobody else can change it behind our back.
    int level = -1;
};

// How GPIO 18 is driven: as a line, or through the PWM channel, either at
// full or no duty for the levels of an output or with pwmWrite's values.
enum class Pin18 { line, pwm_level, pwm_value };

Chip g_chip;
std::array<Line, kMaxPins> g_lines;
std::array<std::atomic<void (*)()>, kMaxPins> g_edge_callbacks{};
Pin18 g_pin18 = Pin18::line;
int g_pin18_level = 0;
ReportOnce g_report_value_failure;
ReportOnce g_report_read_failure;
std::atomic<bool> g_pins_ok{true};

bool is_header_pin(int pin)
{
    return g_chip.fd >= 0 && pin >= 0 && static_cast<unsigned>(pin) < g_chip.lines &&
           static_cast<std::size_t>(pin) < kMaxPins;
}

std::string pin_name(int pin) { return "GPIO " + std::to_string(pin); }

// Who holds a line, for the message when a request is refused.
std::string holder_of(int pin)
{
    gpio_v2_line_info info{};
    info.offset = static_cast<std::uint32_t>(pin);
    if (::ioctl(g_chip.fd, GPIO_V2_GET_LINEINFO_IOCTL, &info) < 0 || info.consumer[0] == '\0')
        return {};
    return std::string(info.consumer, strnlen(info.consumer, sizeof info.consumer));
}

// Requests the line, or changes the request it has; 0 or the errno.
int configure(int pin, std::uint64_t flags, int level)
{
    gpio_v2_line_config config{};
    config.flags = flags;
    if (flags & GPIO_V2_LINE_FLAG_OUTPUT) {
        config.num_attrs = 1;
        config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        config.attrs[0].attr.values = level ? 1 : 0;
        config.attrs[0].mask = 1;
    }
    Line &line = g_lines[static_cast<std::size_t>(pin)];
    if (line.fd >= 0) {
        if (::ioctl(line.fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) < 0)
            return errno;
    } else {
        gpio_v2_line_request request{};
        request.offsets[0] = static_cast<std::uint32_t>(pin);
        request.num_lines = 1;
        std::memcpy(request.consumer, kConsumer, sizeof kConsumer);
        request.config = config;
        if (::ioctl(g_chip.fd, GPIO_V2_GET_LINE_IOCTL, &request) < 0)
            return errno;
        line.fd = request.fd;
    }
    line.flags = flags;
    line.level = flags & GPIO_V2_LINE_FLAG_OUTPUT ? (level ? 1 : 0) : -1;
    return 0;
}

// configure, with the failure reported. Two lines may be the kernel's and
// still work: SPI0's chip select, which spidev drives high between
// transfers, and the backlight under a PWM driver that holds its pin (the
// Pi 5's pwm-pio), said once as the backlight is then the driver's.
bool request(int pin, std::uint64_t flags, int level)
{
    const int err = configure(pin, flags, level);
    if (err == 0)
        return true;
    const std::string holder = err == EBUSY ? holder_of(pin) : std::string();
    if (err == EBUSY && (pin == kSpiChipSelectPin || pin == kPwmPin)) {
        g_lines[static_cast<std::size_t>(pin)].held_by_kernel = true;
        if (pin == kPwmPin)
            report(g_chip.path, pin_name(pin) + ": held by \"" + holder + "\"", err,
                   "the backlight stays as that driver sets it; for dimming from this program "
                   "use dtoverlay=pwm,pin=18,func=2 or dtoverlay=pwm-pio,gpio=18");
        return false;
    }
    std::string what = pin_name(pin) + ": line request refused";
    if (!holder.empty())
        what += " (held by \"" + holder + "\")";
    report(Device::gpio, g_chip.path, what, err);
    g_lines[static_cast<std::size_t>(pin)].refused = true;
    g_pins_ok = false;
    return false;
}

void release(int pin)
{
    Line &line = g_lines[static_cast<std::size_t>(pin)];
    if (line.fd >= 0 && !line.has_edge_thread) {
        ::close(line.fd);
        line = Line{};
    }
}

// A line that is to be read or written but was never set up is requested
// with its direction as it is, as wiringPi reads and writes any pin.
Line *usable_line(int pin)
{
    if (!is_header_pin(pin))
        return nullptr;
    Line &line = g_lines[static_cast<std::size_t>(pin)];
    if (line.held_by_kernel || line.refused)
        return nullptr;
    if (line.fd < 0 && !request(pin, 0, 0))
        return nullptr;
    return &line;
}

// GPIO 18 with the pwm overlay stays on the PWM channel throughout:
// requesting it as a line would move the pin off its PWM function, and
// releasing the line does not move it back.
bool pin18_mode(int mode)
{
    if (mode == PWM_OUTPUT) {
        if (pwm_start()) {
            release(kPwmPin);
            g_pin18 = Pin18::pwm_value;
        } else {
            g_pin18 = Pin18::line;
            g_pin18_level = 1;
            // A driver that holds the pin has been named already.
            if (!g_lines[static_cast<std::size_t>(kPwmPin)].held_by_kernel) {
                pwm_report_absent();
                if (is_header_pin(kPwmPin))
                    request(kPwmPin, GPIO_V2_LINE_FLAG_OUTPUT, 1);
            }
        }
        return true;
    }
    if (mode == OUTPUT && pwm_start()) {
        release(kPwmPin);
        g_pin18 = Pin18::pwm_level;
        g_pin18_level = 0;
        pwm_set_value(0);
        return true;
    }
    g_pin18 = Pin18::line;
    return false;
}

}  // namespace

}  // namespace lcdkit::linux_hw

using namespace lcdkit::linux_hw;

extern "C" int wiringPiSetupGpio(void)
{
    if (g_chip.fd >= 0)
        return 0;
    std::vector<GpioChip> chips;
    std::vector<std::pair<int, unsigned>> opened;  // fd and line count, per entry of chips
    std::string failed_path;
    int failure = 0;
    for (const std::string &path : list_gpio_chips(dev_dir())) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        gpiochip_info info{};
        if (fd < 0 || ::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) < 0) {
            if (failure == 0) {
                failure = errno;
                failed_path = path;
            }
            if (fd >= 0)
                ::close(fd);
            continue;
        }
        chips.push_back({path, std::string(info.label, strnlen(info.label, sizeof info.label))});
        opened.emplace_back(fd, info.lines);
    }
    const auto chosen = select_gpio_chip(chips);
    for (std::size_t i = 0; i < opened.size(); ++i) {
        if (i != chosen)
            ::close(opened[i].first);
    }
    if (!chosen) {
        if (failure != 0) {
            report(Device::gpio, failed_path, "cannot open the GPIO chip", failure);
        } else {
            report(Device::gpio, dev_dir(),
                   "no GPIO chip of the 40-pin header (label " + header_chip_labels() + ")",
                   ENODEV);
        }
        return -1;
    }
    g_chip = {opened[*chosen].first, chips[*chosen].path, opened[*chosen].second};
    start_clock();
    return 0;
}

extern "C" void pinMode(int pin, int mode)
{
    spi_send_queued();
    if (pin == kPwmPin && pin18_mode(mode))
        return;
    if (!is_header_pin(pin))
        return;
    Line &line = g_lines[static_cast<std::size_t>(pin)];
    if (line.held_by_kernel || line.refused)
        return;
    const std::uint64_t bias = line.flags & kBiasFlags;
    switch (mode) {
    case INPUT:
        // An interrupt pin keeps its edges: its thread waits for them.
        request(pin, GPIO_V2_LINE_FLAG_INPUT | bias | (line.flags & kEdgeFlags), 0);
        break;
    case OUTPUT:
        request(pin, GPIO_V2_LINE_FLAG_OUTPUT | bias, 0);
        break;
    default:
        report(Device::gpio, g_chip.path,
               pin_name(pin) + ": mode " + std::to_string(mode) +
                   " (hardware PWM is on GPIO 18 only)",
               EINVAL);
        break;
    }
}

extern "C" void pullUpDnControl(int pin, int pud)
{
    spi_send_queued();
    if (!is_header_pin(pin))
        return;
    Line &line = g_lines[static_cast<std::size_t>(pin)];
    if (line.held_by_kernel || line.refused)
        return;
    const std::uint64_t bias = pud == PUD_UP     ? GPIO_V2_LINE_FLAG_BIAS_PULL_UP
                               : pud == PUD_DOWN ? GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN
                                                 : GPIO_V2_LINE_FLAG_BIAS_DISABLED;
    // The kernel takes a bias only with an explicit direction.
    std::uint64_t direction = line.flags & kDirectionFlags;
    if (direction == 0)
        direction = GPIO_V2_LINE_FLAG_INPUT;
    int level = 0;
    if (direction == GPIO_V2_LINE_FLAG_OUTPUT)
        level = digitalRead(pin);
    request(pin, (line.flags & ~(kBiasFlags | kDirectionFlags)) | direction | bias, level);
}

extern "C" void digitalWrite(int pin, int value)
{
    const int level = value ? 1 : 0;
    if (pin == kPwmPin && g_pin18 != Pin18::line) {
        spi_send_queued();
        if (g_pin18 == Pin18::pwm_level) {
            g_pin18_level = value ? 1 : 0;
            pwm_set_value(value ? kPwmRange : 0);
        }
        return;
    }
    Line *line = usable_line(pin);
    // The panel driver writes D/C before every byte: most writes keep the
    // level, and they need no ioctl, nor sending the SPI queue first.
    if (!line || line->level == level)
        return;
    spi_send_queued();
    gpio_v2_line_values values{};
    values.bits = static_cast<__u64>(level);
    values.mask = 1;
    const bool set = ::ioctl(line->fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) >= 0;
    line->level = set ? level : -1;
    if (!set) {
        g_report_value_failure(Device::gpio, g_chip.path,
                               pin_name(pin) + ": cannot set the level (not reported again)",
                               errno);
        g_pins_ok = false;
    }
}

extern "C" int digitalRead(int pin)
{
    spi_send_queued();
    if (pin == kPwmPin && g_pin18 != Pin18::line)
        return g_pin18_level;
    Line *line = usable_line(pin);
    if (!line)
        return 0;
    gpio_v2_line_values values{};
    values.mask = 1;
    if (::ioctl(line->fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0) {
        g_report_read_failure(
            Device::gpio, g_chip.path,
            pin_name(pin) + ": cannot read the level, reads 0 (not reported again)", errno);
        g_pins_ok = false;
        return 0;
    }
    return static_cast<int>(values.bits & 1);
}

extern "C" int wiringPiISR(int pin, int edgeType, void (*function)(void))
{
    spi_send_queued();
    if (!is_header_pin(pin) || g_lines[static_cast<std::size_t>(pin)].held_by_kernel) {
        report(Device::gpio, g_chip.fd >= 0 ? g_chip.path : dev_dir(),
               pin_name(pin) + ": no interrupt without the line", ENODEV);
        return -1;
    }
    const std::uint64_t edges = edgeType == INT_EDGE_FALLING  ? GPIO_V2_LINE_FLAG_EDGE_FALLING
                                : edgeType == INT_EDGE_RISING ? GPIO_V2_LINE_FLAG_EDGE_RISING
                                : edgeType == INT_EDGE_BOTH
                                    ? GPIO_V2_LINE_FLAG_EDGE_FALLING | GPIO_V2_LINE_FLAG_EDGE_RISING
                                    : 0;
    if (edges == 0 || function == nullptr) {
        report(Device::gpio, g_chip.path,
               pin_name(pin) + ": interrupt needs an edge and a function", EINVAL);
        return -1;
    }
    Line &line = g_lines[static_cast<std::size_t>(pin)];
    if (!request(pin, GPIO_V2_LINE_FLAG_INPUT | (line.flags & kBiasFlags) | edges, 0))
        return -1;
    const auto slot = static_cast<std::size_t>(pin);
    g_edge_callbacks[slot].store(function);
    if (line.has_edge_thread)
        return 0;
    try {
        std::thread([fd = line.fd, slot, pin] {
            const auto call = [slot] { g_edge_callbacks[slot].load()(); };
            if (wait_for_edges(fd, call))
                return;
            // The driver waits for a call before it reads: keep calling, so
            // its every poll reads the controller.
            report(Device::gpio, g_chip.path,
                   pin_name(pin) + ": reading edge events failed; calling the interrupt "
                                   "function every 10 ms instead",
                   errno);
            for (;;) {
                std::this_thread::sleep_for(kEdgePollPeriod);
                call();
            }
        }).detach();
    } catch (const std::system_error &e) {
        report(Device::gpio, g_chip.path, pin_name(pin) + ": cannot start the interrupt thread",
               e.code().value());
        return -1;
    }
    line.has_edge_thread = true;
    return 0;
}

extern "C" void pwmWrite(int pin, int value)
{
    spi_send_queued();
    if (pin == kPwmPin && g_pin18 == Pin18::pwm_value)
        pwm_set_value(value);
}

extern "C" int lcdkit_pins_ok(void) { return g_pins_ok ? 1 : 0; }
