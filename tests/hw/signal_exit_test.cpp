// A Ctrl-C handler that calls the library, as many display programs have
// one: signal(SIGINT, h) with h calling DEV_ModuleExit() and exit(0). The
// signal arrives in the middle of a flush, with the emulator inside that
// call, at the same byte every run (lcdsim::raise_during_transfer).
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "DEV_Config.h"
#include "lcdsim.h"
#include "panel_snapshot.h"
#include "st7796.h"

// The handlers under test do what the pattern does, exit() from a signal
// handler, which ThreadSanitizer rightly calls signal-unsafe: here that is
// the point, so under TSan it is not reported.
extern "C" const char *__tsan_default_options() { return "report_signal_unsafe=0"; }

namespace {

constexpr uint16_t kRed = 0xF800;
// st7796_clear's window parameters, then 240 of its 480 rows.
constexpr uint64_t kHalfAClear = 8 + 240 * 2 * 320;
// A hang fails the test rather than holding up the suite.
constexpr unsigned kWatchdogSeconds = 20;

void end_on_signal(int)
{
    DEV_ModuleExit();
    std::exit(0);
}

void draw_on_signal(int)
{
    st7796_clear(0x001F);
    std::exit(0);
}

class SignalExit : public testing::Test {
protected:
    void SetUp() override
    {
        // qemu-user cannot re-run this binary from inside itself.
        GTEST_FLAG_SET(death_test_style,
                       std::string(LCDKIT_RUN_PREFIX).empty() ? "threadsafe" : "fast");
    }

    // The same name in the test and in its child process.
    static std::string temp(const char *name)
    {
        return testing::TempDir() + "lcdkit_signal_exit_" + name;
    }

    // The module started and the panel initialised, then a clear of the
    // screen in red, interrupted halfway through by signal.
    static void clear_interrupted_by(void (*handler)(int), const std::string &png)
    {
        alarm(kWatchdogSeconds);
        setenv("LCDSIM_PNG", png.c_str(), 1);
        std::signal(SIGINT, handler);
        if (DEV_ModuleInit() != 0)
            std::_Exit(10);
        st7796_init();
        lcdsim::raise_during_transfer(SIGINT, kHalfAClear);
        st7796_clear(kRed);
        std::_Exit(11);  // the handler ends the program before this
    }
};

TEST_F(SignalExit, HandlerCallingModuleExitThenExitEndsTheRunWithItsOutputs)
{
    const std::string png = temp("half.png");
    std::remove(png.c_str());
    EXPECT_EXIT(clear_interrupted_by(end_on_signal, png), testing::ExitedWithCode(0), "");

    // The picture shows what reached the panel before the signal: the top
    // half red, the rest as st7796_init left it.
    testsupport::PanelSnapshot shot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png, &shot, &error)) << error;
    EXPECT_EQ(shot.at(0, 0), kRed);
    EXPECT_EQ(shot.at(319, 239), kRed);
    EXPECT_NE(shot.at(0, 240), kRed);
    EXPECT_NE(shot.at(319, 479), kRed);
    std::remove(png.c_str());
}

// Anything else the handler asks of the module would wait for the call it
// interrupted: the run ends at once with a line that says what to do.
TEST_F(SignalExit, HandlerThatDrawsFailsLoudlyInsteadOfHanging)
{
    const std::string png = temp("draw.png");
    EXPECT_EXIT(clear_interrupted_by(draw_on_signal, png), testing::KilledBySignal(SIGABRT),
                "^lcdsim: a signal handler called into the module while the call it interrupted "
                "was still running; set a flag in the handler and act on it in the program's "
                "loop \\(see the README: Ending on a signal\\)\n"
                // qemu-user, running a cross build, reports the abort itself
                "(qemu: uncaught target signal 6 \\(Aborted\\) - core dumped\n)?$");
}

}  // namespace
