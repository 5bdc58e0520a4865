// Device roots, file helpers and the backend's own lines on standard error.
#include "backend_internal.h"
#include "linux_backend.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lcdkit::linux_hw {

namespace {

std::string g_dev_dir = "/dev";
std::string g_sys_dir = "/sys";

bool is_permission(int err) { return err == EACCES || err == EPERM; }
bool is_missing(int err) { return err == ENOENT || err == ENODEV || err == ENXIO; }

}  // namespace

void set_roots(std::string dev, std::string sys)
{
    g_dev_dir = std::move(dev);
    g_sys_dir = std::move(sys);
}
const std::string &dev_dir() { return g_dev_dir; }
const std::string &sys_dir() { return g_sys_dir; }

std::optional<std::string> read_file(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    const int err = errno;
    ::close(fd);
    if (n < 0) {
        errno = err;
        return std::nullopt;
    }
    return text;
}

int write_file(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const ssize_t n = ::write(fd, text.data(), text.size());
    int err = n < 0 ? errno : (static_cast<std::size_t>(n) == text.size() ? 0 : EIO);
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

std::string_view fix_for(Device device, int err)
{
    switch (device) {
    case Device::gpio:
        if (is_permission(err))
            return "add the user to the gpio group (sudo usermod -aG gpio $USER) and log in again";
        if (err == EBUSY)
            return "another driver or program holds the line; see gpioinfo and remove the overlay "
                   "or stop the program that claims it";
        if (err == ENODEV)
            return "this program drives the display on a Raspberry Pi; on other machines run "
                   "touch_demo_sim";
        break;
    case Device::spi:
        if (is_permission(err))
            return "add the user to the spi group (sudo usermod -aG spi $USER) and log in again";
        if (is_missing(err))
            return "enable SPI: dtparam=spi=on in config.txt (or raspi-config, Interface Options, "
                   "SPI) and reboot";
        break;
    case Device::i2c:
        if (is_permission(err))
            return "add the user to the i2c group (sudo usermod -aG i2c $USER) and log in again";
        if (err == ENOENT || err == ENODEV)
            return "enable I2C: dtparam=i2c_arm=on in config.txt (or raspi-config, Interface "
                   "Options, I2C) and reboot";
        if (err == EREMOTEIO || err == ENXIO || err == EIO || err == ETIMEDOUT)
            return "the touch controller does not answer; check its wiring and power (i2cdetect -y "
                   "1 should show 38)";
        if (err == EBUSY)
            return "a kernel driver has claimed this address; remove the overlay that binds it";
        break;
    case Device::pwm:
        if (is_permission(err))
            return "add the user to the gpio group, which owns /sys/class/pwm on Raspberry Pi OS, "
                   "and log in again";
        if (is_missing(err))
            return "for backlight dimming add dtoverlay=pwm,pin=18,func=2 to config.txt and reboot";
        break;
    }
    return "see the kernel log (dmesg) for the driver's own message";
}

void report(Device device, const std::string &path, std::string_view what, int err)
{
    std::fprintf(stderr, "lcdkit: %s: %.*s: %s; %.*s\n", path.c_str(),
                 static_cast<int>(what.size()), what.data(), std::strerror(err),
                 static_cast<int>(fix_for(device, err).size()), fix_for(device, err).data());
}

}  // namespace lcdkit::linux_hw
