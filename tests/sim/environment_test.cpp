// The environment variables. Each case runs in a fresh child process:
// the emulator reads the environment once, at its first call.
#include "panel_snapshot.h"
#include "sim_internal.h"
#include "sim_test_util.h"
#include "window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

class Environment : public testing::Test {
protected:
    void SetUp() override
    {
        // The threadsafe style re-runs this binary, which qemu-user cannot
        // do from inside itself; under an emulator the fork-only style.
        GTEST_FLAG_SET(death_test_style,
                       std::string(LCDKIT_RUN_PREFIX).empty() ? "threadsafe" : "fast");
        for (const char *name :
             {"LCDSIM_TOUCHES", "LCDSIM_PNG", "LCDSIM_TRACE", "LCDSIM_RUN_MS", "LCDSIM_REALTIME",
              "LCDSIM_FAIL", "LCDSIM_WINDOW", "LCDSIM_WINDOW_SCALE"})
            unsetenv(name);
    }

    static std::string temp(const char *name)
    {
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        return testing::TempDir() + "lcdsim_" + info->name() + "_" + name;
    }

    static std::vector<std::string> lines_of(const std::string &path)
    {
        std::ifstream file(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    static std::string write_file(const std::string &path, const std::string &text)
    {
        std::ofstream(path) << text;
        return path;
    }
};

struct BadValue {
    const char *variable;
    const char *value;
    const char *message;  // a regular expression for standard error
};

TEST_F(Environment, BadValuesEndTheRunWithStatus2AndOneLine)
{
    const std::string bad_script = write_file(temp("bad.touches"), "10 5 5\n20 5\n");
    const BadValue cases[] = {
        {"LCDSIM_RUN_MS", "12x",
         "^lcdsim: LCDSIM_RUN_MS: expected emulated milliseconds \\(0 or more\\), got \"12x\"\n$"},
        {"LCDSIM_RUN_MS", "-1", "^lcdsim: LCDSIM_RUN_MS: .*got \"-1\"\n$"},
        {"LCDSIM_REALTIME", "yes", "^lcdsim: LCDSIM_REALTIME: expected 1 or 0, got \"yes\"\n$"},
        {"LCDSIM_FAIL", "disk",
         "^lcdsim: LCDSIM_FAIL: unknown fault \"disk\" \\(use gpio, spi, i2c or i2c-read\\)\n$"},
        {"LCDSIM_FAIL", "spi,", "^lcdsim: LCDSIM_FAIL: unknown fault \"\""},
        {"LCDSIM_TOUCHES", "/nonexistent/touches",
         "^lcdsim: LCDSIM_TOUCHES: cannot read /nonexistent/touches: No such file or directory\n$"},
        {"LCDSIM_TOUCHES", bad_script.c_str(),
         "^lcdsim: LCDSIM_TOUCHES: .*bad.touches: line 2: expected "},
        {"LCDSIM_TRACE", "/nonexistent/trace",
         "^lcdsim: LCDSIM_TRACE: cannot write /nonexistent/trace: No such file"},
        {"LCDSIM_PNG", "/nonexistent/panel.png",
         "^lcdsim: LCDSIM_PNG: cannot write /nonexistent/panel.png: No such file"},
    };
    for (const BadValue &c : cases) {
        EXPECT_EXIT(
            {
                setenv(c.variable, c.value, 1);
                wiringPiSetupGpio();
            },
            testing::ExitedWithCode(2), c.message)
            << c.variable << "=" << c.value;
    }
}

TEST_F(Environment, RunEndsAtRunMsWithANormalExit)
{
    const std::string trace = temp("trace"), png = temp("panel.png"), out = temp("out");
    EXPECT_EXIT(
        {
            setenv("LCDSIM_RUN_MS", "200", 1);
            setenv("LCDSIM_TRACE", trace.c_str(), 1);
            setenv("LCDSIM_PNG", png.c_str(), 1);
            std::FILE *buffered = std::fopen(out.c_str(), "w");
            std::fputs("printed before the end", buffered);  // not flushed
            simtest::open_buses();
            simtest::wake_panel();
            simtest::window(0, 0, 0, 0);
            simtest::pixels({0x8410});
            delay(100);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
    const std::vector<std::string> lines = lines_of(trace);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "120 delay 100");
    EXPECT_EQ(lines_of(out), std::vector<std::string>{"printed before the end"});

    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png, &snapshot, &error)) << error;
    EXPECT_EQ(snapshot.width, 320u);
    EXPECT_EQ(snapshot.height, 480u);
    // 0x8410: red 16, green 32, blue 16, widened by bit replication.
    EXPECT_EQ(snapshot.rgb_at(0, 0).r, 132);
    EXPECT_EQ(snapshot.rgb_at(0, 0).g, 130);
    EXPECT_EQ(snapshot.rgb_at(0, 0).b, 132);
    EXPECT_EQ(snapshot.rgb_at(1, 0).r, 0);  // black next to it
}

TEST_F(Environment, DefaultRunEndIsScriptEndPlus100)
{
    const std::string script = write_file(temp("touches"), "100 5 5\n130 up\n");
    const std::string trace = temp("trace");
    EXPECT_EXIT(
        {
            setenv("LCDSIM_TOUCHES", script.c_str(), 1);
            setenv("LCDSIM_TRACE", trace.c_str(), 1);
            delay(1000);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(lines_of(trace),
              (std::vector<std::string>{"0 delay 1000", "100 edge 4 falling", "110 edge 4 falling",
                                        "120 edge 4 falling", "130 edge 4 falling"}));
}

// The run end after a script at the very end of time saturates, not wraps.
TEST_F(Environment, ScriptAtTheEndOfTimeDoesNotEndTheRunEarly)
{
    const std::string script = write_file(temp("touches"), "18446744073709551600 5 5\n");
    EXPECT_EXIT(
        {
            setenv("LCDSIM_TOUCHES", script.c_str(), 1);
            delay(1000000);
            std::_Exit(7);
        },
        testing::ExitedWithCode(7), "");
}

// A long interactive run must not grow: the trace stays in memory only
// once a test drives the module.
TEST_F(Environment, TraceIsKeptInMemoryOnlyOnceATestTakesOver)
{
    EXPECT_EXIT(
        {
            setenv("LCDSIM_RUN_MS", "0", 1);
            delay(10);
            const bool none_alone = lcdsim::trace().empty();
            lcdsim::reset();
            delay(10);
            std::_Exit(none_alone && lcdsim::trace() == std::vector<std::string>{"0 delay 10"} ? 7
                                                                                               : 1);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(Environment, BareRunPlaysTheBuiltInFigureThenEnds)
{
    const std::string trace = temp("trace");
    EXPECT_EXIT(
        {
            setenv("LCDSIM_TRACE", trace.c_str(), 1);
            delay(1000000);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
    const std::vector<std::string> lines = lines_of(trace);
    const auto figure = lcdsim::detail::builtin_touch_script();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::to_string(figure.front().at_ms) + " edge 4 falling");
    EXPECT_EQ(lines.back(), std::to_string(figure.back().at_ms) + " edge 4 falling");
}

TEST_F(Environment, WindowSettingsAreCheckedInEveryBuild)
{
    const BadValue cases[] = {
        {"LCDSIM_WINDOW", "yes", "^lcdsim: LCDSIM_WINDOW: expected 1 or 0, got \"yes\"\n$"},
        {"LCDSIM_WINDOW_SCALE", "0",
         "^lcdsim: LCDSIM_WINDOW_SCALE: expected a whole factor from 1 to 16, got \"0\"\n$"},
        {"LCDSIM_WINDOW_SCALE", "2x", "^lcdsim: LCDSIM_WINDOW_SCALE: .*got \"2x\"\n$"},
        // Before the window opens: an open window would stay open at exit.
        // (A build without it has said so by then.)
        {"LCDSIM_TRACE", "/nonexistent/trace",
         "^(lcdsim: LCDSIM_WINDOW: this build has no window[^\n]*\n)?"
         "lcdsim: LCDSIM_TRACE: cannot write /nonexistent/trace: No such file[^\n]*\n$"},
    };
    for (const BadValue &c : cases) {
        EXPECT_EXIT(
            {
                setenv("LCDSIM_WINDOW", "1", 1);
                setenv(c.variable, c.value, 1);
                wiringPiSetupGpio();
            },
            testing::ExitedWithCode(2), c.message)
            << c.variable << "=" << c.value;
    }
}

TEST_F(Environment, WindowZeroIsNoWindow)
{
    EXPECT_EXIT(
        {
            setenv("LCDSIM_WINDOW", "0", 1);
            delay(1000000);  // the built-in figure plays and ends the run
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST_F(Environment, WindowWithoutADisplayEndsWithSdlsErrorOrRunsHeadlessWithoutSdl)
{
    if (lcdsim::detail::window_available()) {
        EXPECT_EXIT(
            {
                unsetenv("DISPLAY");
                unsetenv("WAYLAND_DISPLAY");
                setenv("LCDSIM_WINDOW", "1", 1);
                wiringPiSetupGpio();
                std::_Exit(3);
            },
            testing::ExitedWithCode(2),
            "^lcdsim: LCDSIM_WINDOW: SDL cannot open a window: [^\n]+ \\(DISPLAY is not "
            "set\\)\n$");
    } else {
        EXPECT_EXIT(
            {
                setenv("LCDSIM_WINDOW", "1", 1);
                delay(1000000);  // headless as before: the built-in figure ends the run
                std::_Exit(3);
            },
            testing::ExitedWithCode(0),
            "^lcdsim: LCDSIM_WINDOW: this build has no window \\(built without SDL2: "
            "tools/install-deps.sh window installs it, then build again with LCDKIT_WITH_SDL2 "
            "on\\); running without\n$");
    }
}

TEST_F(Environment, RunMsZeroNeverEnds)
{
    EXPECT_EXIT(
        {
            setenv("LCDSIM_RUN_MS", "0", 1);
            delay(1000000);
            std::_Exit(7);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(Environment, ControlApiTakesOverFromTheBuiltInScript)
{
    EXPECT_EXIT(
        {
            lcdsim::reset();
            delay(1000000);
            std::_Exit(lcdsim::touch_register(0x02) == 0 && lcdsim::trace().size() == 1 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(Environment, FailSelectsFaults)
{
    EXPECT_EXIT(
        {
            setenv("LCDSIM_FAIL", "spi,i2c-read", 1);
            const bool ok = wiringPiSetupGpio() == 0 && wiringPiSPISetup(0, 40000000) == -1;
            const int fd = wiringPiI2CSetup(0x38);
            std::_Exit(ok && fd >= 0 && wiringPiI2CRead(fd) == -1 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(Environment, RealtimeDelaySleeps)
{
    EXPECT_EXIT(
        {
            setenv("LCDSIM_REALTIME", "1", 1);
            setenv("LCDSIM_RUN_MS", "0", 1);
            const auto start = std::chrono::steady_clock::now();
            delay(30);
            const auto slept = std::chrono::steady_clock::now() - start;
            // Started part-way through a millisecond, a short delay is still whole.
            auto shortest = std::chrono::steady_clock::duration::max();
            for (int i = 0; i < 20; ++i) {
                const auto before = std::chrono::steady_clock::now();
                delay(1);
                shortest = std::min(shortest, std::chrono::steady_clock::now() - before);
            }
            const bool whole = shortest >= std::chrono::milliseconds(1);
            std::_Exit(
                slept >= std::chrono::milliseconds(30) && whole && lcdsim::now_ms() >= 30 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace
