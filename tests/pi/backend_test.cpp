// The Linux backend on a real kernel's GPIO driver: run by make pi-test on
// the emulated Raspberry Pi 3 and 4, as root, with no other program holding the
// header's lines. What the backend did is read back through a GPIO chip
// descriptor of this program's own (GPIO_V2_GET_LINEINFO_IOCTL), so each
// check sees the kernel's view, not the backend's.
//
// The spi group checks the backend's batching against the real spidev
// (spi-bcm2835 without DMA, polling on the Pi 4, whatever bufsiz the kernel
// was booted with);
// the touch group reads register images, which it writes itself, from the
// register file at 0x38 over the real i2c-bcm2835, and counts the bus
// transactions in the kernel's i2c trace events.
//
// Usage: pi_backend_test <bits> <chip label> gpio|spi|touch: the word size
// this build must have, the label of the board's header chip and the group
// of cases to run. Each case runs in a child process of its own (the
// backend keeps its line requests for the life of the process) and gives one line, "PASS <case>" or
// "FAIL <case>: <what differed>"; the exit status is the number of failed cases.
#include "DEV_Config.h"
#include "ft6336u.h"
#include "platform.h"
#include "platform_ext.h"
#include "spi_batch.h"
#include "st7796.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/spi/spidev.h>
#include <optional>
#include <span>
#include <string>
#include <sys/ioctl.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The SoCs' GPIO chips: the label and the number of lines.
struct HeaderChipKind {
    const char *label;
    unsigned lines;
};
constexpr HeaderChipKind kHeaderChipKinds[] = {{"pinctrl-bcm2835", 54}, {"pinctrl-bcm2711", 58}};
// The board's, from the command line.
const HeaderChipKind *g_header_chip = nullptr;
constexpr char kConsumer[] = "lcdkit";
constexpr unsigned kCaseSeconds = 30;

// The module's wiring as DEV_ModuleInit sets it up: mode 0 is an input with
// pull-up, anything else an output.
struct Pin {
    int gpio;
    std::uint16_t mode;
};
constexpr Pin kModulePins[] = {{LCD_CS, 1}, {LCD_RST, 1}, {LCD_DC, 1},
                               {LCD_BL, 1}, {TP_INT, 0},  {TP_RST, 1}};

constexpr std::uint64_t kOutputFlags = GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_OUTPUT;
constexpr std::uint64_t kPulledUpInputFlags =
    GPIO_V2_LINE_FLAG_USED | GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_BIAS_PULL_UP;

// What a case found wrong, in the order found.
class Failures {
public:
    void expect(bool ok, const std::string &what)
    {
        if (!ok)
            list_.push_back(what);
    }
    bool empty() const { return list_.empty(); }
    std::string joined() const
    {
        std::string text;
        for (const std::string &what : list_)
            text += (text.empty() ? "" : "; ") + what;
        return text;
    }

private:
    std::vector<std::string> list_;
};

struct Chip {
    std::string path;
    std::string label;
    unsigned lines;
};

std::vector<Chip> list_chips()
{
    std::vector<Chip> chips;
    for (unsigned n = 0; n < 64; ++n) {
        const std::string path = "/dev/gpiochip" + std::to_string(n);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        gpiochip_info info{};
        if (::ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0)
            chips.push_back({path, std::string(info.label, strnlen(info.label, sizeof info.label)),
                             info.lines});
        ::close(fd);
    }
    return chips;
}

// The header's chip, opened for line information only.
class HeaderChip {
public:
    HeaderChip()
    {
        for (const Chip &chip : list_chips()) {
            if (chip.label == g_header_chip->label)
                fd_ = ::open(chip.path.c_str(), O_RDONLY | O_CLOEXEC);
        }
    }
    ~HeaderChip()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    HeaderChip(const HeaderChip &) = delete;
    HeaderChip &operator=(const HeaderChip &) = delete;

    bool found() const { return fd_ >= 0; }
    std::optional<gpio_v2_line_info> line(unsigned offset) const
    {
        gpio_v2_line_info info{};
        info.offset = offset;
        if (::ioctl(fd_, GPIO_V2_GET_LINEINFO_IOCTL, &info) < 0)
            return std::nullopt;
        return info;
    }

private:
    int fd_ = -1;
};

std::string consumer_of(const gpio_v2_line_info &info)
{
    return std::string(info.consumer, strnlen(info.consumer, sizeof info.consumer));
}

std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The line's owner and request flags are exactly these.
void expect_line(Failures &f, const HeaderChip &chip, int gpio, std::uint64_t flags)
{
    const std::string name = "GPIO " + std::to_string(gpio);
    const auto info = chip.line(static_cast<unsigned>(gpio));
    if (!info) {
        f.expect(false, name + ": no line information: " + std::strerror(errno));
        return;
    }
    f.expect(consumer_of(*info) == kConsumer,
             name + " held by \"" + consumer_of(*info) + "\", not \"" + kConsumer + "\"");
    f.expect(info->flags == flags, name + " flags " + hex(info->flags) + ", not " + hex(flags));
}

// No line but the expected ones is the backend's.
void expect_no_other_lines(Failures &f, const HeaderChip &chip, const std::vector<int> &expected)
{
    for (unsigned offset = 0; offset < g_header_chip->lines; ++offset) {
        const auto info = chip.line(offset);
        const bool expected_here =
            std::find(expected.begin(), expected.end(), static_cast<int>(offset)) != expected.end();
        if (info && !expected_here && consumer_of(*info) == kConsumer)
            f.expect(false, "GPIO " + std::to_string(offset) + " requested but not asked for");
    }
}

bool start_gpio(Failures &f)
{
    const int result = wiringPiSetupGpio();
    f.expect(result == 0, "wiringPiSetupGpio returned " + std::to_string(result));
    return result == 0;
}

// The header's chip is there to watch, and the backend started.
bool start_gpio(Failures &f, const HeaderChip &chip)
{
    f.expect(chip.found(), std::string("no chip labelled ") + g_header_chip->label);
    return chip.found() && start_gpio(f);
}

void set_up_module_pins()
{
    for (const Pin &pin : kModulePins)
        DEV_GPIO_Mode(static_cast<std::uint16_t>(pin.gpio), pin.mode);
}

// ---- cases ----

void word_size(Failures &f, int bits)
{
    utsname uts{};
    ::uname(&uts);
    f.expect(std::strcmp(uts.machine, "aarch64") == 0,
             std::string("kernel machine ") + uts.machine + ", not aarch64");
    const int actual = static_cast<int>(sizeof(void *) * 8);
    f.expect(actual == bits,
             "a " + std::to_string(actual) + "-bit program, not " + std::to_string(bits));
}

void chip_found_by_label(Failures &f, int)
{
    std::string labels;
    int header_chips = 0;
    for (const Chip &chip : list_chips()) {
        labels += " " + chip.path + "=" + chip.label;
        if (chip.label == g_header_chip->label) {
            ++header_chips;
            f.expect(chip.lines == g_header_chip->lines,
                     chip.path + " has " + std::to_string(chip.lines) + " lines");
        }
    }
    f.expect(header_chips == 1, "chips:" + labels);
    const HeaderChip chip;
    if (!start_gpio(f, chip))
        return;
    pinMode(LCD_RST, OUTPUT);
    expect_line(f, chip, LCD_RST, kOutputFlags);
    expect_no_other_lines(f, chip, {LCD_RST});
}

void module_pins_requested(Failures &f, int)
{
    const HeaderChip chip;
    if (!start_gpio(f, chip))
        return;
    set_up_module_pins();
    std::vector<int> gpios;
    for (const Pin &pin : kModulePins) {
        expect_line(f, chip, pin.gpio, pin.mode == 0 ? kPulledUpInputFlags : kOutputFlags);
        gpios.push_back(pin.gpio);
    }
    expect_no_other_lines(f, chip, gpios);
}

// Two patterns, each the other's inverse, so every output is seen high and
// low while its neighbours in the table are at the other level.
void output_levels_read_back(Failures &f, int)
{
    if (!start_gpio(f))
        return;
    set_up_module_pins();
    for (int pattern = 0; pattern < 2; ++pattern) {
        int index = 0;
        for (const Pin &pin : kModulePins) {
            if (pin.mode != 0)
                digitalWrite(pin.gpio, (index++ + pattern) % 2);
        }
        index = 0;
        for (const Pin &pin : kModulePins) {
            if (pin.mode == 0)
                continue;
            const int expected = (index++ + pattern) % 2;
            const int level = digitalRead(pin.gpio);
            f.expect(level == expected, "GPIO " + std::to_string(pin.gpio) + " reads " +
                                            std::to_string(level) + " after writing " +
                                            std::to_string(expected));
        }
    }
}

std::atomic<int> g_edges{0};
void count_edge() { ++g_edges; }

// The module's pins set up and TP_INT's interrupt registered, as the touch
// driver's interrupt mode has them.
bool start_tp_int_interrupt(Failures &f, const HeaderChip &chip)
{
    if (!start_gpio(f, chip))
        return false;
    set_up_module_pins();
    const int result = wiringPiISR(TP_INT, INT_EDGE_FALLING, count_edge);
    f.expect(result == 0, "wiringPiISR returned " + std::to_string(result));
    return result == 0;
}

void tp_int_edge_request(Failures &f, int)
{
    const HeaderChip chip;
    if (start_tp_int_interrupt(f, chip))
        expect_line(f, chip, TP_INT, kPulledUpInputFlags | GPIO_V2_LINE_FLAG_EDGE_FALLING);
}

// A mode change after the interrupt keeps the edge detection: without it
// the interrupt thread would wait for ever and the touches be lost.
void tp_int_edges_kept_by_pin_mode(Failures &f, int)
{
    const HeaderChip chip;
    if (!start_tp_int_interrupt(f, chip))
        return;
    pinMode(TP_INT, INPUT);
    expect_line(f, chip, TP_INT, kPulledUpInputFlags | GPIO_V2_LINE_FLAG_EDGE_FALLING);
}

std::vector<std::string> task_ids()
{
    std::vector<std::string> ids;
    if (DIR *dir = ::opendir("/proc/self/task")) {
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                ids.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    return ids;
}

// The state letter of /proc/self/task/<id>/stat ('S': waiting in the kernel).
char task_state(const std::string &id)
{
    char text[256] = {};
    const int fd = ::open(("/proc/self/task/" + id + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return '?';
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const char *end_of_name = n > 0 ? std::strrchr(text, ')') : nullptr;
    return end_of_name && end_of_name[1] == ' ' ? end_of_name[2] : '?';
}

double monotonic_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// QEMU makes no edges, so the thread must be waiting in its read and the
// callback never called; delay sleeps on the kernel's clock meanwhile.
void isr_thread_and_delay(Failures &f, int)
{
    if (!start_gpio(f))
        return;
    set_up_module_pins();
    const auto before = task_ids();
    f.expect(wiringPiISR(TP_INT, INT_EDGE_FALLING, count_edge) == 0, "wiringPiISR failed");

    constexpr unsigned kDelayMs = 250;
    const double start = monotonic_ms();
    delay(kDelayMs);
    const double slept = monotonic_ms() - start;
    f.expect(slept >= kDelayMs && slept < kDelayMs + 500,
             "delay(" + std::to_string(kDelayMs) + ") took " + std::to_string(slept) + " ms");

    const auto after = task_ids();
    f.expect(after.size() == before.size() + 1,
             std::to_string(after.size() - before.size()) + " new threads, not 1");
    for (const std::string &id : after) {
        if (std::find(before.begin(), before.end(), id) == before.end())
            f.expect(task_state(id) == 'S', std::string("edge thread in state ") + task_state(id));
    }
    f.expect(g_edges == 0, std::to_string(g_edges.load()) + " callbacks without an edge");
}

// ---- SPI against spidev ----

std::size_t kernel_bufsiz()
{
    unsigned long value = 0;
    if (std::FILE *file = std::fopen("/sys/module/spidev/parameters/bufsiz", "r")) {
        if (std::fscanf(file, "%lu", &value) != 1)
            value = 0;
        std::fclose(file);
    }
    return value;
}

// One message of these write-only transfers straight to spidev: the bytes
// moved, or -errno.
long raw_message(int fd, const std::vector<std::size_t> &lengths)
{
    std::size_t total = 0;
    for (std::size_t len : lengths)
        total += len;
    std::vector<unsigned char> bytes(total, 0x5A);
    std::vector<spi_ioc_transfer> transfers(lengths.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        transfers[i].tx_buf = reinterpret_cast<std::uintptr_t>(bytes.data() + offset);
        transfers[i].len = static_cast<std::uint32_t>(lengths[i]);
        transfers[i].speed_hz = 40000000;
        transfers[i].bits_per_word = 8;
        offset += lengths[i];
    }
    const auto request = _IOC(_IOC_WRITE, SPI_IOC_MAGIC, 0, SPI_MSGSIZE(lengths.size()));
    const int result = ::ioctl(fd, request, transfers.data());
    return result < 0 ? -errno : result;
}

// For each transfer size: as many as the backend's rule puts in one
// message go through whole, and one transfer more does not (EMSGSIZE, or
// nothing moved past the ioctl's 511 records).
void split_rule_is_the_kernels(Failures &f, int)
{
    const std::size_t bufsiz = kernel_bufsiz();
    f.expect(bufsiz > 0, "no spidev bufsiz in /sys/module/spidev/parameters");
    const int fd = ::open("/dev/spidev0.0", O_RDWR | O_CLOEXEC);
    f.expect(fd >= 0, std::string("/dev/spidev0.0: ") + std::strerror(errno));
    if (fd < 0 || bufsiz == 0)
        return;
    // The alignment the backend takes from this kernel's word size.
    const std::size_t align =
        lcdkit::spi_batch::transfer_align(lcdkit::spi_batch::running_kernel_bits());
    const std::size_t largest = lcdkit::spi_batch::max_transfer(bufsiz, align);
    // A leading one-byte transfer (a command) before the sizes that matter.
    const std::vector<std::vector<std::size_t>> leads = {{}, {1}};
    for (const std::size_t len :
         {std::size_t{1}, std::size_t{128}, std::size_t{129}, std::size_t{640}, largest}) {
        for (const auto &lead : leads) {
            lcdkit::spi_batch::Batch batch;
            std::vector<std::size_t> lengths = lead;
            for (std::size_t l : lead)
                batch.add(l, align);
            while (batch.fits(len, bufsiz, align)) {
                batch.add(len, align);
                lengths.push_back(len);
            }
            std::size_t total = 0;
            for (std::size_t l : lengths)
                total += l;
            const std::string what = std::to_string(lengths.size()) + " transfers of " +
                                     std::to_string(len) + (lead.empty() ? "" : " after 1");
            const long whole = raw_message(fd, lengths);
            f.expect(whole == static_cast<long>(total),
                     what + ": " +
                         (whole < 0 ? std::strerror(static_cast<int>(-whole))
                                    : std::to_string(whole) + " bytes moved"));
            lengths.push_back(len);
            const long over = raw_message(fd, lengths);
            f.expect(over == -EMSGSIZE || over == 0,
                     what + " and one more: " +
                         (over < 0 ? std::strerror(static_cast<int>(-over))
                                   : std::to_string(over) + " bytes moved"));
        }
    }
    const long over = raw_message(fd, {largest + 1});
    f.expect(over == -EMSGSIZE, "one transfer a byte over the largest: " +
                                    (over < 0 ? std::strerror(static_cast<int>(-over))
                                              : std::to_string(over) + " bytes moved"));
    ::close(fd);
}

bool start_panel_bus(Failures &f)
{
    if (!start_gpio(f))
        return false;
    set_up_module_pins();
    const int spi = wiringPiSPISetup(0, 40000000);
    f.expect(spi >= 0, "wiringPiSPISetup failed");
    return spi >= 0;
}

// What the panel gets most: a whole frame, the demo's square and a part
// of a frame. Any EMSGSIZE would show on standard error and in the flush.
void panel_work_goes_through(Failures &f, int)
{
    if (!start_panel_bus(f))
        return;
    std::vector<uint16_t> frame(320 * 480, 0x1234);
    st7796_flush(0, 0, 319, 479, frame.data());
    f.expect(lcdkit_spi_flush(0) == 0, "full-frame flush failed");
    st7796_draw_rectangle(219, 300, 229, 310, 0xF800);
    f.expect(lcdkit_spi_flush(0) == 0, "the demo's square failed");
    st7796_flush_rect(10, 20, 209, 419, frame.data() + 20 * 320 + 10, 320);
    f.expect(lcdkit_spi_flush(0) == 0, "st7796_flush_rect failed");
}

// ---- touch reads over i2c-bcm2835 ----

// The register file at 0x38 takes a register number and then the bytes
// from it on, as one write.
bool write_registers(Failures &f, std::uint8_t reg, const std::vector<std::uint8_t> &bytes)
{
    const int fd = ::open("/dev/i2c-1", O_RDWR | O_CLOEXEC);
    std::vector<std::uint8_t> message = {reg};
    message.insert(message.end(), bytes.begin(), bytes.end());
    const bool ok =
        fd >= 0 && ::ioctl(fd, I2C_SLAVE, 0x38) == 0 &&
        ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
    f.expect(ok, std::string("cannot write the register image: ") + std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return ok;
}

constexpr char kTracing[] = "/sys/kernel/tracing";

bool write_text(const std::string &path, const char *text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const bool ok =
        fd >= 0 && ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The i2c_result events since the trace was cleared: one per transaction
// (i2c_transfer call) on any bus.
int traced_transactions()
{
    std::string text;
    const int fd = ::open((std::string(kTracing) + "/trace").c_str(), O_RDONLY | O_CLOEXEC);
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0)
        ::close(fd);
    int count = 0;
    for (std::size_t at = text.find("i2c_result:"); at != std::string::npos;
         at = text.find("i2c_result:", at + 1))
        ++count;
    return count;
}

struct ReportCase {
    const char *name;
    std::vector<std::uint8_t> registers;  // from 0x02: count, then the points
    bool result;
    std::uint16_t touch_num;
    std::vector<touch_coords_t> points;
    int transactions;
};

// Polling mode (no ft6336u_init), so each call reads.
void touch_reports_over_i2c(Failures &f, int)
{
    const ReportCase cases[] = {
        {"no point", {0x00}, false, 0, {}, 1},
        {"one point at raw (100, 300)",
         {0x01, 0x00, 0x64, 0x01, 0x2c, 0x18, 0x30},
         true,
         1,
         {{219, 300}},
         2},
        {"two points",
         {0x02, 0x80, 0x0a, 0x01, 0xdf, 0x18, 0x30, 0x91, 0x3f, 0x10, 0x14, 0x18, 0x30},
         true,
         2,
         {{309, 479}, {0, 20}},
         2},
        {"invalid count 0xff", {0xff}, false, 0, {}, 1},
    };
    f.expect(write_text(std::string(kTracing) + "/events/i2c/i2c_result/enable", "1"),
             "cannot enable the i2c_result trace event");
    if (!start_gpio(f))
        return;
    if (!DEV_I2C_Init(0x38)) {
        f.expect(false, "DEV_I2C_Init failed");
        return;
    }
    for (const ReportCase &c : cases) {
        if (!write_registers(f, 0x02, c.registers))
            return;
        f.expect(write_text(std::string(kTracing) + "/trace", ""), "cannot clear the trace");
        touch_data_t report{{{0xDEAD, 0xBEEF}, {0xDEAD, 0xBEEF}}, 0x5555};
        const bool result = get_touch_data(&report);
        const int transactions = traced_transactions();
        const std::string name = c.name;
        f.expect(result == c.result, name + ": returned " + (result ? "true" : "false"));
        f.expect(report.touch_num == c.touch_num,
                 name + ": touch_num " + std::to_string(report.touch_num));
        for (std::size_t k = 0; k < c.points.size(); ++k)
            f.expect(report.coords[k].x == c.points[k].x && report.coords[k].y == c.points[k].y,
                     name + ": point " + std::to_string(k) + " (" +
                         std::to_string(report.coords[k].x) + ", " +
                         std::to_string(report.coords[k].y) + ")");
        f.expect(transactions == c.transactions, name + ": " + std::to_string(transactions) +
                                                     " I2C transactions, not " +
                                                     std::to_string(c.transactions));
    }
}

struct Case {
    const char *name;
    void (*run)(Failures &, int bits);
};
constexpr Case kGpioCases[] = {
    {"word size on the 64-bit kernel", word_size},
    {"header chip found by its label", chip_found_by_label},
    {"six module pins requested", module_pins_requested},
    {"output levels read back", output_levels_read_back},
    {"TP_INT pulled-up input with falling edges", tp_int_edge_request},
    {"TP_INT keeps its falling edges through pinMode(INPUT)", tp_int_edges_kept_by_pin_mode},
    {"interrupt thread waits, delay on the real clock", isr_thread_and_delay},
};
constexpr Case kSpiCases[] = {
    {"spidev takes the split rule's messages and refuses one transfer more",
     split_rule_is_the_kernels},
    {"full frame, demo's square and flush_rect go through", panel_work_goes_through},
};
constexpr Case kTouchCases[] = {
    {"touch reports over i2c-bcm2835, one transaction per register run", touch_reports_over_i2c},
};
struct Group {
    const char *name;
    std::span<const Case> cases;
};
constexpr Group kGroups[] = {{"gpio", kGpioCases}, {"spi", kSpiCases}, {"touch", kTouchCases}};

// Runs the case in a child; its standard error (the backend's lines) must
// stay empty.
bool run_case(const Case &c, int bits)
{
    std::fflush(stdout);
    int err_pipe[2];
    if (::pipe(err_pipe) != 0) {
        std::printf("FAIL %s: pipe: %s\n", c.name, std::strerror(errno));
        return false;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        ::alarm(kCaseSeconds);
        Failures f;
        c.run(f, bits);
        if (!f.empty())
            std::printf("FAIL %s: %s\n", c.name, f.joined().c_str());
        std::fflush(stdout);
        ::_exit(f.empty() ? 0 : 1);
    }
    ::close(err_pipe[1]);
    std::string err;
    char buf[512];
    ssize_t n;
    while ((n = ::read(err_pipe[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            err.append(buf, static_cast<std::size_t>(n));
    }
    ::close(err_pipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        std::printf("FAIL %s: cannot run the case: %s\n", c.name, std::strerror(errno));
        return false;
    }
    if (WIFSIGNALED(status)) {
        std::printf("FAIL %s: ended by signal %d\n", c.name, WTERMSIG(status));
        return false;
    }
    if (WEXITSTATUS(status) != 0)
        return false;  // the child said why
    if (!err.empty()) {
        while (!err.empty() && err.back() == '\n')
            err.pop_back();
        std::printf("FAIL %s: standard error: %s\n", c.name, err.c_str());
        return false;
    }
    std::printf("PASS %s\n", c.name);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    const Group *group = nullptr;
    for (const Group &g : kGroups) {
        if (argc == 4 && std::strcmp(argv[3], g.name) == 0)
            group = &g;
    }
    for (const HeaderChipKind &kind : kHeaderChipKinds) {
        if (argc == 4 && std::strcmp(argv[2], kind.label) == 0)
            g_header_chip = &kind;
    }
    if (!group || !g_header_chip ||
        (std::strcmp(argv[1], "32") != 0 && std::strcmp(argv[1], "64") != 0)) {
        std::fprintf(stderr,
                     "usage: %s 32|64 pinctrl-bcm2835|pinctrl-bcm2711 gpio|spi|touch (the word "
                     "size this build must have, the header's GPIO chip)\n",
                     argv[0]);
        return 2;
    }
    const int bits = std::atoi(argv[1]);
    int failed = 0;
    for (const Case &c : group->cases)
        failed += run_case(c, bits) ? 0 : 1;
    return failed;
}
