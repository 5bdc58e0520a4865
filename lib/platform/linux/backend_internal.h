// What the units of the Linux backend share among themselves: gpio.cpp
// uses pwm.cpp, and every unit uses files.cpp and diagnostics.cpp.
#ifndef LCDKIT_LINUX_BACKEND_INTERNAL_H
#define LCDKIT_LINUX_BACKEND_INTERNAL_H

#include "linux_backend.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lcdkit::linux_hw {

// ---- files (files.cpp) ----
// The whole file, or nothing with errno set.
std::optional<std::string> read_file(const std::string &path);
// Writes text in one write(2), as sysfs wants; 0 or the errno.
int write_file(const std::string &path, const std::string &text);

// Paths of the entries of dir named prefix + a number, by that number.
std::vector<std::string> list_numbered_entries(const std::string &dir, std::string_view prefix);

// Sends the queued write-only SPI transfers (spi.cpp); every call that
// reaches a device or waits calls it first, so the bytes keep their order
// against level changes, reads, delays and I2C.
void spi_send_queued();

// millis() counts from here (delay.cpp); wiringPiSetupGpio calls it.
void start_clock();

// A failure that would repeat at every call (a bus that fails once fails at
// every poll) goes to standard error the first time only.
class ReportOnce {
public:
    void operator()(Device device, const std::string &path, std::string_view what, int err)
    {
        if (reported_)
            return;
        reported_ = true;
        report(device, path, what, err);
    }

private:
    bool reported_ = false;
};

// ---- GPIO 18 through the PWM channel (pwm.cpp), for pinMode and friends ----
// Finds, exports and enables the channel once; false if there is none or it
// failed (a failure is reported, an absent chip is not).
bool pwm_start();
// The one line that says the backlight stays on and how to get dimming.
void pwm_report_absent();
void pwm_set_value(int value);

}  // namespace lcdkit::linux_hw

#endif
