// The panel-mipi-dbi firmware of lcdkit-kernel-files, read back with a
// reader written from the kernel's file format: its records are what
// st7796_init sends on the emulated module, and played to the emulated
// panel the way the kernel's driver plays them, the picture lands where a
// Paint image of the same rotation puts it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "emulated_module.h"
#include "kernel_files.h"
#include "rotation_cases.h"
#include "lcdsim.h"
#include "st7796.h"

namespace {

using kernel_files::Rotation;

// One command with its parameters and the wait after it.
struct Step {
    uint8_t cmd;
    std::vector<uint8_t> params;
    uint32_t delay_ms;
    bool operator==(const Step &) const = default;
};

void PrintTo(const Step &s, std::ostream *out)
{
    *out << "cmd 0x" << std::hex << int{s.cmd} << " params {";
    for (uint8_t p : s.params)
        *out << " 0x" << int{p};
    *out << " } then " << std::dec << s.delay_ms << " ms";
}

// The file format: "MIPI DBI", 7 zero bytes, version 1, then records of
// command, parameter count, parameters; command 0 with one parameter is a
// delay of that many ms. Nothing when the file breaks the format, as the
// kernel refuses it: too short, wrong magic or version, a record running
// past the end, a delay before any command.
std::optional<std::vector<Step>> read_firmware(const std::vector<uint8_t> &file)
{
    const std::string magic("MIPI DBI\0\0\0\0\0\0\0", 15);
    if (file.size() < 16 + 2 || std::string(file.begin(), file.begin() + 15) != magic ||
        file[15] != 1)
        return std::nullopt;
    std::vector<Step> steps;
    for (std::size_t i = 16; i < file.size();) {
        if (i + 2 > file.size() || i + 2 + file[i + 1] > file.size())
            return std::nullopt;
        const uint8_t cmd = file[i], count = file[i + 1];
        const std::vector<uint8_t> params(file.begin() + static_cast<long>(i) + 2,
                                          file.begin() + static_cast<long>(i) + 2 + count);
        i += 2 + std::size_t{count};
        if (cmd == 0 && count == 1) {
            if (steps.empty())
                return std::nullopt;
            steps.back().delay_ms += params[0];
        } else {
            steps.push_back({cmd, params, 0});
        }
    }
    return steps;
}

// What st7796_init sends after its reset pulse, from the emulator's trace:
// a byte with D/C low starts a command, bytes with D/C high are its
// parameters, delays follow it.
std::vector<Step> init_steps_on_the_bus()
{
    hwtest::start_module_quietly();
    st7796_init();
    std::vector<Step> steps;
    for (const std::string &line : lcdsim::trace()) {
        std::istringstream words(line);
        std::string ms, event;
        words >> ms >> event;
        if (event == "spi") {
            std::string channel, dc;
            std::size_t count = 0;
            words >> channel >> dc >> count;
            std::vector<uint8_t> bytes;
            for (std::string hex; words >> hex;)
                bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
            EXPECT_EQ(bytes.size(), count) << line;
            if (dc == "dc=0") {
                for (uint8_t cmd : bytes)
                    steps.push_back({cmd, {}, 0});
            } else if (!steps.empty()) {
                steps.back().params.insert(steps.back().params.end(), bytes.begin(), bytes.end());
            } else {
                ADD_FAILURE() << "data before any command: " << line;
            }
        } else if (event == "delay" && !steps.empty()) {
            uint32_t delay = 0;
            words >> delay;
            steps.back().delay_ms += delay;
        }
    }
    return steps;
}

class Firmware : public testing::TestWithParam<Rotation> {};

TEST_P(Firmware, HoldsWhatTheDriverSendsWithTheRotationsMadctl)
{
    const Rotation &r = GetParam();
    const std::optional<std::vector<Step>> read = read_firmware(kernel_files::firmware(r));
    ASSERT_TRUE(read.has_value()) << "the firmware breaks the file format";

    std::vector<Step> expected = init_steps_on_the_bus();
    ASSERT_FALSE(expected.empty());
    int madctl_steps = 0;
    for (Step &step : expected) {
        if (step.cmd == 0x36) {
            ASSERT_EQ(step.params.size(), 1u);
            step.params[0] = r.madctl;
            ++madctl_steps;
        }
    }
    EXPECT_EQ(madctl_steps, 1);
    EXPECT_EQ(*read, expected);
}

// The kernel's panel-mipi-dbi driver: reset pulse, Software Reset and 5 ms,
// the firmware's records, then the picture as one window of
// width x height from (0, 0) and Memory Write, pixels high byte first.
void play_as_the_kernel(const std::vector<Step> &steps, const Rotation &r,
                        const std::vector<uint16_t> &picture)
{
    DEV_Digital_Write(LCD_RST, 0);
    DEV_Delay_ms(1);
    DEV_Digital_Write(LCD_RST, 1);
    DEV_Delay_ms(120);
    const auto command = [](uint8_t cmd, const std::vector<uint8_t> &params) {
        DEV_Digital_Write(LCD_DC, 0);
        DEV_SPI_WriteByte(cmd);
        if (!params.empty()) {
            DEV_Digital_Write(LCD_DC, 1);
            DEV_SPI_Write_nByte(params.data(), static_cast<uint32_t>(params.size()));
        }
    };
    command(0x01, {});
    DEV_Delay_ms(5);
    for (const Step &step : steps) {
        command(step.cmd, step.params);
        if (step.delay_ms > 0)
            DEV_Delay_ms(step.delay_ms);
    }
    // st7796_flush takes cells that hold each pixel high byte first.
    std::vector<uint16_t> cells;
    for (uint16_t colour : picture)
        cells.push_back(swap_uint16(colour));
    st7796_flush(0, 0, static_cast<uint16_t>(r.width - 1), static_cast<uint16_t>(r.height - 1),
                 cells.data());
}

// A colour for each picture point that no mirroring or exchange keeps.
uint16_t colour_at(int x, int y) { return static_cast<uint16_t>(x * 31 + y * 1237 + 5); }

TEST_P(Firmware, PutsThePictureWherePaintDrawsItsRotation)
{
    const Rotation &r = GetParam();
    const std::optional<std::vector<Step>> steps = read_firmware(kernel_files::firmware(r));
    ASSERT_TRUE(steps.has_value());

    std::vector<uint16_t> picture;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            picture.push_back(colour_at(x, y));
    hwtest::start_module_quietly();
    play_as_the_kernel(*steps, r, picture);
    const lcdsim::PanelState panel = lcdsim::panel();
    EXPECT_EQ(panel.faults, 0u) << testing::PrintToString(lcdsim::fault_log());
    EXPECT_TRUE(panel.display_on && panel.inverted && !panel.sleeping);

    std::vector<uint16_t> image(std::size_t{ST7796_WIDTH} * ST7796_HEIGHT, 0);
    Paint_NewImage(image.data(), ST7796_WIDTH, ST7796_HEIGHT, r.degrees, 0, 16);
    ASSERT_EQ(Paint.Width, r.width);
    ASSERT_EQ(Paint.Height, r.height);
    for (uint16_t y = 0; y < r.height; ++y)
        for (uint16_t x = 0; x < r.width; ++x)
            Paint_SetPixel(x, y, colour_at(x, y));

    const std::vector<uint16_t> frame = lcdsim::frame();
    int wrong = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (frame[i] != swap_uint16(image[i]) && ++wrong <= 5)
            ADD_FAILURE() << "panel (" << i % ST7796_WIDTH << ", " << i / ST7796_WIDTH
                          << ") holds 0x" << std::hex << frame[i] << ", Paint drew 0x"
                          << swap_uint16(image[i]);
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Rotations, Firmware, kerneltest::kRotations, kerneltest::rotation_name);

TEST(FirmwareFormat, StartsWithTheMagicAndVersionAndEndsOnARecord)
{
    const std::vector<uint8_t> file = kernel_files::firmware(*kernel_files::find_rotation(0));
    const std::vector<uint8_t> header = {'M', 'I', 'P', 'I', ' ', 'D', 'B', 'I',
                                         0,   0,   0,   0,   0,   0,   0,   1};
    ASSERT_GE(file.size(), header.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 16), header);
    // The Sleep Out's 120 ms wait is one delay record right after it.
    const std::vector<uint8_t> first = {0x11, 0x00, 0x00, 0x01, 120};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 16, file.begin() + 21), first);
}

}  // namespace
