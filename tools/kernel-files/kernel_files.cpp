/*
 * Turns one Settings value into the contents of the files that let the kernel drive the panel and
 * its touch controller. The firmware bytes replay the driver's own init sequence with the
 * orientation swapped in, while the overlay and config text take their pins and sizes from the
 * same headers as the library. One Rotation feeds all three, so picture and touch axes have to
 * change together in its table. The results are returned as bytes or strings, and nothing here
 * writes to disk. The text builders insert the name unchecked, so name_problem must have accepted
 * it first.
 */
#include "kernel_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "DEV_Config.h"
#include "st7796.h"
#include "st7796_init.h"

namespace kernel_files {
namespace {

// MADCTL bits beside BGR: row order, column order, row/column exchange.
constexpr uint8_t kMadctlMirrorRows = 0x80;     // MY
constexpr uint8_t kMadctlMirrorColumns = 0x40;  // MX
// With rows and columns exchanged the picture lies on its side, which is why the 90 and 270
// entries below list the panel's height as their width.
constexpr uint8_t kMadctlExchange = 0x20;       // MV
constexpr uint8_t kMadctlBgr = st7796::kMadctlBgr;

// The touch controller reports x mirrored against the panel, so the upright
// picture inverts raw x; a quarter turn exchanges the axes.
constexpr Rotation kRotations[] = {
    // degrees, MADCTL, width, height, touch inverted x, inverted y, swapped
    {0, kMadctlBgr, ST7796_WIDTH, ST7796_HEIGHT, true, false, false},
    {90, kMadctlBgr | kMadctlExchange | kMadctlMirrorColumns, ST7796_HEIGHT, ST7796_WIDTH, false,
     false, true},
    {180, kMadctlBgr | kMadctlMirrorColumns | kMadctlMirrorRows, ST7796_WIDTH, ST7796_HEIGHT, false,
     true, false},
    {270, kMadctlBgr | kMadctlExchange | kMadctlMirrorRows, ST7796_HEIGHT, ST7796_WIDTH, true, true,
     true},
};

// The first 16 bytes of the file: magic and format version.
constexpr std::array<uint8_t, 16> kFirmwareHeader = {'M', 'I', 'P', 'I', ' ', 'D', 'B', 'I',
                                                     0,   0,   0,   0,   0,   0,   0,   1};
constexpr uint8_t kDelayCommand = 0x00;
// A delay record holds its milliseconds in one byte, so longer waits are split. The type matches
// InitStep's delay as std::min needs two arguments of the same type.
constexpr uint16_t kMaxDelayRecordMs = 255;
constexpr uint8_t kMaxParams = 255;

// The driver builds "<compatible>.bin" in a 40-byte buffer.
constexpr std::size_t kMaxNameLength = 39 - 4;

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

// The count is stored in one byte, so params must hold at most 255 entries. With 256 the count
// would wrap to 0 and a reader would take the parameters for commands.
void append_record(std::vector<uint8_t> &out, uint8_t cmd, std::span<const uint8_t> params)
{
    out.push_back(cmd);
    out.push_back(static_cast<uint8_t>(params.size()));
    out.insert(out.end(), params.begin(), params.end());
}

// A devicetree flag is true by being present, whatever its value, so a false one has to be left
// out altogether.
std::string flag_line(bool set, std::string_view property)
{
    return set ? "\t\t\t\t" + std::string(property) + ";\n" : "";
}

}  // namespace

std::span<const Rotation> rotations() { return kRotations; }

// Compares the unnarrowed long, so 65536 is not mistaken for 0. Only the listed angles match: 360
// and -90 give nullopt.
std::optional<Rotation> find_rotation(long degrees)
{
    for (const Rotation &r : kRotations)
        if (r.degrees == degrees)
            return r;
    return std::nullopt;
}

// Reports the first problem found. The empty check has to come first because front() below needs
// at least one character.
std::string name_problem(std::string_view name)
{
    if (name.empty())
        return "the name is empty";
    // The limit is 35: the 39 characters that fit the driver's buffer beside its terminator, less
    // 4 for ".bin".
    if (name.size() > kMaxNameLength)
        return "the name is longer than " + std::to_string(kMaxNameLength) +
               " characters (the kernel looks for at most 39 in /lib/firmware)";
    // Plain ranges keep the answer independent of the locale. They also shut out spaces, quotes,
    // slashes and commas, which would change the meaning of the shell commands, paths and config
    // lines the name is put into.
    const auto allowed = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    if (!std::all_of(name.begin(), name.end(), allowed) || name.front() < 'a' || name.front() > 'z')
        return "the name must start with a lower-case letter and hold only lower-case letters, "
               "digits, '-' and '_'";
    return "";
}

// Walks the init steps in order and writes each as a record, followed by its delay if it has one.
// Throws std::logic_error when a step cannot be expressed in the format, as that is a mistake in
// the sequence and not in the user's input.
std::vector<uint8_t> firmware(const Rotation &rotation)
{
    std::vector<uint8_t> out(kFirmwareHeader.begin(), kFirmwareHeader.end());
    bool madctl_set = false;
    for (const st7796::InitStep &step : st7796::init_sequence()) {
        // A command 0 with one parameter would read as a delay.
        if ((step.cmd == kDelayCommand && step.params.size() == 1) ||
            step.params.size() > kMaxParams)
            throw std::logic_error("the init step of command " + std::to_string(step.cmd) +
                                   " has no firmware record");
        // The driver's own orientation byte is replaced, not followed by a second one, so the step
        // keeps its place and its delay. For 90 degrees the parameter becomes BGR | 0x20 | 0x40.
        if (step.cmd == st7796::kMemoryDataAccessControl && step.params.size() == 1) {
            append_record(out, step.cmd, std::array{rotation.madctl});
            madctl_set = true;
        } else {
            append_record(out, step.cmd, step.params);
        }
        // A 300 ms delay becomes two records, 00 01 FF and 00 01 2D (255 + 45). A delay of 0 adds
        // none.
        for (uint16_t left = step.delay_ms; left > 0;) {
            const auto ms = static_cast<uint8_t>(std::min(left, kMaxDelayRecordMs));
            append_record(out, kDelayCommand, std::array{ms});
            left = static_cast<uint16_t>(left - ms);
        }
    }
    // Without a replaced MADCTL the panel would keep one orientation for all rotations, while the
    // config and overlay text still followed the chosen one.
    if (!madctl_set)
        throw std::logic_error("the init sequence sets no MADCTL to rotate");
    return out;
}

std::string firmware_file(const Settings &s) { return s.name + ".bin"; }
std::string overlay_source_file(const Settings &s) { return s.name + "-touch.dts"; }
// config_txt loads this overlay by its name without the extension and spells the "-touch" suffix
// itself, so a change here must be made there too.
std::string overlay_file(const Settings &s) { return s.name + "-touch.dtbo"; }
std::string config_file(const Settings &s) { return s.name + "-config.txt"; }
std::string steps_file(const Settings &s) { return s.name + "-install.txt"; }

// The touchscreen sizes are those of the upright panel at every rotation, because they describe
// the raw axes before the swap. Only the three flags vary: 0 degrees prints inverted-x alone, 90
// prints swapped-x-y alone, and 270 prints all three.
std::string touch_overlay_source(const Settings &s)
{
    const Rotation &r = s.rotation;
    const std::string rotation = std::to_string(r.degrees);
    // clang-format off
    return
        "// The module's FT6336U touch controller for the kernel's edt-ft5x06\n"
        "// driver, with the axes of the picture at rotation " + rotation + " (" +
        std::to_string(r.width) + " x " + std::to_string(r.height) + ").\n"
        "// Made by lcdkit-kernel-files; compile with\n"
        "//   dtc -@ -I dts -O dtb -o " + overlay_file(s) + " " + overlay_source_file(s) + "\n"
        "/dts-v1/;\n"
        "/plugin/;\n"
        "\n"
        "/ {\n"
        "\tcompatible = \"brcm,bcm2835\";\n"
        "\n"
        "\tfragment@0 {\n"
        "\t\ttarget = <&gpio>;\n"
        "\t\t__overlay__ {\n"
        "\t\t\tlcdkit_touch_pins: lcdkit_touch_pins {\n"
        "\t\t\t\tbrcm,pins = <" + std::to_string(TP_INT) + ">;\n"
        "\t\t\t\tbrcm,function = <0>; /* input */\n"
        "\t\t\t\tbrcm,pull = <2>; /* pull-up */\n"
        "\t\t\t};\n"
        "\t\t};\n"
        "\t};\n"
        "\n"
        "\tfragment@1 {\n"
        "\t\ttarget = <&i2c_arm>;\n"
        "\t\t__overlay__ {\n"
        "\t\t\t#address-cells = <1>;\n"
        "\t\t\t#size-cells = <0>;\n"
        "\t\t\tstatus = \"okay\";\n"
        "\n"
        "\t\t\ttouchscreen@38 {\n"
        "\t\t\t\tcompatible = \"focaltech,ft6236\";\n"
        "\t\t\t\treg = <" + hex(DEV_TOUCH_I2C_ADDRESS) + ">;\n"
        "\t\t\t\tpinctrl-names = \"default\";\n"
        "\t\t\t\tpinctrl-0 = <&lcdkit_touch_pins>;\n"
        "\t\t\t\tinterrupt-parent = <&gpio>;\n"
        "\t\t\t\tinterrupts = <" + std::to_string(TP_INT) + " 2>; /* falling edge */\n"
        "\t\t\t\treset-gpios = <&gpio " + std::to_string(TP_RST) + " 1>; /* active low */\n"
        "\t\t\t\ttouchscreen-size-x = <" + std::to_string(ST7796_WIDTH) + ">;\n"
        "\t\t\t\ttouchscreen-size-y = <" + std::to_string(ST7796_HEIGHT) + ">;\n" +
        flag_line(r.touch_inverted_x, "touchscreen-inverted-x") +
        flag_line(r.touch_inverted_y, "touchscreen-inverted-y") +
        flag_line(r.touch_swapped_x_y, "touchscreen-swapped-x-y") +
        "\t\t\t};\n"
        "\t\t};\n"
        "\t};\n"
        "};\n";
    // clang-format on
}

// Line order matters, since a dtparam applies to the dtoverlay before it: i2c_arm comes ahead of
// any overlay, and the panel's parameters stand between its overlay and the touch one. Width and
// height are those of the rotated picture, unlike in the touch overlay. The escaped \\0 puts a
// literal backslash and zero in the file, separating two compatibles: the first selects the
// firmware file, the second the driver.
std::string config_txt(const Settings &s)
{
    const Rotation &r = s.rotation;
    // clang-format off
    return
        "# lcdkit: the ST7796 panel as the Pi's display and its FT6336U as a touch\n"
        "# screen, rotation " + std::to_string(r.degrees) + " (" + std::to_string(r.width) +
        " x " + std::to_string(r.height) + "). Made by lcdkit-kernel-files.\n"
        "dtparam=i2c_arm=on\n"
        "dtoverlay=mipi-dbi-spi,spi0-" + std::to_string(DEV_SPI_CHANNEL) + ",speed=" + std::to_string(s.speed_hz) + "\n"
        "dtparam=compatible=" + s.name + "\\0panel-mipi-dbi-spi\n"
        "dtparam=width=" + std::to_string(r.width) + ",height=" + std::to_string(r.height) + "\n"
        "dtparam=reset-gpio=" + std::to_string(LCD_RST) + ",dc-gpio=" +
        std::to_string(LCD_DC) + ",backlight-gpio=" + std::to_string(LCD_BL) + "\n"
        "dtparam=write-only\n"
        "dtoverlay=" + s.name + "-touch\n";
    // clang-format on
}

namespace {

// On the Pi: the module that the kernel would not load by itself.
std::string modules_load_file(const Settings &s)
{
    // The step that creates this file and the undo step that deletes it both take the path from
    // here, so they cannot drift apart.
    return "/etc/modules-load.d/" + s.name + ".conf";
}

}  // namespace

// The directory is only quoted in the text; it is not opened or checked. File names come from the
// functions above, so the commands match the names given to the files.
std::string install_steps(const Settings &s, std::string_view directory, bool have_dtbo)
{
    const std::string dir(directory);
    // Both variants leave the overlay under the same name in the same place, so the later steps
    // and the undo commands hold for either. The second compiles from the source file straight
    // into that place.
    const std::string overlay_step =
        have_dtbo ? "   sudo cp " + overlay_file(s) + " /boot/firmware/overlays/\n"
                  : "   sudo apt install device-tree-compiler\n"
                    "   sudo dtc -@ -I dts -O dtb -o /boot/firmware/overlays/" +
                        overlay_file(s) + " " + overlay_source_file(s) + "\n";
    // clang-format off
    return
        "The panel as the Pi's display (Raspberry Pi OS; on releases before\n"
        "bookworm read /boot for /boot/firmware). With the files of " + dir + "\n"
        "on the Pi, in that directory:\n"
        "1. The panel's init sequence, for the kernel's panel-mipi-dbi driver:\n"
        "   sudo cp " + firmware_file(s) + " /lib/firmware/\n"
        "2. The touch overlay, for the kernel's edt-ft5x06 driver:\n" +
        overlay_step +
        "3. The lines of " + config_file(s) + " at the end of config.txt:\n"
        "   sudo sh -c 'cat " + config_file(s) + " >> /boot/firmware/config.txt'\n"
        "4. panel-mipi-dbi loaded at boot: the kernel asks for a module by the\n"
        "   panel's first compatible (spi:" + s.name + "), which no module answers:\n"
        "   echo panel-mipi-dbi | sudo tee " + modules_load_file(s) + "\n"
        "5. sudo reboot\n"
        "Touch is then an input device (evdev, libinput). The console appears on\n"
        "the panel if it is framebuffer 0 (cat /proc/fb: its name starts with\n"
        "panel-mipi-dbi); otherwise add fbcon=map:N, N its number there, to the\n"
        "line in /boot/firmware/cmdline.txt and reboot. Stop the library's own\n"
        "programs first: both routes drive the same pins. To undo: delete those\n"
        "lines from config.txt (and fbcon=map:N from cmdline.txt),\n"
        "   sudo rm /lib/firmware/" + firmware_file(s) + "\n"
        "   sudo rm /boot/firmware/overlays/" + overlay_file(s) + "\n"
        "   sudo rm " + modules_load_file(s) + "\n"
        "and reboot.\n";
    // clang-format on
}

}  // namespace kernel_files
