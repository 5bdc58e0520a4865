// lcdkit-mirror_sim's command line: a wrong option gives its line, the
// usage and status 2; no source that works gives one line per source
// tried, with why, and status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

// Starts the simulated mirror tool as a child process for each test and compares its exit status
// and its two output streams. Wrong options come from a table, one child per row; the remaining
// tests cover the help text and sources that cannot be opened.
struct BadOption {
    const char *name;
    std::vector<std::string> arguments;
    const char *line;
};

void PrintTo(const BadOption &c, std::ostream *os) { *os << c.name; }

// Each line is the full first line of stderr without its newline. Some values are refused although
// they start well: 30fps begins with a number, and 0x10+0+0 has the right form but a width of
// zero.
const BadOption kBadOptions[] = {
    {"unknown", {"--bogus"}, "lcdkit-mirror: --bogus: unknown option"},
    {"no_value", {"--frames"}, "lcdkit-mirror: --frames: needs a value"},
    {"source",
     {"--source", "vnc"},
     "lcdkit-mirror: --source: 'vnc': use wayland, x11, drm or fbdev"},
    {"rotation", {"--rotation", "45"}, "lcdkit-mirror: --rotation: '45': use 0, 90, 180 or 270"},
    {"region",
     {"--region", "10x10"},
     "lcdkit-mirror: --region: '10x10': use WxH+X+Y, e.g. 480x320+0+0"},
    {"empty_region",
     {"--region", "0x10+0+0"},
     "lcdkit-mirror: --region: '0x10+0+0': use WxH+X+Y, e.g. 480x320+0+0"},
    {"background",
     {"--background", "red"},
     "lcdkit-mirror: --background: 'red': use #rrggbb, e.g. #000000"},
    {"fps_zero", {"--fps", "0"}, "lcdkit-mirror: --fps: '0': use 1 to 240"},
    {"fps_text", {"--fps", "30fps"}, "lcdkit-mirror: --fps: '30fps': use 1 to 240"},
    {"interlace",
     {"--interlace", "maybe"},
     "lcdkit-mirror: --interlace: 'maybe': use on, off or auto"},
    {"blank_after",
     {"--blank-after", "-1"},
     "lcdkit-mirror: --blank-after: '-1': use 0 (never) to 86400 seconds"},
    {"frames_zero", {"--frames", "0"}, "lcdkit-mirror: --frames: '0': use 1 or more"},
};

class MirrorArguments : public testing::TestWithParam<BadOption> {};

TEST_P(MirrorArguments, AreRefusedWithTheirLineTheUsageAndStatus2)
{
    testsupport::ChildOptions options;
    options.arguments = GetParam().arguments;
    const testsupport::ChildRun run = testsupport::run_child(MIRROR_SIM_PATH, options);
    EXPECT_EQ(run.status, 2);
    // Compares the text before the first newline; without a newline, find gives npos and substr
    // takes the whole output.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), GetParam().line) << run.err;
    // The leading newline in the search text makes the usage start on its own line, after the
    // error.
    EXPECT_NE(run.err.find("\nusage: lcdkit-mirror [options]\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Mirror, MirrorArguments, testing::ValuesIn(kBadOptions),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MirrorTool, HelpPrintsTheUsageWithStatus0)
{
    testsupport::ChildOptions options;
    options.arguments = {"--help"};
    const testsupport::ChildRun run = testsupport::run_child(MIRROR_SIM_PATH, options);
    EXPECT_EQ(run.status, 0);
    // rfind from position 0 matches only at the start, so the rest of the help can change freely.
    EXPECT_EQ(run.out.rfind("usage: lcdkit-mirror [options]\n", 0), 0u) << run.out;
}

TEST(MirrorTool, NoSourceThatWorksSaysWhyForEachAndEndsWithStatus2)
{
    testsupport::ChildOptions options;
    // No --source is given, so the tool goes through its sources; the path and both display names
    // are chosen to make opening fail.
    options.arguments = {"--fb", "/nonexistent/fb0"};
    options.environment = {"DISPLAY=:nonexistent", "WAYLAND_DISPLAY=nonexistent-wayland"};
    const testsupport::ChildRun run = testsupport::run_child(MIRROR_SIM_PATH, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("lcdkit-mirror: no source: fbdev: cannot open /nonexistent/fb0: No "
                           "such file or directory\n"),
              std::string::npos)
        << run.err;
#ifdef LCDKIT_MIRROR_HAS_X11
    EXPECT_NE(run.err.find("lcdkit-mirror: no source: x11: cannot open display :nonexistent\n"),
              std::string::npos)
        << run.err;
#endif
#ifdef LCDKIT_MIRROR_HAS_DRM
    // This reason appears only where the directory is absent, so machines with /dev/dri skip the
    // check.
    if (!std::filesystem::exists("/dev/dri")) {
        EXPECT_NE(run.err.find("lcdkit-mirror: no source: drm: no /dev/dri/card* (no KMS driver: "
                               "on a Pi, dtoverlay=vc4-kms-v3d)\n"),
                  std::string::npos)
            << run.err;
    }
#endif
    EXPECT_EQ(run.out, "");
}

TEST(MirrorTool, ANamedSourceThatFailsSaysWhyAlone)
{
    testsupport::ChildOptions options;
    // /dev/null can be opened, so the failure comes from the framebuffer ioctl, unlike the missing
    // path above.
    options.arguments = {"--source", "fbdev", "--fb", "/dev/null"};
    const testsupport::ChildRun run = testsupport::run_child(MIRROR_SIM_PATH, options);
    EXPECT_EQ(run.status, 2);
    // Comparing all of stderr also shows that no other source was reported and no usage followed.
    EXPECT_EQ(run.err, "lcdkit-mirror: no source: fbdev: /dev/null is not a framebuffer device: "
                       "Inappropriate ioctl for device\n");
}

}  // namespace
