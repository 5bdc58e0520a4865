// touch_demo on a machine without the Pi's GPIO header: one line, status 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.h"

namespace {

// Runs the demo as a child process and checks its stdout, stderr and exit status. The scan of /dev
// comes first, because a name starting with gpiochip skips the test before the child starts.
bool has_gpio_chip()
{
    for (const auto &entry : std::filesystem::directory_iterator("/dev")) {
        if (entry.path().filename().string().starts_with("gpiochip"))
            return true;
    }
    return false;
}

TEST(TouchDemoOnLinux, WithoutTheGpioHeaderPrintsTheFailureLineAndEndsWithStatus1)
{
    if (has_gpio_chip())
        GTEST_SKIP() << "this machine has a GPIO chip; the demo would drive it";
    const testsupport::ChildRun run = testsupport::run_child(TOUCH_DEMO);

    EXPECT_EQ(run.out, "Debug : set wiringPi lib failed\t!!! \r\n");
    // Fatal, so a child killed by a signal stops here and its status is not compared.
    ASSERT_EQ(run.signal, 0) << "ended by a signal";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("lcdkit: /dev: no GPIO chip of the 40-pin header", 0), 0u) << run.err;
}

}  // namespace
