// lcdkit-kernel-files as a user runs it: the files it writes, the overlay
// through dtc -@ and fdtoverlay onto a Pi's device tree with the properties
// the kernel's drivers read, its answers to wrong arguments.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "kernel_files.h"
#include "rotation_cases.h"
#include "scratch_dir.h"

namespace {

using kernel_files::Rotation;
using testsupport::read_file;
using testsupport::ScratchDir;

// Runs the built tool as a child process in a scratch directory, then checks its exit status, its
// messages and the files it leaves. The expected contents come from calling the kernel_files
// functions in the test process itself, so tool and library have to agree byte for byte. The
// device-tree programs run through a shell instead, to compile and merge the overlay and to read
// properties back. The failing runs share one pattern: a table of cases, each with the exact
// message, and a look at what is on disk afterwards.
constexpr const char *kTouchNode = "/soc/i2c@7e804000/touchscreen@38";
constexpr const char *kGpioNode = "/soc/gpio@7e200000";

// The status is the program's exit code, or -1 when it could not be started or did not exit by
// itself. The text holds standard output and standard error together, so a failed check can print
// the program's own complaint.
struct Host {
    int status;
    std::string out;
};

// A program of the build machine (dtc and its tools), its output trimmed.
Host host(const std::string &command)
{
    Host result{-1, ""};
    // The command is one line for the shell, so a path with a space in it would split into two
    // arguments. A program that is not installed still gives a pipe here; the shell then exits
    // with 127.
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer;
    // Reads until end of file before pclose, so the program neither blocks on a full pipe nor
    // loses its reader early. The last read may be short, hence the append of n bytes rather than
    // of the whole buffer.
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        result.out.append(buffer.data(), n);
    const int status = pclose(pipe);
    // pclose returns a wait status, not an exit code: on Linux an exit with 1 arrives as 256, and
    // WEXITSTATUS turns it back into 1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Lets callers compare with plain values: "okay\n" from fdtget becomes "okay".
    while (!result.out.empty() && result.out.back() == '\n')
        result.out.pop_back();
    return result;
}

// Any failure of fdtget reads as "(missing)", whether the property or the whole node is absent. A
// property that exists without a value gives an empty string instead, which is how a set flag is
// told from one left out.
std::string fdtget(const std::string &dtb, const std::string &node, const std::string &property,
                   const std::string &type = "")
{
    const Host h = host("fdtget " + type + " " + dtb + " " + node + " " + property);
    return h.status == 0 ? h.out : "(missing)";
}

// The tool's defaults for speed and name. The tests that compare files against these settings pass
// neither --speed nor --name, so the tool has to fall back on the same two values.
kernel_files::Settings settings_of(const Rotation &r)
{
    return {r, kernel_files::kDefaultSpeedHz, std::string(kernel_files::kDefaultName)};
}

// Hands each argument over as a string of its own, where host takes a single command line.
testsupport::ChildRun run_tool(const std::vector<std::string> &arguments,
                               const std::vector<std::string> &environment = {},
                               const std::string &working_directory = "")
{
    testsupport::ChildOptions options;
    options.arguments = arguments;
    options.environment = environment;
    options.working_directory = working_directory;
    return run_child(KERNEL_FILES_PATH, options);
}

// The names in a directory, sorted.
std::vector<std::string> entries_of(const std::string &directory)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives names in no set order, so the lists could not be compared without
    // sorting. It does list names that start with a dot, so a hidden leftover file shows up too.
    std::sort(names.begin(), names.end());
    return names;
}

class KernelFilesTool : public testing::TestWithParam<Rotation> {
protected:
    static void SetUpTestSuite()
    {
        // Checked once for the suite, so a machine without dtc gets the install hint rather than
        // only puzzling failures further on.
        ASSERT_EQ(host("dtc --version").status, 0)
            << "dtc is missing: install device-tree-compiler (tools/install-deps.sh base)";
    }
};

TEST_P(KernelFilesTool, WritesTheFilesOfTheRotation)
{
    const Rotation &r = GetParam();
    const ScratchDir dir;
    const std::string out = dir.path("files");
    const testsupport::ChildRun run =
        run_tool({"--rotation", std::to_string(r.degrees), "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;

    const kernel_files::Settings s = settings_of(r);
    const std::vector<uint8_t> firmware = kernel_files::firmware(r);
    // The string is built from a range, so zero bytes in the firmware count as content and do not
    // end the comparison.
    EXPECT_EQ(read_file(out + "/lcdkit-st7796.bin"), std::string(firmware.begin(), firmware.end()));
    EXPECT_EQ(read_file(out + "/lcdkit-st7796-touch.dts"), kernel_files::touch_overlay_source(s));
    EXPECT_EQ(read_file(out + "/lcdkit-st7796-config.txt"), kernel_files::config_txt(s));
    // Takes the same directory string as --output, because the text is compared in full.
    const std::string steps = kernel_files::install_steps(s, out, true);
    EXPECT_EQ(read_file(out + "/lcdkit-st7796-install.txt"), steps);
    EXPECT_NE(run.out.find(steps), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(kernel_files::config_txt(s)), std::string::npos) << run.out;

    // The panel overlay's picture size is the rotation's.
    const std::string size =
        "dtparam=width=" + std::to_string(r.width) + ",height=" + std::to_string(r.height) + "\n";
    // The newline in the searched text closes the last number: without it a height of 48 would
    // also be found in 480.
    EXPECT_NE(kernel_files::config_txt(s).find(size), std::string::npos);
}

TEST_P(KernelFilesTool, OverlayAppliesOntoAPiDeviceTreeWithTheTouchProperties)
{
    const Rotation &r = GetParam();
    const ScratchDir dir;
    const std::string out = dir.path("files");
    ASSERT_EQ(run_tool({"--rotation", std::to_string(r.degrees), "--output", out}).status, 0);
    const std::string dtbo = out + "/lcdkit-st7796-touch.dtbo";
    const std::string base = dir.path("base.dtb"), merged = dir.path("merged.dtb");
    // With -@ dtc writes the labels of the base tree into it as symbols; fdtoverlay needs them to
    // resolve the labels an overlay refers to.
    const Host compiled = host("dtc -@ -q -I dts -O dtb -o " + base +
                               " " LCDKIT_TEST_DATA_DIR "/kernel/pi-i2c-gpio.dts");
    ASSERT_EQ(compiled.status, 0) << compiled.out;
    // The tool's dtbo is dtc -@'s own compilation of the source.
    const Host again = host("dtc -@ -q -I dts -O dtb -o " + dir.path("again.dtbo") + " " + out +
                            "/lcdkit-st7796-touch.dts");
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(read_file(dtbo), read_file(dir.path("again.dtbo")));
    const Host applied = host("fdtoverlay -i " + base + " -o " + merged + " " + dtbo);
    ASSERT_EQ(applied.status, 0) << applied.out;

    // Phandles are numbers handed out while compiling and merging, so none can be written down
    // here. They are read from the merged tree and used as expected values: if the GPIO node has
    // phandle 7, reset-gpios must read "7 17 1".
    const std::string gpio = fdtget(merged, kGpioNode, "phandle");
    const std::string pins =
        fdtget(merged, std::string(kGpioNode) + "/lcdkit_touch_pins", "phandle");
    EXPECT_EQ(fdtget(merged, "/soc/i2c@7e804000", "status"), "okay");
    EXPECT_EQ(fdtget(merged, kTouchNode, "compatible"), "focaltech,ft6236");
    // Asks for hexadecimal, so the cell prints as the 38 of the node's name; in decimal it would
    // print as 56.
    EXPECT_EQ(fdtget(merged, kTouchNode, "reg", "-tx"), "38");
    EXPECT_EQ(fdtget(merged, kTouchNode, "interrupt-parent"), gpio);
    EXPECT_EQ(fdtget(merged, kTouchNode, "interrupts"), "4 2");
    EXPECT_EQ(fdtget(merged, kTouchNode, "reset-gpios"), gpio + " 17 1");
    EXPECT_EQ(fdtget(merged, kTouchNode, "pinctrl-0"), pins);
    EXPECT_EQ(fdtget(merged, std::string(kGpioNode) + "/lcdkit_touch_pins", "brcm,pins"), "4");
    EXPECT_EQ(fdtget(merged, std::string(kGpioNode) + "/lcdkit_touch_pins", "brcm,pull"), "2");
    EXPECT_EQ(fdtget(merged, kTouchNode, "touchscreen-size-x"), "320");
    EXPECT_EQ(fdtget(merged, kTouchNode, "touchscreen-size-y"), "480");
    // The flags count by being there, not by a value, so only presence is tested.
    const auto present = [&](const char *property) {
        return fdtget(merged, kTouchNode, property) != "(missing)";
    };
    // Compared with the rotation's own booleans, so a flag that should be absent fails the test
    // just as a missing one does.
    EXPECT_EQ(present("touchscreen-inverted-x"), r.touch_inverted_x);
    EXPECT_EQ(present("touchscreen-inverted-y"), r.touch_inverted_y);
    EXPECT_EQ(present("touchscreen-swapped-x-y"), r.touch_swapped_x_y);
}

INSTANTIATE_TEST_SUITE_P(Rotations, KernelFilesTool, kerneltest::kRotations,
                         kerneltest::rotation_name);

TEST(KernelFilesToolWithoutDtc, WritesTheSourceAndTellsHowToCompileItOnThePi)
{
    const ScratchDir dir;
    const std::string out = dir.path("files");
    // PATH names a directory that is never created, so the tool finds no dtc even when the machine
    // has one.
    const testsupport::ChildRun run = run_tool(
        {"--name", "panel", "--speed", "48000000", "--output", out}, {"PATH=" + dir.path("empty")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out + "/panel-touch.dtbo"));
    EXPECT_NE(run.out.find("no dtc here"), std::string::npos) << run.out;
    const std::string steps = read_file(out + "/panel-install.txt");
    EXPECT_NE(steps.find("sudo dtc -@ -I dts -O dtb -o /boot/firmware/overlays/panel-touch.dtbo "
                         "panel-touch.dts\n"),
              std::string::npos)
        << steps;
    const std::string config = read_file(out + "/panel-config.txt");
    // The doubled backslash stands for the two characters \0 in the text of the config file, not
    // for a zero byte.
    EXPECT_NE(config.find("dtoverlay=mipi-dbi-spi,spi0-0,speed=48000000\n"
                          "dtparam=compatible=panel\\0panel-mipi-dbi-spi\n"),
              std::string::npos)
        << config;
    EXPECT_NE(config.find("dtoverlay=panel-touch\n"), std::string::npos) << config;
}

// A directory whose name reads as dtc's options (-f -o q) gets the files,
// the overlay compiled from the source written there.
TEST(KernelFilesToolPaths, AnOutputLikeAnOptionIsStillTheDirectory)
{
    const ScratchDir dir;
    // The scratch directory is the working directory so that the name can be given relative. An
    // absolute path would start with a slash and never look like an option.
    const testsupport::ChildRun run = run_tool({"--output", "-foq"}, {}, dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    // Nothing may appear beside the directory, as it would if part of the name had been taken for
    // another output file.
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"-foq"});
    EXPECT_EQ(entries_of(dir.path("-foq")),
              (std::vector<std::string>{"lcdkit-st7796-config.txt", "lcdkit-st7796-install.txt",
                                        "lcdkit-st7796-touch.dtbo", "lcdkit-st7796-touch.dts",
                                        "lcdkit-st7796.bin"}));
    // The overlay is read unmerged here, so the touch node still sits under its fragment.
    const Host dump = host("fdtget " + dir.path("-foq/lcdkit-st7796-touch.dtbo") +
                           " /fragment@1/__overlay__/touchscreen@38 compatible");
    EXPECT_EQ(dump.out, "focaltech,ft6236") << dump.out;
    // Written through a temporary file, each still gets a new file's mode.
    const mode_t mask = umask(0);
    umask(mask);
    for (const std::string &name : entries_of(dir.path("-foq"))) {
        struct stat written {};
        ASSERT_EQ(stat(dir.path("-foq/" + name).c_str(), &written), 0) << name;
        // With a mask of 022 this expects 0644. A file from mkstemp starts as 0600 and would fail
        // here if its mode were left alone.
        EXPECT_EQ(written.st_mode & 0777, 0666 & ~mask) << name;
    }
}

// The file size limit of the process while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Only the soft limit changes. The hard limit stays as it was, which lets the destructor
        // raise the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    // A copy's destructor would restore the old limit while the first object still relies on the
    // new one.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved_{};
};

// One way for writing to fail. The arrangement is made before the tool starts, while the size
// limit holds only during its run.
struct WriteFailure {
    const char *name;
    // Makes the failure in the scratch directory; the output goes to files/.
    void (*arrange)(const ScratchDir &dir);
    rlim_t file_size_limit;
    const char *message;            // after "cannot write <dir>/files/"
    // Must be in sorted order, since it is compared with the result of entries_of.
    std::vector<std::string> left;  // what files/ holds afterwards
};

void PrintTo(const WriteFailure &c, std::ostream *out) { *out << c.name; }

class KernelFilesToolWriteFailure : public testing::TestWithParam<WriteFailure> {};

// Status 3 and the file named; nothing half written, no temporary file left.
TEST_P(KernelFilesToolWriteFailure, NamesTheFileEndsWithStatus3AndLeavesNoPart)
{
    const WriteFailure &c = GetParam();
    const ScratchDir dir;
    c.arrange(dir);
    testsupport::ChildRun run;
    {
        // The child inherits the limit from this process. The block ends before the checks, so the
        // test program can write its own files again.
        const FileSizeLimit limit(c.file_size_limit);
        // The scratch bin directory comes first, so a dtc placed there is found before the real
        // one. The cases that place none fall through to /usr/bin.
        run = run_tool({"--output", dir.path("files")}, {"PATH=" + dir.path("bin") + ":/usr/bin"});
    }
    // Writing past the size limit raises SIGXFSZ, which by default ends the process. The tool has
    // to live through it and report the failed write instead.
    EXPECT_EQ(run.signal, 0) << "ended by a signal";
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.err,
              "lcdkit-kernel-files: cannot write " + dir.path("files/") + c.message + "\n");
    EXPECT_EQ(entries_of(dir.path("files")), c.left);
}

const rlim_t kNoLimit = RLIM_INFINITY;

// The cases fail at different points, and the remaining files show how far the tool got: the
// firmware comes first, then the overlay source, then the compiled overlay. The .keep file makes
// files/ exist beforehand and shows that the tool leaves a file it did not write.
INSTANTIATE_TEST_SUITE_P(
    Failures, KernelFilesToolWriteFailure,
    testing::Values(WriteFailure{"file_size_limit",
                                 [](const ScratchDir &dir) { dir.file("files/.keep"); },
                                 0,
                                 "lcdkit-st7796.bin: File too large",
                                 {".keep"}},
                    WriteFailure{"target_is_a_directory",
                                 [](const ScratchDir &dir) {
                                     // A directory already holds the name of the compiled overlay,
                                     // so the finished file cannot take its place.
                                     std::filesystem::create_directories(
                                         dir.path("files/lcdkit-st7796-touch.dtbo"));
                                 },
                                 kNoLimit,
                                 "lcdkit-st7796-touch.dtbo: Is a directory",
                                 {"lcdkit-st7796-touch.dtbo", "lcdkit-st7796-touch.dts",
                                  "lcdkit-st7796.bin"}},
                    WriteFailure{"dtc_writes_nothing",
                                 [](const ScratchDir &dir) {
                                     dir.file("bin/dtc", "#!/bin/sh\nexit 0\n");
                                     // The script needs its execute bit, or it could not be run as
                                     // dtc.
                                     std::filesystem::permissions(
                                         dir.path("bin/dtc"), std::filesystem::perms::owner_all);
                                     dir.file("files/.keep");
                                 },
                                 kNoLimit,
                                 "lcdkit-st7796-touch.dtbo: dtc reported success but wrote nothing",
                                 {".keep", "lcdkit-st7796-touch.dts", "lcdkit-st7796.bin"}}),
    [](const testing::TestParamInfo<WriteFailure> &info) { return std::string(info.param.name); });

// The kernel announces spi:<first compatible>, which no module answers, and
// fbcon takes framebuffer 0 unless told otherwise: the steps say both.
TEST(KernelFilesSteps, LoadThePanelDriverAtBootAndSayWhereTheConsoleGoes)
{
    // The result is dereferenced directly, so 0 has to remain one of the tool's rotations.
    const kernel_files::Settings s{*kernel_files::find_rotation(0), kernel_files::kDefaultSpeedHz,
                                   "panel"};
    const std::string steps = kernel_files::install_steps(s, "files", true);
    // Pieces that span several lines also fix their order: the reboot must be step 5 and directly
    // follow the line that writes the modules-load file.
    for (const char *expected :
         {"(spi:panel), which no module answers:\n"
          "   echo panel-mipi-dbi | sudo tee /etc/modules-load.d/panel.conf\n"
          "5. sudo reboot\n",
          "The console appears on\nthe panel if it is framebuffer 0 (cat /proc/fb",
          "otherwise add fbcon=map:N", "   sudo rm /etc/modules-load.d/panel.conf\n"})
        EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\nin:\n" << steps;
    // A flat promise that the console appears must not come back, since it depends on the
    // framebuffer number.
    EXPECT_EQ(steps.find("The console then appears"), std::string::npos) << steps;
}

struct WrongArguments {
    const char *name;
    std::vector<std::string> arguments;
    // The first line of standard error after the program's name and colon.
    const char *message;
};

void PrintTo(const WrongArguments &c, std::ostream *out) { *out << c.name; }

class KernelFilesToolRefuses : public testing::TestWithParam<WrongArguments> {};

TEST_P(KernelFilesToolRefuses, WithStatus2AndALineNamingTheProblem)
{
    const WrongArguments &c = GetParam();
    const ScratchDir dir;
    // The option in question last, so that a missing value is missing.
    std::vector<std::string> arguments = {"--output", dir.path("files")};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const testsupport::ChildRun run = run_tool(arguments);
    // Wrong arguments end with 2, failed writes with 3, so a caller can tell them apart.
    EXPECT_EQ(run.status, 2);
    // Only the first line is compared, so more text may follow. Without a newline find gives npos
    // and substr takes everything.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
              std::string("lcdkit-kernel-files: ") + c.message);
    // Arguments have to be checked before the output directory is created.
    EXPECT_FALSE(std::filesystem::exists(dir.path("files"))) << "wrote files all the same";
}

// Several values sit just past a limit. The 20-digit speed exceeds what 64 bits hold (about
// 1.8e19), so it is refused as a number rather than as out of range. The name of 36 letters is one
// over the limit: 35 plus the 4 of ".bin" makes the 39 in the message. Both "--option value" and
// "--option=value" occur.
INSTANTIATE_TEST_SUITE_P(
    Arguments, KernelFilesToolRefuses,
    testing::Values(
        WrongArguments{
            "rotation_45", {"--rotation", "45"}, "--rotation must be 0, 90, 180 or 270, not 45"},
        WrongArguments{"rotation_text",
                       {"--rotation=ninety"},
                       "--rotation takes a whole number, not 'ninety'"},
        WrongArguments{
            "speed_zero", {"--speed", "0"}, "--speed must lie between 1 and 125000000 Hz, not 0"},
        WrongArguments{"speed_huge",
                       {"--speed", "99999999999999999999"},
                       "--speed takes a whole number, not '99999999999999999999'"},
        WrongArguments{"name_upper",
                       {"--name", "Panel"},
                       "--name 'Panel': the name must start with a lower-case letter and hold only "
                       "lower-case letters, digits, '-' and '_'"},
        WrongArguments{"name_slash",
                       {"--name", "a/b"},
                       "--name 'a/b': the name must start with a lower-case letter and hold only "
                       "lower-case letters, digits, '-' and '_'"},
        WrongArguments{"name_long",
                       {"--name", std::string(36, 'a')},
                       "--name 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa': the name is longer than 35 "
                       "characters (the kernel looks for at most 39 in /lib/firmware)"},
        WrongArguments{"name_empty", {"--name="}, "--name '': the name is empty"},
        WrongArguments{"unknown", {"--colour", "red"}, "unknown option --colour"},
        WrongArguments{"bare_word", {"rotate"}, "unexpected argument 'rotate'"},
        WrongArguments{"no_value", {"--speed"}, "--speed needs a value"}),
    [](const testing::TestParamInfo<WrongArguments> &info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them
        // unique, so the case names keep to that.
        return std::string(info.param.name);
    });

}  // namespace
