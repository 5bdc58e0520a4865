// clock_sim on the emulated module: one line a second from 10:08:00 to
// 10:09:00, each with the pixels st7796_update sent for that second, and the
// panel at the end showing exactly the face drawn for 10:09:00.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "captured_output.h"
#include "child_process.h"
#include "clock_face.h"
#include "lcdsim.h"
#include "panel_snapshot.h"
#include "scratch_dir.h"
#include "st7796.h"

namespace {

constexpr uint32_t kFirstSecond = 10 * 3600 + 8 * 60;
constexpr uint32_t kLastSecond = kFirstSecond + 60;
constexpr std::size_t kCells = std::size_t{kClockWidth} * kClockHeight;

std::string clock_line(uint32_t s, uint32_t pixels)
{
    char line[64];
    std::snprintf(line, sizeof line, "%02u:%02u:%02u %u pixels", s / 3600, s / 60 % 60, s % 60,
                  pixels);
    return line;
}

// A cell as Paint stores it (high byte first) as the RGB565 word it shows.
uint16_t colour_of(const uint16_t &cell)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(&cell);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The lines clock_sim must print: the first frame whole, then what
// st7796_update sends for each next face on a module of our own.
std::vector<std::string> expected_lines()
{
    lcdsim::reset();
    testsupport::quietly([] { EXPECT_EQ(DEV_ModuleInit(), 0); });
    st7796_init();
    std::vector<uint16_t> frame(kCells), shown(kCells);
    std::vector<std::string> lines;
    for (uint32_t s = kFirstSecond; s <= kLastSecond; ++s) {
        clock_face_draw(frame.data(), s);
        const uint32_t pixels = s == kFirstSecond ? st7796_update_full(frame.data(), shown.data())
                                                  : st7796_update(frame.data(), shown.data());
        lines.push_back(clock_line(s, pixels));
    }
    EXPECT_EQ(lcdsim::panel().faults, 0u);
    return lines;
}

TEST(Clock, ShowsOneEmulatedMinuteSendingOnlyWhatChanged)
{
    const testsupport::ScratchDir dir;
    const std::string png = dir.path("clock.png");
    testsupport::ChildOptions options;
    options.environment = {"LCDSIM_PNG=" + png};
    const testsupport::ChildRun run = testsupport::run_child(CLOCK_PATH, options);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");  // no protocol fault reported
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);)
        if (line.find(" pixels") != std::string::npos)
            lines.push_back(line);
    const std::vector<std::string> expected = expected_lines();
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(expected.size(), 61u);
    EXPECT_EQ(expected.front(), clock_line(kFirstSecond, kCells));
    for (std::size_t i = 1; i < expected.size(); ++i) {
        uint32_t pixels = 0;
        std::sscanf(expected[i].c_str() + 9, "%u", &pixels);
        EXPECT_GT(pixels, 0u) << expected[i];
        EXPECT_LT(pixels, kCells / 10) << expected[i];
    }

    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png, &snapshot, &error)) << error;
    std::vector<uint16_t> face(kCells);
    clock_face_draw(face.data(), kLastSecond);
    ASSERT_EQ(snapshot.pixels.size(), kCells);
    for (std::size_t i = 0; i < kCells; ++i)
        ASSERT_EQ(snapshot.pixels[i], colour_of(face[i]))
            << "pixel (" << i % kClockWidth << ", " << i / kClockWidth << ")";
}

}  // namespace
