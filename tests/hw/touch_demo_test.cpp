// The touch demo end to end: touch_demo_sim run as a child process with a
// touch script; its output, exit status, bus trace and panel snapshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "captured_output.h"
#include "child_process.h"
#include "ft6336u.h"
#include "lcdsim.h"
#include "panel_snapshot.h"
#include "scratch_dir.h"

namespace {

using testsupport::ChildRun;
using testsupport::Rgb;

constexpr char kStartLines[] = "Debug : set wiringPi lib success  !!! \r\nWIRINGPI I2C Device\r\n";

// Runs the demo with the given LCDSIM_* settings (any inherited ones are
// dropped). With stop_when, kills it as soon as its output satisfies that.
ChildRun run_demo(const std::vector<std::string> &settings,
                  const std::function<bool(const std::string &)> &stop_when = nullptr)
{
    testsupport::ChildOptions options;
    options.environment = settings;
    options.stop_when = stop_when;
    return testsupport::run_child(TOUCH_DEMO_PATH, options);
}

// The ID line the demo prints for the emulated controller's own ID byte.
std::string id_line()
{
    lcdsim::reset();
    testsupport::quietly([] { EXPECT_EQ(DEV_ModuleInit(), 0); });
    ft6336u_touch_rst();
    uint8_t id = 0;
    EXPECT_TRUE(I2C_Read_nByte(0xA8, &id, 1));
    if (id == 0)
        return "";
    char line[64];
    std::snprintf(line, sizeof line, "Debug : ft6336u id:%x\r\n", id);
    return line;
}

// Consecutive equal lines as one: a finger held down is reported every
// 10 ms, and how many of those reports a poll meets depends on timing.
std::vector<std::string> collapse_repeats(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(from, end - from);
        if (lines.empty() || lines.back() != line)
            lines.push_back(line);
        from = end;
    }
    return lines;
}

struct Square {
    unsigned x, y;  // top-left corner, as touched
};

// Lines of the trace text that end in suffix (the time stamp before it).
int count_events(const std::string &trace, const std::string &suffix)
{
    int count = 0;
    for (std::size_t at = trace.find(" " + suffix + "\n"); at != std::string::npos;
         at = trace.find(" " + suffix + "\n", at + 1))
        ++count;
    return count;
}

struct TouchMode {
    const char *name;
    std::vector<std::string> settings;
    bool polling;  // the interrupt refused: every poll reads the controller
};

void PrintTo(const TouchMode &mode, std::ostream *out) { *out << mode.name; }

class TouchDemoModes : public testing::TestWithParam<TouchMode> {};

TEST_P(TouchDemoModes, PrintsEachTouchAndPaintsItsSquare)
{
    const std::string id = id_line();
    // Start-up (resets, clears, two 1 s pauses) ends before 3000 ms.
    const testsupport::ScratchDir dir;
    const std::string touches =
        dir.file("touches", "# one finger, held for three reports each\n"
                            "3000 100 200\n"
                            "3030 up\n"
                            "3100 0 0\n"
                            "3130 up\n"
                            "3200 315 475   # the square runs past both edges\n"
                            "3230 up\n"
                            "3300 50 60 250 400   # two fingers: only the first counts\n"
                            "3330 up\n");
    const std::string png = dir.path("panel.png"), trace = dir.path("trace");

    std::vector<std::string> settings = GetParam().settings;
    settings.insert(settings.end(),
                    {"LCDSIM_TOUCHES=" + touches, "LCDSIM_PNG=" + png, "LCDSIM_TRACE=" + trace});
    const ChildRun run = run_demo(settings);

    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected = {
        "Debug : set wiringPi lib success  !!! \r\n",
        "WIRINGPI I2C Device\r\n",
    };
    if (!id.empty())
        expected.push_back(id);
    for (const char *line :
         {"x: 100, y: 200 \r\n", "x: 0, y: 0 \r\n", "x: 315, y: 475 \r\n", "x: 50, y: 60 \r\n"})
        expected.push_back(line);
    EXPECT_EQ(collapse_repeats(run.out), expected) << run.out;
    EXPECT_EQ(run.err, "");  // every scripted touch came after the first read

    // The windows go out as the demo computed them, past the panel's edge.
    const std::string all = testsupport::read_file(trace);
    EXPECT_NE(all.find(" spi 0 dc=1 4 01 3b 01 45\n"), std::string::npos);
    EXPECT_NE(all.find(" spi 0 dc=1 4 01 db 01 e5\n"), std::string::npos);
    // Interrupt mode reads once at the start and then once per edge; polling
    // mode once per poll, each poll followed by its 10 ms wait.
    int reads = 0;
    for (std::size_t at = all.find(" i2c-read-reg 02 "); at != std::string::npos;
         at = all.find(" i2c-read-reg 02 ", at + 1))
        ++reads;
    if (GetParam().polling)
        EXPECT_EQ(reads, count_events(all, "delay 10"));
    else
        EXPECT_EQ(reads, count_events(all, "edge 4 falling") + 1);

    testsupport::PanelSnapshot snap;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png, &snap, &error)) << error;
    ASSERT_EQ(snap.width, 320u);
    ASSERT_EQ(snap.height, 480u);
    const Rgb green = snap.rgb_at(160, 100);
    const Rgb red = snap.rgb_at(105, 205);
    EXPECT_TRUE(green.r == 0 && green.g > 100 && green.b == 0)
        << int(green.r) << "," << int(green.g) << "," << int(green.b);
    EXPECT_TRUE(red.r > 200 && red.g == 0 && red.b == 0)
        << int(red.r) << "," << int(red.g) << "," << int(red.b);

    const Square squares[] = {{100, 200}, {0, 0}, {315, 475}, {50, 60}};
    int wrong = 0;
    for (unsigned y = 0; y < snap.height; ++y) {
        for (unsigned x = 0; x < snap.width; ++x) {
            bool inside = false;
            for (const Square &s : squares)
                inside = inside || (x >= s.x && x <= s.x + 10 && y >= s.y && y <= s.y + 10);
            if (snap.rgb_at(x, y) != (inside ? red : green) && wrong++ < 10)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") should be "
                              << (inside ? "red" : "green");
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, TouchDemoModes,
                         testing::Values(TouchMode{"interrupt", {}, false},
                                         TouchMode{"polling", {"LCDSIM_FAIL=isr"}, true}),
                         [](const testing::TestParamInfo<TouchMode> &info) {
                             return std::string(info.param.name);
                         });

// The demo first reads the touch controller at 2840 ms (start-up, two 1 s
// fills); scripted touches that end before that are lost, and the emulator
// says so in one line. The exit status stays 0.
TEST(TouchDemo, TouchesThatEndBeforeTheFirstReadAreNamed)
{
    const std::string id = id_line();
    const testsupport::ScratchDir dir;
    const std::string touches =
        dir.file("touches", "100 160 240\n150 up\n# read from here on\n3000 100 200\n3030 up\n");
    const ChildRun run = run_demo({"LCDSIM_TOUCHES=" + touches});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected = {"Debug : set wiringPi lib success  !!! \r\n",
                                         "WIRINGPI I2C Device\r\n"};
    if (!id.empty())
        expected.push_back(id);
    expected.push_back("x: 100, y: 200 \r\n");
    EXPECT_EQ(collapse_repeats(run.out), expected) << run.out;
    EXPECT_EQ(run.err, "lcdsim: LCDSIM_TOUCHES: " + touches +
                           ": touches lost: line 1 (100 ms) ended before the program first read "
                           "the touch controller at 2840 ms\n");
}

// A script that ends early ends the run before the demo reads a touch: a
// black panel, status 0, and the one line that says why.
TEST(TouchDemo, ScriptThatEndsBeforeTheFirstReadIsNamed)
{
    const testsupport::ScratchDir dir;
    const std::string touches = dir.file("touches", "100 160 240\n150 up\n");
    const std::string png = dir.path("panel.png");
    const ChildRun run = run_demo({"LCDSIM_TOUCHES=" + touches, "LCDSIM_PNG=" + png});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kStartLines);
    EXPECT_EQ(run.err, "lcdsim: LCDSIM_TOUCHES: " + touches +
                           ": touches lost: the run ended at 250 ms before the program read the "
                           "touch controller, so line 1 (100 ms) was never read\n");
    testsupport::PanelSnapshot snap;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png, &snap, &error)) << error;
    int lit = 0;
    for (unsigned y = 0; y < snap.height; ++y)
        for (unsigned x = 0; x < snap.width; ++x)
            lit += snap.rgb_at(x, y) != Rgb{0, 0, 0};
    EXPECT_EQ(lit, 0);
}

// Lines must reach a pipe while the demo runs, not when it ends.
TEST(TouchDemo, LinesReachAPipeAsTheyArePrinted)
{
    const testsupport::ScratchDir dir;
    const std::string touches = dir.file("touches", "3000 100 200\n3030 up\n");
    const std::string touch_line = "x: 100, y: 200 \r\n";
    // Runs until killed: the lines cannot be flushed by its exit.
    const ChildRun run =
        run_demo({"LCDSIM_TOUCHES=" + touches, "LCDSIM_RUN_MS=0"}, [&](const std::string &output) {
            return output.find(touch_line) != std::string::npos;
        });
    EXPECT_EQ(run.out.rfind(kStartLines, 0), 0u) << run.out;
    EXPECT_NE(run.out.find(touch_line), std::string::npos) << run.out;
}

struct StartFailure {
    const char *fault;
    std::string output;
};

void PrintTo(const StartFailure &failure, std::ostream *out) { *out << failure.fault; }

class TouchDemoFailure : public testing::TestWithParam<StartFailure> {};

TEST_P(TouchDemoFailure, PrintsTheFailureLineAndEndsWithStatusOne)
{
    const testsupport::ScratchDir dir;
    const std::string trace = dir.path("trace");
    const ChildRun run =
        run_demo({std::string("LCDSIM_FAIL=") + GetParam().fault, "LCDSIM_TRACE=" + trace});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, GetParam().output);
    // Neither the panel nor the touch controller was touched.
    std::ifstream trace_in(trace);
    for (std::string line; std::getline(trace_in, line);) {
        EXPECT_EQ(line.find(" spi 0 "), std::string::npos) << line;
        EXPECT_EQ(line.find(" i2c-write"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TouchDemoFailure,
    testing::Values(StartFailure{"gpio", "Debug : set wiringPi lib failed\t!!! \r\n"},
                    StartFailure{"spi", "Debug : set wiringPi lib success  !!! \r\n"
                                        "Debug : open SPI channel 0 failed !!! \r\n"},
                    StartFailure{"i2c", std::string(kStartLines) +
                                            "Debug : open I2C device 0x38 failed !!! \r\n"}),
    [](const testing::TestParamInfo<StartFailure> &info) { return std::string(info.param.fault); });

}  // namespace
