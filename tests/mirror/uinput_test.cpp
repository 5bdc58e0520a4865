// Without a usable /dev/uinput the mirror says so in one line and goes on
// without touch.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "captured_output.h"
#include "uinput_touch.h"

namespace {

struct NoDevice {
    const char *name;
    const char *path;
    const char *line;
};

void PrintTo(const NoDevice &c, std::ostream *os) { *os << c.name; }

class MirrorUinput : public testing::TestWithParam<NoDevice> {};

TEST_P(MirrorUinput, GivesNoTouchAndOneLine)
{
    std::unique_ptr<mirror::TouchOut> touch;
    const std::string out = testsupport::stdout_of(
        [&] { touch = mirror::open_uinput_touch(480, 320, GetParam().path); });
    EXPECT_EQ(touch, nullptr);
    // The reason is the system's (qemu-user, running a cross build, knows
    // no uinput ioctls and says so in its own words).
    const std::string &line = GetParam().line;
    const std::size_t reason = line.find(": ", line.find(GetParam().path)) + 2;
    EXPECT_EQ(out.substr(0, reason), line.substr(0, reason));
    EXPECT_TRUE(out.ends_with("; mirroring without it\n")) << out;
    if (!std::string_view(LCDKIT_RUN_PREFIX).empty())
        return;
    EXPECT_EQ(out, line);
}

INSTANTIATE_TEST_SUITE_P(
    Mirror, MirrorUinput,
    testing::Values(
        NoDevice{"missing", "/nonexistent/uinput",
                 "lcdkit-mirror: no touch: cannot open /nonexistent/uinput: No such file "
                 "or directory (load the uinput module: sudo modprobe uinput); "
                 "mirroring without it\n"},
        NoDevice{"not_uinput", "/dev/null",
                 "lcdkit-mirror: no touch: /dev/null refused the device: Inappropriate "
                 "ioctl for device; mirroring without it\n"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
