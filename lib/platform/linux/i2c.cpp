// I2C through i2c-dev on the header's bus: every read(2) and write(2) is
// one transaction with the address set by I2C_SLAVE; a register read is
// one I2C_RDWR (the register written, a repeated start, the bytes read).
#include "backend_internal.h"
#include "linux_backend.h"
#include "platform.h"
#include "platform_ext.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <map>
#include <optional>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lcdkit::linux_hw {
namespace {

// Opens the header's I2C bus once per device and moves bytes through the handle that
// wiringPiI2CSetup returns. Set-up binds the address to the handle for plain reads and writes, and
// also records it in a locked map, where lcdkit_i2c_read_reg looks it up for its combined
// transfer. Each public call first sends the queued SPI bytes, so the devices see the operations
// in program order. Transfer results pass through transaction, which turns a short or failed one
// into -1.
constexpr char kHeaderBus[] = "/i2c-1";  // pins 3 and 5 of the header

// Shared by all handles: after the first failed transfer, later ones still return -1 but print
// nothing, whichever device they concern.
ReportOnce g_report_failure;

// I2C_RDWR names the device in every message, not through I2C_SLAVE.
std::mutex g_addresses_mutex;
std::map<int, std::uint16_t> g_addresses;  // by handle

// Empty for a handle that wiringPiI2CSetup did not return.
std::optional<std::uint16_t> address_of(int fd)
{
    std::lock_guard lock(g_addresses_mutex);
    const auto found = g_addresses.find(fd);
    return found == g_addresses.end() ? std::nullopt : std::optional(found->second);
}

// 0 when the transaction moved all its bytes, else -1.
int transaction(ssize_t moved, std::size_t expected, const char *what)
{
    if (moved >= 0 && static_cast<std::size_t>(moved) == expected)
        return 0;
    // errno is taken before the strings below are built, as their allocations could change it. A
    // short transfer sets no errno, so it is given EIO.
    const int err = moved < 0 ? errno : EIO;
    g_report_failure(Device::i2c, dev_dir() + kHeaderBus,
                     std::string(what) + " failed (not reported again)", err);
    return -1;
}

std::string device_name(int address)
{
    char name[40];
    std::snprintf(name, sizeof name, "cannot address device 0x%02x", address);
    return name;
}

}  // namespace
}  // namespace lcdkit::linux_hw

using namespace lcdkit::linux_hw;

extern "C" int wiringPiI2CSetup(const int devId)
{
    spi_send_queued();
    const std::string path = dev_dir() + kHeaderBus;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        report(Device::i2c, path, "cannot open", errno);
        return -1;
    }
    if (::ioctl(fd, I2C_SLAVE, static_cast<unsigned long>(devId)) < 0) {
        // Saved first because building the message and closing the handle may both change errno.
        const int err = errno;
        report(path, device_name(devId), err, i2c_address_fix(devId, err));
        ::close(fd);
        return -1;
    }
    std::lock_guard lock(g_addresses_mutex);
    g_addresses[fd] = static_cast<std::uint16_t>(devId);
    return fd;
}

extern "C" int wiringPiI2CRead(int fd)
{
    spi_send_queued();
    std::uint8_t byte = 0;
    // A byte read is 0 to 255, so -1 cannot be mistaken for data.
    return transaction(::read(fd, &byte, 1), 1, "read") < 0 ? -1 : byte;
}

extern "C" int wiringPiI2CWrite(int fd, int data)
{
    spi_send_queued();
    // Only the low eight bits go out: 0x138 is sent as 0x38.
    const auto byte = static_cast<std::uint8_t>(data);
    return transaction(::write(fd, &byte, 1), 1, "write");
}

extern "C" int wiringPiI2CWriteReg8(int fd, int reg, int data)
{
    spi_send_queued();
    // Register and value share one write, because two writes would be two transactions.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(data)};
    return transaction(::write(fd, bytes, sizeof bytes), sizeof bytes, "write");
}

extern "C" int lcdkit_i2c_read_reg(int fd, unsigned char reg, unsigned char *data, size_t len)
{
    spi_send_queued();
    const auto address = address_of(fd);
    // The length field of i2c_msg has 16 bits, so a longer request would be cut silently. These
    // refusals happen before the bus is touched and print nothing.
    if (!address || len > UINT16_MAX || (len > 0 && data == nullptr))
        return -1;
    i2c_msg messages[2] = {{*address, 0, 1, &reg},
                           {*address, I2C_M_RD, static_cast<std::uint16_t>(len), data}};
    // With len 0 only the register byte is written and the read message is left out.
    i2c_rdwr_ioctl_data transaction_data{messages, len > 0 ? 2u : 1u};
    const int done = ::ioctl(fd, I2C_RDWR, &transaction_data);
    // I2C_RDWR returns the number of messages done, not bytes: reading 16 bytes must give 2.
    return transaction(done, transaction_data.nmsgs, "read") < 0 ? -1 : 0;
}
