// The backend's own lines on standard error: what failed and the fix.
#include "linux_backend.h"

#include "error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lcdkit::linux_hw {

namespace {

// Turns an errno value into one line on standard error that names the path, the failed step, the
// system's text and a remedy. The device kind and error pick the remedy in fix_for, and the report
// overload that takes a Device passes it to the one that prints. A caller with a more exact
// remedy, such as the one i2c_address_fix builds around the address, calls the printing overload
// directly. Nothing here keeps state or reads errno, so callers must save the error before other
// calls can change it.
bool is_permission(int err) { return err == EACCES || err == EPERM; }
bool is_missing(int err) { return err == ENOENT || err == ENODEV || err == ENXIO; }

}  // namespace

// The views returned refer to string literals, so they stay valid after the call. A case that
// matches no error breaks out to the general dmesg advice at the end.
std::string_view fix_for(Device device, int err)
{
    switch (device) {
    case Device::gpio:
        if (is_permission(err))
            return "add the user to the gpio group (sudo usermod -aG gpio $USER) and log in again";
        if (err == EBUSY)
            return "another driver or program holds the line; see gpioinfo and remove the overlay "
                   "or stop the program that claims it";
        // wiringPiSetupGpio passes ENODEV itself when the chips it opened carry none of the
        // header's labels.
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
        if (err == ETIMEDOUT)
            return "Raspberry Pi 5 kernels before mid-2024 time out SPI DMA transfers (dmesg: "
                   "\"DMA transaction timed out\"); update the kernel (sudo apt update && sudo apt "
                   "full-upgrade) and reboot";
        break;
    case Device::i2c:
        if (is_permission(err))
            return "add the user to the i2c group (sudo usermod -aG i2c $USER) and log in again";
        // is_missing is not used here because it includes ENXIO, which on this bus belongs with
        // the unanswered transfers below.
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

std::string i2c_address_fix(int address, int err)
{
    // Only EBUSY needs the address in its text. Address 56 with EBUSY gives "holds 0x38", while
    // EACCES falls through to the group advice of fix_for.
    if (err != EBUSY)
        return std::string(fix_for(Device::i2c, err));
    char fix[200];
    std::snprintf(fix, sizeof fix,
                  "a kernel driver holds 0x%02x (i2cdetect -y 1 shows UU there): remove the "
                  "dtoverlay line that loads it from config.txt and reboot",
                  address);
    return fix;
}

void report(Device device, const std::string &path, std::string_view what, int err)
{
    report(path, what, err, fix_for(device, err));
}

void report(const std::string &path, std::string_view what, int err, std::string_view fix)
{
    // A string_view need not end in a null byte, so what and fix are printed with explicit
    // lengths. The string from error_text is a temporary that lives until fprintf returns.
    std::fprintf(stderr, "lcdkit: %s: %.*s: %s; %.*s\n", path.c_str(),
                 static_cast<int>(what.size()), what.data(), lcdkit::error_text(err).c_str(),
                 static_cast<int>(fix.size()), fix.data());
}

}  // namespace lcdkit::linux_hw
