// The Linux backend's fast path: writes that keep a line's level make no
// ioctl, and write-only SPI transfers go out batched as spidev takes them.
// The device nodes are plain files of a fake /dev tree; this program's own
// ioctl() stands in for the kernel's GPIO and spidev drivers on them and
// logs what reached each, in order.
#include "DEV_Config.h"
#include "captured_output.h"
#include "fake_tree.h"
#include "linux/linux_backend.h"
#include "platform.h"
#include "platform_ext.h"
#include "st7796.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/spi/spidev.h>
#include <map>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The handlers under test do what the pattern does, exit() from a signal
// handler, which ThreadSanitizer rightly calls signal-unsafe: here that is
// the point, so under TSan it is not reported.
extern "C" const char *__tsan_default_options() { return "report_signal_unsafe=0"; }

namespace lh = lcdkit::linux_hw;

namespace {

struct SpiMessage {
    std::vector<std::vector<uint8_t>> transfers;  // the bytes of each
    bool cs_change_inside = false;                // any transfer but the last
    bool read_back = false;
};

// What the fake kernel saw, in order.
struct Kernel {
    std::string dev;  // the fake tree, for the line request files
    std::size_t bufsiz = 4096;
    std::vector<std::string> events;  // "gpio <pin> <level>", "spi <transfers>", "i2c"
    std::vector<SpiMessage> messages;
    int gpio_sets = 0;
    bool fail_spi = false;
    int busy_pin = -1;  // held by a kernel driver named busy_consumer
    const char *busy_consumer = "";
    // A Pi 5 kernel before mid-2024: a message with a transfer longer than
    // this (sent by DMA) times out; 0 for none.
    std::size_t dma_times_out_over = 0;
    uint8_t touch_registers[256] = {};        // the device at 0x38, for I2C_RDWR
    std::map<int, std::uint64_t> line_flags;  // the flags each line was configured with last
    int raise_in_spi = 0;                     // a signal raised inside the next SPI message
} g_kernel;

std::string path_of(int fd)
{
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

int fake_gpio_chip(unsigned long request, void *arg)
{
    if (request == GPIO_GET_CHIPINFO_IOCTL) {
        auto *info = static_cast<gpiochip_info *>(arg);
        *info = {};
        std::strcpy(info->label, "pinctrl-bcm2835");
        info->lines = 54;
        return 0;
    }
    if (request == GPIO_V2_GET_LINEINFO_IOCTL) {
        auto *info = static_cast<gpio_v2_line_info *>(arg);
        if (static_cast<int>(info->offset) == g_kernel.busy_pin)
            std::strcpy(info->consumer, g_kernel.busy_consumer);
        return 0;
    }
    if (request == GPIO_V2_GET_LINE_IOCTL) {
        auto *line = static_cast<gpio_v2_line_request *>(arg);
        if (static_cast<int>(line->offsets[0]) == g_kernel.busy_pin) {
            errno = EBUSY;
            return -1;
        }
        g_kernel.line_flags[static_cast<int>(line->offsets[0])] = line->config.flags;
        const std::string path = g_kernel.dev + "/line" + std::to_string(line->offsets[0]);
        line->fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return line->fd >= 0 ? 0 : -1;
    }
    errno = EINVAL;
    return -1;
}

int fake_gpio_line(int pin, unsigned long request, void *arg)
{
    if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
        const auto *values = static_cast<gpio_v2_line_values *>(arg);
        ++g_kernel.gpio_sets;
        g_kernel.events.push_back("gpio " + std::to_string(pin) + " " +
                                  std::to_string(values->bits & 1));
        return 0;
    }
    if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) {
        static_cast<gpio_v2_line_values *>(arg)->bits = 0;
        g_kernel.events.push_back("read " + std::to_string(pin));
        return 0;
    }
    if (request == GPIO_V2_LINE_SET_CONFIG_IOCTL) {
        g_kernel.line_flags[pin] = static_cast<gpio_v2_line_config *>(arg)->flags;
        return 0;
    }
    return -1;
}

// spidev's checks since Linux 5.9: each transfer reserves its length
// rounded up to ARCH_DMA_MINALIGN (128 on a 64-bit kernel) of bufsiz.
int fake_spidev(unsigned long request, void *arg)
{
    if (_IOC_TYPE(request) != SPI_IOC_MAGIC || _IOC_NR(request) != 0)
        return 0;  // mode, word size, clock
    if (g_kernel.fail_spi) {
        errno = EIO;
        return -1;
    }
    if (g_kernel.raise_in_spi != 0)
        std::raise(std::exchange(g_kernel.raise_in_spi, 0));
    const std::size_t count = _IOC_SIZE(request) / sizeof(spi_ioc_transfer);
    const auto *transfers = static_cast<const spi_ioc_transfer *>(arg);
    SpiMessage message;
    std::size_t tx_total = 0, rx_total = 0;
    int total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const spi_ioc_transfer &t = transfers[i];
        if (g_kernel.dma_times_out_over != 0 && t.len > g_kernel.dma_times_out_over) {
            errno = ETIMEDOUT;
            return -1;
        }
        const std::size_t reserved = (t.len + 127) / 128 * 128;
        tx_total += t.tx_buf ? reserved : 0;
        rx_total += t.rx_buf ? reserved : 0;
        if (tx_total > g_kernel.bufsiz || rx_total > g_kernel.bufsiz) {
            errno = EMSGSIZE;
            return -1;
        }
        const auto *tx = reinterpret_cast<const uint8_t *>(static_cast<std::uintptr_t>(t.tx_buf));
        message.transfers.emplace_back(tx, tx + t.len);
        message.cs_change_inside |= i + 1 < count && t.cs_change;
        message.read_back |= t.rx_buf != 0;
        total += static_cast<int>(t.len);
    }
    g_kernel.events.push_back("spi " + std::to_string(count));
    g_kernel.messages.push_back(std::move(message));
    return total;
}

// i2c-dev's I2C_RDWR on a register file at 0x38: "i2c <address> w <bytes>"
// or "i2c <address> r <count>" for each message of one transaction.
int fake_i2c_rdwr(void *arg)
{
    const auto *data = static_cast<const i2c_rdwr_ioctl_data *>(arg);
    std::string event = "i2c";
    uint8_t pointer = 0;
    for (unsigned i = 0; i < data->nmsgs; ++i) {
        const i2c_msg &m = data->msgs[i];
        char head[24];
        std::snprintf(head, sizeof head, " %02x %s", m.addr, m.flags & I2C_M_RD ? "r" : "w");
        event += head;
        if (m.flags & I2C_M_RD) {
            event += " " + std::to_string(m.len);
            for (unsigned k = 0; k < m.len; ++k)
                m.buf[k] = g_kernel.touch_registers[pointer++];
        } else {
            for (unsigned k = 0; k < m.len; ++k)
                event += " " + std::to_string(m.buf[k]);
            pointer = m.len > 0 ? m.buf[0] : pointer;
        }
        if (m.addr != 0x38) {
            g_kernel.events.push_back(event);
            errno = EREMOTEIO;
            return -1;
        }
    }
    g_kernel.events.push_back(event);
    return static_cast<int>(data->nmsgs);
}

class FastPath : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"gpiochip0", "spidev0.0", "i2c-1"})
            dev_.file(name);
        g_kernel = Kernel{};
        g_kernel.dev = dev_.path();
        bufsiz(4096);
        lh::set_roots(dev_.path(), sys_.path());
        lh::set_kernel_bits(64);  // as the fake kernel reserves, on any host
    }
    void bufsiz(std::size_t bytes)
    {
        g_kernel.bufsiz = bytes;
        sys_.file("module/spidev/parameters/bufsiz", std::to_string(bytes) + "\n");
    }
    // GPIO and SPI up; the log starts empty.
    void start()
    {
        ASSERT_EQ(wiringPiSetupGpio(), 0);
        pinMode(LCD_DC, OUTPUT);  // requested at level 0
        ASSERT_GE(wiringPiSPISetup(0, 40000000), 0);
        clear();
    }
    // The whole module, as the touch demo starts it.
    void start_module()
    {
        uint8_t started = 1;
        // Standard error too: there is no PWM chip in the fake tree.
        testsupport::output_of([&] {
            started = DEV_ModuleInit();
            if (started == 0)
                st7796_init();
        });
        ASSERT_EQ(started, 0);
        clear();
    }
    static void clear()
    {
        g_kernel.events.clear();
        g_kernel.messages.clear();
        g_kernel.gpio_sets = 0;
    }
    static std::size_t transfers()
    {
        std::size_t n = 0;
        for (const SpiMessage &m : g_kernel.messages)
            n += m.transfers.size();
        return n;
    }
    static std::vector<uint8_t> bytes_sent()
    {
        std::vector<uint8_t> all;
        for (const SpiMessage &m : g_kernel.messages) {
            for (const auto &t : m.transfers)
                all.insert(all.end(), t.begin(), t.end());
        }
        return all;
    }

    FakeTree dev_, sys_;
};

void no_call() {}

void end_on_signal(int)
{
    DEV_ModuleExit();
    std::exit(0);
}

// The Ctrl-C handler many display programs have, with the signal arriving
// while the queue goes out (in the spidev ioctl): neither DEV_ModuleExit
// nor the queue's send at exit waits for the call it interrupted.
TEST_F(FastPath, CtrlCHandlerCallingModuleExitDuringAFlushEndsTheProgram)
{
    EXPECT_EXIT(
        {
            alarm(20);  // a hang fails the test rather than holding up the suite
            std::signal(SIGINT, end_on_signal);
            if (DEV_ModuleInit() != 0)
                std::_Exit(10);
            st7796_init();
            g_kernel.raise_in_spi = SIGINT;
            st7796_clear(0xF800);
            std::_Exit(11);  // the handler ends the program before this
        },
        testing::ExitedWithCode(0), "");
}

// A pin set up again after its interrupt was registered (pinMode,
// pullUpDnControl) keeps its edge detection: without it the edge thread
// would wait for ever and the touches be lost.
TEST_F(FastPath, SettingUpTheInterruptPinAgainKeepsItsEdges)
{
    constexpr std::uint64_t kInput = GPIO_V2_LINE_FLAG_INPUT;
    constexpr std::uint64_t kPullUp = GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
    constexpr std::uint64_t kPullDown = GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
    constexpr std::uint64_t kFalling = GPIO_V2_LINE_FLAG_EDGE_FALLING;
    constexpr std::uint64_t kBoth = kFalling | GPIO_V2_LINE_FLAG_EDGE_RISING;
    const struct {
        const char *name;
        void (*call)();
        std::uint64_t flags;
    } steps[] = {
        {"input", [] { pinMode(TP_INT, INPUT); }, kInput},
        {"pull-up", [] { pullUpDnControl(TP_INT, PUD_UP); }, kInput | kPullUp},
        {"interrupt", [] { wiringPiISR(TP_INT, INT_EDGE_FALLING, no_call); },
         kInput | kPullUp | kFalling},
        {"input again", [] { pinMode(TP_INT, INPUT); }, kInput | kPullUp | kFalling},
        {"pull-down", [] { pullUpDnControl(TP_INT, PUD_DOWN); }, kInput | kPullDown | kFalling},
        {"both edges", [] { wiringPiISR(TP_INT, INT_EDGE_BOTH, no_call); },
         kInput | kPullDown | kBoth},
        {"input once more", [] { pinMode(TP_INT, INPUT); }, kInput | kPullDown | kBoth},
    };
    ASSERT_EQ(wiringPiSetupGpio(), 0);
    for (const auto &step : steps) {
        step.call();
        EXPECT_EQ(g_kernel.line_flags[TP_INT], step.flags) << step.name;
    }
}

TEST_F(FastPath, WriteThatKeepsTheLevelMakesNoIoctl)
{
    start();
    for (int level : {0, 0, 1, 1, 1, 0, 1, 1})
        digitalWrite(LCD_DC, level);
    EXPECT_EQ(g_kernel.events, (std::vector<std::string>{"gpio 25 1", "gpio 25 0", "gpio 25 1"}));
}

TEST_F(FastPath, WriteOnlyTransfersGoOutAsOneMessageBeforeTheNextLevelChange)
{
    start();
    const unsigned char one = 0x2c, two[2] = {0x01, 0x02};
    EXPECT_EQ(lcdkit_spi_write(0, &one, 1), 1);
    EXPECT_EQ(lcdkit_spi_write(0, two, 2), 2);
    digitalWrite(LCD_DC, 0);  // the level it has: the queue waits
    EXPECT_TRUE(g_kernel.events.empty());
    digitalWrite(LCD_DC, 1);
    EXPECT_EQ(lcdkit_spi_write(0, &one, 1), 1);
    EXPECT_EQ(lcdkit_spi_flush(0), 0);
    EXPECT_EQ(lcdkit_spi_flush(0), 0);  // nothing left: no message
    EXPECT_EQ(g_kernel.events, (std::vector<std::string>{"spi 2", "gpio 25 1", "spi 1"}));
    ASSERT_EQ(g_kernel.messages.size(), 2u);
    EXPECT_EQ(g_kernel.messages[0].transfers,
              (std::vector<std::vector<uint8_t>>{{0x2c}, {0x01, 0x02}}));
    EXPECT_FALSE(g_kernel.messages[0].cs_change_inside);
    EXPECT_FALSE(g_kernel.messages[0].read_back);
}

TEST_F(FastPath, QueueIsSentBeforeEveryCallThatReachesADeviceOrWaits)
{
    const struct {
        const char *name;
        void (*call)(int fd);
        const char *event;  // what the call itself logs, if anything
    } cases[] = {
        {"read", [](int) { digitalRead(LCD_DC); }, "read 25"},
        {"delay", [](int) { delay(0); }, nullptr},
        {"i2c", [](int fd) { wiringPiI2CWrite(fd, 0x02); }, nullptr},
        {"i2c register read",
         [](int fd) {
             unsigned char b[2] = {};
             lcdkit_i2c_read_reg(fd, 0x02, b, 2);
         },
         "i2c 38 w 2 38 r 2"},
        {"mode", [](int) { pinMode(TP_RST, OUTPUT); }, nullptr},
        {"read-write",
         [](int) {
             unsigned char b[3] = {};
             wiringPiSPIDataRW(0, b, 3);
         },
         "spi 1"},
    };
    start();
    const int fd = wiringPiI2CSetup(0x38);
    ASSERT_GE(fd, 0);
    for (const auto &c : cases) {
        clear();
        const unsigned char byte = 0x5a;
        lcdkit_spi_write(0, &byte, 1);
        c.call(fd);
        std::vector<std::string> want = {"spi 1"};
        if (c.event)
            want.push_back(c.event);
        EXPECT_EQ(g_kernel.events, want) << c.name;
    }
}

// A touch report's points in one transaction: the controller cannot begin
// a new report between a coordinate's high and low byte.
TEST_F(FastPath, RegisterReadIsOneTransaction)
{
    start_module();
    const uint8_t points[12] = {0x00, 0x64, 0x01, 0x2c, 0x18, 0x30,
                                0x10, 0x0a, 0x10, 0x14, 0x18, 0x30};
    std::copy(std::begin(points), std::end(points), g_kernel.touch_registers + 0x03);
    const struct {
        uint8_t reg;
        uint32_t length;
        const char *event;
    } cases[] = {
        {0x03, 12, "i2c 38 w 3 38 r 12"},
        {0x02, 1, "i2c 38 w 2 38 r 1"},
        {0xA8, 0, "i2c 38 w 168"},
    };
    for (const auto &c : cases) {
        clear();
        uint8_t value[12] = {};
        EXPECT_TRUE(I2C_Read_nByte(c.reg, value, c.length)) << c.event;
        EXPECT_EQ(g_kernel.events, std::vector<std::string>{c.event});
        EXPECT_TRUE(std::equal(value, value + c.length, g_kernel.touch_registers + c.reg))
            << c.event;
    }
}

TEST_F(FastPath, RegisterReadOfAnAbsentDeviceFailsWithTheBusHint)
{
    start();
    const int fd = wiringPiI2CSetup(0x39);
    ASSERT_GE(fd, 0);
    unsigned char byte = 0xEE;
    testing::internal::CaptureStderr();
    EXPECT_LT(lcdkit_i2c_read_reg(fd, 0x02, &byte, 1), 0);
    EXPECT_LT(lcdkit_i2c_read_reg(-1, 0x02, &byte, 1), 0);  // never opened
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(byte, 0xEE);
    EXPECT_EQ(
        err.rfind("lcdkit: " + g_kernel.dev + "/i2c-1: read failed (not reported again): ", 0), 0u)
        << err;
}

TEST_F(FastPath, CallersBufferMayBeReusedAtOnce)
{
    start();
    unsigned char data[3] = {1, 2, 3};
    lcdkit_spi_write(0, data, 3);
    data[0] = 9;
    lcdkit_spi_flush(0);
    EXPECT_EQ(bytes_sent(), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(FastPath, FailedMessageIsReportedOnceAndByTheNextFlush)
{
    start();
    g_kernel.fail_spi = true;
    const unsigned char byte = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(lcdkit_spi_write(0, &byte, 1), 1);  // queued: not failed yet
    EXPECT_EQ(lcdkit_spi_flush(0), -1);
    lcdkit_spi_write(0, &byte, 1);
    EXPECT_EQ(lcdkit_spi_flush(0), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("spidev0.0: transfer failed (not reported again): "), std::string::npos)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    g_kernel.fail_spi = false;
    EXPECT_EQ(lcdkit_spi_flush(0), 0);
}

// The demo's square after another one: 6 level changes instead of 247
// writes, and the same 247 transfers in 13 messages instead of 247.
TEST_F(FastPath, DemosSquareMakesSixLevelChangesAndThirteenMessages)
{
    start_module();
    st7796_draw_rectangle(100, 100, 110, 110, 0xF800);
    clear();
    st7796_draw_rectangle(200, 300, 210, 310, 0xF800);
    EXPECT_EQ(g_kernel.gpio_sets, 6);
    EXPECT_EQ(transfers(), 247u);
    ASSERT_EQ(g_kernel.messages.size(), 5u + 8u);  // 242 one-byte transfers, 32 a message
    for (std::size_t i = 5; i < 12; ++i)
        EXPECT_EQ(g_kernel.messages[i].transfers.size(), 32u) << i;
    for (const SpiMessage &m : g_kernel.messages)
        EXPECT_FALSE(m.cs_change_inside || m.read_back);
    std::vector<uint8_t> want = {0x2a, 0x00, 200, 0x00, 210, 0x2b, 0x01, 0x2c, 0x01, 0x36, 0x2c};
    for (int i = 0; i < 121; ++i) {
        want.push_back(0xf8);
        want.push_back(0x00);
    }
    EXPECT_EQ(bytes_sent(), want);
    EXPECT_EQ(g_kernel.events.back(), "spi 18");  // the flush at the end of the call
}

TEST_F(FastPath, FullFrameGoesOutInBlocksOfBufsiz)
{
    const struct {
        std::size_t bufsiz, data_messages;
    } cases[] = {{4096, 75}, {65536, 5}};
    for (const auto &c : cases) {
        bufsiz(c.bufsiz);
        start_module();
        std::vector<uint16_t> frame(320 * 480, 0x1234);
        st7796_flush(0, 0, 319, 479, frame.data());
        EXPECT_EQ(g_kernel.messages.size(), 5 + c.data_messages) << c.bufsiz;
        EXPECT_EQ(bytes_sent().size(), 11 + 320 * 480 * 2u) << c.bufsiz;
        EXPECT_EQ(lcdkit_spi_max_transfer(0), c.bufsiz);
    }
}

// As with dtoverlay=pwm-pio,gpio=18 where its channel is not found: its
// driver holds the backlight's pin, and the module starts all the same.
TEST_F(FastPath, Gpio18HeldByAKernelDriverDoesNotStopStartUp)
{
    g_kernel.busy_pin = 18;
    g_kernel.busy_consumer = "pwm-pio";
    uint8_t started = 1;
    const testsupport::Output output = testsupport::output_of([&] { started = DEV_ModuleInit(); });
    EXPECT_EQ(started, 0);
    EXPECT_EQ(output.err,
              "lcdkit: " + dev_.path("gpiochip0") +
                  ": GPIO 18: held by \"pwm-pio\": Device or resource busy; the backlight stays "
                  "as that driver sets it; for dimming from this program use "
                  "dtoverlay=pwm,pin=18,func=2 or dtoverlay=pwm-pio,gpio=18\n");
    EXPECT_EQ(lcdkit_pins_ok(), 1);
}

TEST_F(FastPath, AfterATimeoutTransfersAreCutTo64BytesAndThatIsSaidOnce)
{
    start_module();
    g_kernel.dma_times_out_over = 64;
    std::vector<uint16_t> frame(320 * 480, 0x1234);
    testing::internal::CaptureStderr();
    st7796_flush(0, 0, 319, 479, frame.data());  // its first long transfer times out
    clear();
    st7796_flush(0, 0, 319, 479, frame.data());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lcdkit: " + dev_.path("spidev0.0") +
                  ": transfer timed out; sending at most 64 bytes per transfer from now on (not "
                  "reported again): Connection timed out; Raspberry Pi 5 kernels before mid-2024 "
                  "time out SPI DMA transfers (dmesg: \"DMA transaction timed out\"); update the "
                  "kernel (sudo apt update && sudo apt full-upgrade) and reboot\n");
    EXPECT_EQ(bytes_sent().size(), 11 + 320 * 480 * 2u);
    EXPECT_EQ(transfers(), 5 + 320 * 480 * 2u / 64);  // the window's commands and parameters
    for (const SpiMessage &m : g_kernel.messages) {
        for (const auto &t : m.transfers)
            EXPECT_LE(t.size(), 64u);
    }
    EXPECT_EQ(lcdkit_spi_max_transfer(0), 64u);
}

}  // namespace

// Stands in for the kernel on the fake tree's device nodes; everything
// else goes to the real ioctl.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    const std::string path = path_of(fd);
    if (!g_kernel.dev.empty() && path.starts_with(g_kernel.dev + "/")) {
        const std::string name = path.substr(g_kernel.dev.size() + 1);
        if (name == "gpiochip0")
            return fake_gpio_chip(request, arg);
        if (name.starts_with("line"))
            return fake_gpio_line(std::stoi(name.substr(4)), request, arg);
        if (name == "spidev0.0")
            return fake_spidev(request, arg);
        if (name == "i2c-1")
            return request == I2C_SLAVE ? 0 : request == I2C_RDWR ? fake_i2c_rdwr(arg) : -1;
    }
    return static_cast<int>(::syscall(SYS_ioctl, fd, request, arg));
}
