// The kernel route's files for the module: the panel-mipi-dbi firmware made
// from the driver's own init sequence, the edt-ft5x06 touch overlay and the
// config.txt lines, per rotation. Pure functions; main.cpp writes them.
#ifndef LCDKIT_KERNEL_FILES_H
#define LCDKIT_KERNEL_FILES_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kernel_files {

// One orientation of the picture: how the panel is set up for it and how
// the touch controller's raw axes become the picture's axes. The rotation
// is Paint's: the kernel's picture lies on the glass as a Paint image of
// that rotation does, so touch_to_image and the kernel agree.
struct Rotation {
    uint16_t degrees;
    uint8_t madctl;          // MADCTL parameter in the firmware
    uint16_t width, height;  // the picture, in pixels
    bool touch_inverted_x;   // of the raw axes, before the swap (as the
    bool touch_inverted_y;   // kernel's touchscreen helpers apply them)
    bool touch_swapped_x_y;
};

std::span<const Rotation> rotations();
std::optional<Rotation> find_rotation(long degrees);

struct Settings {
    Rotation rotation;
    uint32_t speed_hz;
    std::string name;  // firmware and overlay file names, the panel's compatible
};

constexpr uint32_t kDefaultSpeedHz = 32000000;
constexpr uint32_t kMaxSpeedHz = 125000000;
constexpr std::string_view kDefaultName = "lcdkit-st7796";

// Empty when name can be a compatible string and file name here; otherwise
// what is wrong with it.
std::string name_problem(std::string_view name);

// <name>.bin for /lib/firmware: the magic, format version 1, then the init
// sequence as records (command, parameter count, parameters; a delay is
// command 0 with one parameter, the milliseconds), MADCTL set for rotation.
std::vector<uint8_t> firmware(const Rotation &rotation);

std::string touch_overlay_source(const Settings &settings);
std::string config_txt(const Settings &settings);
// have_dtbo: the overlay was compiled here; otherwise the steps compile it
// on the Pi.
std::string install_steps(const Settings &settings, std::string_view directory, bool have_dtbo);

// File names in the output directory.
std::string firmware_file(const Settings &settings);
std::string overlay_source_file(const Settings &settings);
std::string overlay_file(const Settings &settings);
std::string config_file(const Settings &settings);
std::string steps_file(const Settings &settings);

}  // namespace kernel_files

#endif
