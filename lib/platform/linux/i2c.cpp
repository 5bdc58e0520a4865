// I2C through i2c-dev on the header's bus: every read(2) and write(2) is
// one transaction with the address set by I2C_SLAVE.
#include "backend_internal.h"
#include "linux_backend.h"
#include "platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace lcdkit::linux_hw {
namespace {

constexpr char kHeaderBus[] = "/i2c-1";  // pins 3 and 5 of the header

ReportOnce g_report_failure;

// 0 when the transaction moved all its bytes, else -1.
int transaction(ssize_t moved, std::size_t expected, const char *what)
{
    if (moved >= 0 && static_cast<std::size_t>(moved) == expected)
        return 0;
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
        const int err = errno;
        report(path, device_name(devId), err, i2c_address_fix(devId, err));
        ::close(fd);
        return -1;
    }
    return fd;
}

extern "C" int wiringPiI2CRead(int fd)
{
    spi_send_queued();
    std::uint8_t byte = 0;
    return transaction(::read(fd, &byte, 1), 1, "read") < 0 ? -1 : byte;
}

extern "C" int wiringPiI2CWrite(int fd, int data)
{
    spi_send_queued();
    const auto byte = static_cast<std::uint8_t>(data);
    return transaction(::write(fd, &byte, 1), 1, "write");
}

extern "C" int wiringPiI2CWriteReg8(int fd, int reg, int data)
{
    spi_send_queued();
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(data)};
    return transaction(::write(fd, bytes, sizeof bytes), sizeof bytes, "write");
}
