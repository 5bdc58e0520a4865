// SPI through spidev: mode 0, 8-bit words, one message per bufsiz bytes.
#include "backend_internal.h"
#include "linux_backend.h"
#include "platform.h"
#include "platform_ext.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lcdkit::linux_hw {

std::size_t parse_spi_bufsiz(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.remove_suffix(1);
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value == 0)
        return kDefaultSpiBufsiz;
    return value;
}

std::size_t spi_bufsiz()
{
    const auto text = read_file(sys_dir() + "/module/spidev/parameters/bufsiz");
    return text ? parse_spi_bufsiz(*text) : kDefaultSpiBufsiz;
}

namespace {

struct Channel {
    int fd = -1;
    std::uint32_t speed_hz = 0;
    std::size_t bufsiz = kDefaultSpiBufsiz;
    std::string path;
    ReportOnce report_failure;
};
std::array<Channel, 2> g_channels;  // chip selects 0 and 1 of SPI0

Channel &channel_of(int channel) { return g_channels[static_cast<std::size_t>(channel & 1)]; }

// One message of one transfer; rx null for a write-only transfer.
bool transfer_once(Channel &ch, const unsigned char *tx, unsigned char *rx, std::size_t len,
                   bool keep_selected)
{
    spi_ioc_transfer transfer{};
    transfer.tx_buf = reinterpret_cast<std::uintptr_t>(tx);
    transfer.rx_buf = reinterpret_cast<std::uintptr_t>(rx);
    transfer.len = static_cast<std::uint32_t>(len);
    transfer.speed_hz = ch.speed_hz;
    transfer.bits_per_word = 8;
    transfer.cs_change = keep_selected;
    if (::ioctl(ch.fd, SPI_IOC_MESSAGE(1), &transfer) >= 0)
        return true;
    ch.report_failure(Device::spi, ch.path, "transfer failed (not reported again)", errno);
    return false;
}

}  // namespace

}  // namespace lcdkit::linux_hw

using namespace lcdkit::linux_hw;

extern "C" int wiringPiSPISetup(int channel, int speed)
{
    Channel &ch = channel_of(channel);
    const std::string path = dev_dir() + "/spidev0." + std::to_string(channel & 1);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        report(Device::spi, path, "cannot open", errno);
        return -1;
    }
    std::uint8_t mode = SPI_MODE_0;
    std::uint8_t bits = 8;
    auto speed_hz = static_cast<std::uint32_t>(speed);
    const char *failed =
        ::ioctl(fd, SPI_IOC_WR_MODE, &mode) < 0               ? "cannot set mode 0"
        : ::ioctl(fd, SPI_IOC_WR_BITS_PER_WORD, &bits) < 0    ? "cannot set 8-bit words"
        : ::ioctl(fd, SPI_IOC_WR_MAX_SPEED_HZ, &speed_hz) < 0 ? "cannot set the clock"
                                                              : nullptr;
    if (failed) {
        report(Device::spi, path, failed, errno);
        ::close(fd);
        return -1;
    }
    if (ch.fd >= 0)
        ::close(ch.fd);
    ch = {fd, speed_hz, spi_bufsiz(), path, {}};
    return fd;
}

extern "C" int wiringPiSPIDataRW(int channel, unsigned char *data, int len)
{
    Channel &ch = channel_of(channel);
    if (ch.fd < 0 || len < 0)
        return -1;
    const auto total = static_cast<std::size_t>(len);
    const std::size_t count = spi_message_count(total, ch.bufsiz);
    for (std::size_t i = 0; i < count; ++i) {
        const SpiMessage message = spi_message(total, ch.bufsiz, i);
        // Keeps the chip selected into the next message, so the whole
        // buffer is one selection as the caller asked.
        unsigned char *part = data + message.offset;
        if (!transfer_once(ch, part, part, message.length, i + 1 < count))
            return -1;
    }
    return len;
}

extern "C" size_t lcdkit_spi_max_transfer(int channel)
{
    const Channel &ch = channel_of(channel);
    return ch.fd >= 0 ? ch.bufsiz : spi_bufsiz();
}

extern "C" int lcdkit_spi_write(int channel, const unsigned char *data, size_t len)
{
    Channel &ch = channel_of(channel);
    if (ch.fd < 0 || len > ch.bufsiz || !transfer_once(ch, data, nullptr, len, false))
        return -1;
    return static_cast<int>(len);
}

// Every write goes out as it is made: nothing is queued.
extern "C" int lcdkit_spi_flush(int channel) { return channel_of(channel).fd >= 0 ? 0 : -1; }
