// touch_demo on a machine without the Pi's GPIO header: one line, status 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

bool has_gpio_chip() {
    for (const auto &entry : std::filesystem::directory_iterator("/dev")) {
        if (entry.path().filename().string().starts_with("gpiochip")) return true;
    }
    return false;
}

TEST(TouchDemoOnLinux, WithoutTheGpioHeaderPrintsTheFailureLineAndEndsWithStatus1) {
    if (has_gpio_chip()) GTEST_SKIP() << "this machine has a GPIO chip; the demo would drive it";
    const std::string err_file = testing::TempDir() + "touch_demo_stderr";
    const std::string command = std::string(LCDKIT_RUN_PREFIX) + " " TOUCH_DEMO " 2>" + err_file;
    FILE *demo = ::popen(command.c_str(), "r");
    ASSERT_NE(demo, nullptr);
    std::string out;
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, demo)) > 0;) out.append(buf, n);
    const int status = ::pclose(demo);

    EXPECT_EQ(out, "Debug : set wiringPi lib failed\t!!! \r\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::FILE *err = std::fopen(err_file.c_str(), "r");
    ASSERT_NE(err, nullptr);
    std::string err_text;
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) err_text.append(buf, n);
    std::fclose(err);
    EXPECT_EQ(err_text.rfind("lcdkit: /dev: no GPIO chip of the 40-pin header", 0), 0u) << err_text;
}

}  // namespace
