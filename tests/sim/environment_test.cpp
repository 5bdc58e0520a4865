// The environment variables. Each case runs in a fresh child process:
// the emulator reads the environment once, at its first call.
#include "panel_snapshot.h"
#include "sim_internal.h"
#include "sim_test_util.h"
#include "window.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Tests how the emulator acts on its LCDSIM_* settings by watching whole processes from outside.
// The parent clears inherited settings and prepares files, then EXPECT_EXIT runs a child that sets
// its variables before its first emulator call, and the parent judges exit status and standard
// error. Richer results travel through files: the child leaves a trace or a picture and the parent
// reads it once the child has ended. A child that checks values itself exits with 7 for success,
// while 3 from std::_Exit after a long delay marks a run that should have ended inside that delay.
// In the threadsafe style the child repeats the test body up to its EXPECT_EXIT, so the
// preparation has to be repeatable.
class Environment : public testing::Test {
protected:
    void SetUp() override
    {
        // The threadsafe style re-runs this binary, which qemu-user cannot
        // do from inside itself; under an emulator the fork-only style.
        GTEST_FLAG_SET(death_test_style,
                       std::string(LCDKIT_RUN_PREFIX).empty() ? "threadsafe" : "fast");
        // A child inherits the parent's environment, so a setting left in the developer's shell
        // would change its run. A variable that gains a test here belongs in this list too.
        for (const char *name :
             {"LCDSIM_TOUCHES", "LCDSIM_PNG", "LCDSIM_TRACE", "LCDSIM_RUN_MS", "LCDSIM_REALTIME",
              "LCDSIM_FAIL", "LCDSIM_WINDOW", "LCDSIM_WINDOW_SCALE", "LCDSIM_BOARD",
              "LCDSIM_SPI_CALL_US", "LCDSIM_SPI_TRANSFER_US", "LCDSIM_GPIO_CALL_US",
              "LCDSIM_I2C_CALL_US", "LCDSIM_SPI_BUFSIZ", "LCDSIM_CORE_CLOCK", "LCDSIM_KERNEL_BITS"})
            unsetenv(name);
    }

    // Builds the path from the running test's name, so two tests using the same short name do not
    // share a file. The result is the same in the parent and in a re-run child, which is how both
    // find the same trace or picture. Two calls with one name in a test give one path.
    static std::string temp(const char *name)
    {
        const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
        return testing::TempDir() + "lcdsim_" + info->name() + "_" + name;
    }

    // Splits a file into lines without their newlines. A file that cannot be opened gives an empty
    // vector, just as an empty file does, so callers compare with the lines they expect.
    static std::vector<std::string> lines_of(const std::string &path)
    {
        std::ifstream file(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    // Replaces what the file held. The stream is a temporary that closes at the end of its
    // statement, so the text is on file before the path is returned and can be handed straight to
    // setenv or another call.
    static std::string write_file(const std::string &path, const std::string &text)
    {
        std::ofstream(path) << text;
        return path;
    }
};

// One rejected setting. The pointers are borrowed: strings built at run time, such as a temporary
// path, must outlive the table that refers to them.
struct BadValue {
    const char *variable;
    const char *value;
    const char *message;  // a regular expression for standard error
};

// Sets a single variable per child and expects the first emulator call to end it with status 2.
// Patterns that end in \n$ also prove that nothing follows the one line; the shorter ones check
// just its beginning.
TEST_F(Environment, BadValuesEndTheRunWithStatus2AndOneLine)
{
    const std::string bad_script = write_file(temp("bad.touches"), "10 5 5\n20 5\n");
    const std::string huge_script = temp("huge.touches");
    // Grows an empty file to 67108865 bytes, one more than 64 MiB, without writing the data
    // itself.
    ASSERT_EQ(truncate(write_file(huge_script, "").c_str(), (off_t{64} << 20) + 1), 0);
    const std::string dir = testing::TempDir();
    // One character more than the 255 that common Linux file systems allow in a file name, so
    // opening it fails with ENAMETOOLONG.
    const std::string too_long_name = dir + std::string(256, 'x');
    const std::string fifo = temp("fifo");
    // mkfifo fails if the path exists, and it does exist when a re-run child repeats this setup
    // while the parent still holds its own pipe. Without the removal the child would stop at the
    // assertion below.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Numbers sit just outside their ranges where there is a limit: 86400001 against 86400000,
    // 1000001 against 1000000, 127 against 128. The 23-digit run time does not fit in 64 bits and
    // must still be called too long, not malformed. "spi," is a known fault followed by an empty
    // name, which is refused as well. In the patterns four backslashes in the source become two in
    // the expression, which match the one backslash printed in \x01.
    const BadValue cases[] = {
        {"LCDSIM_RUN_MS", "12x",
         "^lcdsim: LCDSIM_RUN_MS: expected emulated milliseconds \\(0 or more\\), got \"12x\"\n$"},
        {"LCDSIM_RUN_MS", "-1", "^lcdsim: LCDSIM_RUN_MS: .*got \"-1\"\n$"},
        {"LCDSIM_RUN_MS", "86400001",
         "^lcdsim: LCDSIM_RUN_MS: 86400001 ms is more than a day \\(86400000 at most\\)\n$"},
        {"LCDSIM_RUN_MS", "10000000000000000000000",
         "^lcdsim: LCDSIM_RUN_MS: 10000000000000000000000 ms is more than a day"},
        {"LCDSIM_REALTIME", "\x01\x7f",
         "^lcdsim: LCDSIM_REALTIME: expected 1 or 0, got \"\\\\x01\\\\x7f\"\n$"},
        {"LCDSIM_REALTIME", "yes", "^lcdsim: LCDSIM_REALTIME: expected 1 or 0, got \"yes\"\n$"},
        {"LCDSIM_FAIL", "disk",
         "^lcdsim: LCDSIM_FAIL: unknown fault \"disk\" \\(use gpio, spi, i2c, i2c-read or "
         "isr\\)\n$"},
        {"LCDSIM_FAIL", "spi,", "^lcdsim: LCDSIM_FAIL: unknown fault \"\""},
        {"LCDSIM_TOUCHES", "/nonexistent/touches",
         "^lcdsim: LCDSIM_TOUCHES: cannot read /nonexistent/touches: No such file or directory\n$"},
        {"LCDSIM_TOUCHES", dir.c_str(),
         "^lcdsim: LCDSIM_TOUCHES: .* is a directory, not a touch script file\n$"},
        {"LCDSIM_TOUCHES", "/dev/zero",
         "^lcdsim: LCDSIM_TOUCHES: /dev/zero is a device, not a touch script file\n$"},
        {"LCDSIM_TOUCHES", huge_script.c_str(),
         "^lcdsim: LCDSIM_TOUCHES: .*huge.touches is longer than 64 MiB, too long for a touch "
         "script\n$"},
        {"LCDSIM_TOUCHES", bad_script.c_str(),
         "^lcdsim: LCDSIM_TOUCHES: .*bad.touches: line 2: expected "},
        {"LCDSIM_TRACE", "/nonexistent/trace",
         "^lcdsim: LCDSIM_TRACE: cannot write /nonexistent/trace: No such file"},
        {"LCDSIM_PNG", "/nonexistent/panel.png",
         "^lcdsim: LCDSIM_PNG: cannot write /nonexistent/panel.png: No such file"},
        // Refused before the run, not after it.
        {"LCDSIM_PNG", dir.c_str(), "^lcdsim: LCDSIM_PNG: cannot write .*: Is a directory\n$"},
        {"LCDSIM_PNG", too_long_name.c_str(),
         "^lcdsim: LCDSIM_PNG: cannot write .*x{256}: File name too long\n$"},
        // Named pipes nobody reads would hold the run up.
        {"LCDSIM_PNG", fifo.c_str(),
         "^lcdsim: LCDSIM_PNG: cannot write .*fifo: a named pipe \\(give a file, or "
         "/dev/stdout to pipe the picture on\\)\n$"},
        {"LCDSIM_TRACE", fifo.c_str(),
         "^lcdsim: LCDSIM_TRACE: cannot write .*fifo: a named pipe that no program reads\n$"},
        {"LCDSIM_BOARD", "pi2",
         "^lcdsim: LCDSIM_BOARD: unknown board \"pi2\" \\(use pi3, pi4 or pi5\\)\n$"},
        {"LCDSIM_SPI_CALL_US", "1.5",
         "^lcdsim: LCDSIM_SPI_CALL_US: expected microseconds \\(0 to 1000000\\), got \"1.5\"\n$"},
        {"LCDSIM_GPIO_CALL_US", "1000001", "^lcdsim: LCDSIM_GPIO_CALL_US: .*got \"1000001\"\n$"},
        {"LCDSIM_SPI_BUFSIZ", "127",
         "^lcdsim: LCDSIM_SPI_BUFSIZ: expected spidev's bufsiz in bytes \\(128 to 1073741824\\), "
         "got \"127\"\n$"},
        {"LCDSIM_CORE_CLOCK", "turbo",
         "^lcdsim: LCDSIM_CORE_CLOCK: expected full or idle, got \"turbo\"\n$"},
        {"LCDSIM_KERNEL_BITS", "16",
         "^lcdsim: LCDSIM_KERNEL_BITS: expected 32 or 64, got \"16\"\n$"},
    };
    for (const BadValue &c : cases) {
        // If the setup call returned, the statement would finish without an exit and the death
        // test would fail. The text streamed after it names the table row in the failure report.
        EXPECT_EXIT(
            {
                alarm(10);  // a hang fails the case rather than holding up the suite
                setenv(c.variable, c.value, 1);
                wiringPiSetupGpio();
            },
            testing::ExitedWithCode(2), c.message)
            << c.variable << "=" << c.value;
    }
    std::remove(fifo.c_str());
}

// For a caller that reports the message itself (the Python package): no
// exit, nothing printed, nothing started, and a second try reads again.
TEST_F(Environment, StartReportsABadSettingAndStartsOnceItIsGood)
{
    // One path serves as both picture and trace. The first start fails on the board and the second
    // on the clash; once LCDSIM_PNG is unset the third succeeds with the trace setting still in
    // place.
    const std::string file = temp("both");
    // The child checks the returned texts, which lack the "lcdsim: " prefix of the printed ones,
    // and reports through status 7. A further start on a running emulator must also return true
    // and leave the error string empty. The pattern ^$ proves that the refusals printed nothing.
    EXPECT_EXIT(
        {
            setenv("LCDSIM_BOARD", "pi2", 1);
            std::string board_error;
            const bool refused = !lcdsim::start(&board_error);
            unsetenv("LCDSIM_BOARD");
            setenv("LCDSIM_PNG", file.c_str(), 1);
            setenv("LCDSIM_TRACE", file.c_str(), 1);
            std::string same_error;
            const bool refused_too = !lcdsim::start(&same_error);
            unsetenv("LCDSIM_PNG");
            setenv("LCDSIM_RUN_MS", "0", 1);
            std::string none;
            const bool started = lcdsim::start(&none) && lcdsim::start(&none);
            delay(1);
            std::exit(refused &&
                              board_error == "LCDSIM_BOARD: unknown board \"pi2\" (use pi3, "
                                             "pi4 or pi5)" &&
                              refused_too &&
                              same_error.find("is the LCDSIM_TRACE file too") !=
                                  std::string::npos &&
                              started && none.empty()
                          ? 7
                          : 1);
        },
        testing::ExitedWithCode(7), "^$");
    // The second start traced to the file: the first one's opening was undone.
    EXPECT_EQ(lines_of(file), (std::vector<std::string>{"0 delay 1"}));
}

// The picture at the end would replace the trace.
TEST_F(Environment, PngAndTraceInTheSameFileAreRefused)
{
    // The link gives the trace file a second name, so a comparison of the two path strings would
    // miss the clash. The old link goes first because symlink does not replace an existing one.
    const std::string file = temp("both"), link = temp("link");
    std::remove(link.c_str());
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    // The first pass gives both settings the identical path, the second reaches the trace file
    // through the link.
    for (const std::string &png : {file, link}) {
        EXPECT_EXIT(
            {
                setenv("LCDSIM_PNG", png.c_str(), 1);
                setenv("LCDSIM_TRACE", file.c_str(), 1);
                wiringPiSetupGpio();
            },
            testing::ExitedWithCode(2),
            "^lcdsim: LCDSIM_PNG: .* is the LCDSIM_TRACE file too; give each a file of its "
            "own\n$")
            << png;
    }
    std::remove(link.c_str());
}

// The trace or the picture would be written over the script, which is the
// user's own and is read again while the run lasts.
TEST_F(Environment, TouchScriptAsTraceOrPngIsRefusedAndKept)
{
    // Kept in a variable so that the file can be compared with it after each child.
    const std::string script = "100 10 10\n200 up\n";
    const std::string file = write_file(temp("script"), script), link = temp("link");
    std::remove(link.c_str());
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    // Two outputs times two names for the script give four children, each of which must be refused
    // before anything is written.
    for (const char *output : {"LCDSIM_TRACE", "LCDSIM_PNG"}) {
        for (const std::string &path : {file, link}) {
            EXPECT_EXIT(
                {
                    alarm(10);
                    setenv("LCDSIM_TOUCHES", file.c_str(), 1);
                    setenv(output, path.c_str(), 1);
                    wiringPiSetupGpio();
                },
                testing::ExitedWithCode(2),
                "^lcdsim: " + std::string(output) +
                    ": .* is the LCDSIM_TOUCHES file too; give each a file of its own\n$")
                << output << "=" << path;
            // Read back right after each child, because a re-run child begins by writing the
            // script afresh and would hide damage done by the one before it.
            std::ifstream in(file);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), script) << output;
        }
    }
    std::remove(link.c_str());
}

// The text as a regular expression that matches it alone.
std::string quoted(const std::string &text)
{
    // For example "a.b[" becomes "a\.b\[". A backslash in the text is doubled in the same way.
    std::string pattern;
    for (const char c : text) {
        // Just the special characters get a backslash: in POSIX extended expressions a backslash
        // before an ordinary character has no defined meaning.
        if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// A path in a message shows control bytes as \xNN, as values do, so that it
// cannot drive the terminal.
TEST_F(Environment, PathsInMessagesAreEscaped)
{
    // The verb differs because the script is opened for reading and the other two for writing.
    struct Case {
        const char *variable, *file, *verb;
    };
    const Case cases[] = {{"LCDSIM_TOUCHES", "script", "cannot read"},
                          {"LCDSIM_TRACE", "trace", "cannot write"},
                          {"LCDSIM_PNG", "panel.png", "cannot write"}};
    // The directory is never created, so opening a file inside it fails with ENOENT. Its name
    // holds the bytes 0x1b and 0x07 around the printable "[31m"; the second string spells out what
    // the message must show, with those two bytes as \x1b and \x07 and the rest unchanged.
    const std::string dir = temp("missing\x1b[31m\a"), shown = temp("missing\\x1b[31m\\x07");
    for (const Case &c : cases) {
        const std::string path = dir + "/" + c.file;
        // Built as plain text and turned into an expression by quoted(), since the backslashes and
        // the bracket in the shown path would otherwise act as operators.
        const std::string message = std::string("lcdsim: ") + c.variable + ": " + c.verb + " " +
                                    shown + "/" + c.file + ": No such file or directory\n";
        EXPECT_EXIT(
            {
                alarm(10);
                setenv(c.variable, path.c_str(), 1);
                wiringPiSetupGpio();
            },
            testing::ExitedWithCode(2), "^" + quoted(message) + "$")
            << c.variable;
    }
}

// The end set by LCDSIM_RUN_MS falls inside a delay. It must go through the normal exit steps, so
// that buffered output, trace and picture are all complete when the parent looks.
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
    // The delay began at 120 ms and would have lasted until 220, past the end at 200, so the child
    // never came back from it to std::_Exit(3). A delay is traced when it starts, hence its line
    // is there.
    EXPECT_EQ(lines.back(), "120 delay 100");
    // The child never flushed or closed this stream. The text arrives because a normal exit
    // flushes stdio buffers, which _Exit need not do.
    EXPECT_EQ(lines_of(out), std::vector<std::string>{"printed before the end"});

    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png, &snapshot, &error)) << error;
    EXPECT_EQ(snapshot.width, 320u);
    EXPECT_EQ(snapshot.height, 480u);
    // 0x8410: red 16, green 32, blue 16, widened by bit replication.
    EXPECT_EQ(snapshot.rgb_at(0, 0).r, 132);
    // Six-bit green 32 widens to (32 << 2) | (32 >> 4) = 128 + 2 = 130. Five-bit red and blue 16
    // widen to (16 << 3) | (16 >> 2) = 128 + 4 = 132.
    EXPECT_EQ(snapshot.rgb_at(0, 0).g, 130);
    EXPECT_EQ(snapshot.rgb_at(0, 0).b, 132);
    EXPECT_EQ(snapshot.rgb_at(1, 0).r, 0);  // black next to it
}

// Without LCDSIM_RUN_MS the script sets the end: its last line is at 130 ms and the run goes on
// for 500 ms more, to 630. That lies inside the 1000 ms delay, so std::_Exit(3) is not reached.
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
    // The interrupt line falls when the finger lands at 100, again after every 10 ms while it
    // stays down, and once more for the lift at 130. The delay comes first since it was traced at
    // time 0.
    EXPECT_EQ(lines_of(trace),
              (std::vector<std::string>{"0 delay 1000", "100 edge 4 falling", "110 edge 4 falling",
                                        "120 edge 4 falling", "130 edge 4 falling"}));
}

// The line of a run that ended by its default end, as a regular expression.
std::string default_end_line(const std::string &reason)
{
    // The reason goes into the expression as it is, so the caller must pass it already escaped.
    // There are no anchors here, which lets callers put another line before or after this one.
    return "lcdsim: the run ended at [0-9]+ ms, " + reason +
           "; LCDSIM_RUN_MS=<ms> runs it longer \\(0: until killed\\)\n";
}

// One script, an optional single register read and the loss that should be reported. An empty
// message means that no touch counts as lost and the end line stands alone.
struct LostTouchCase {
    // Names the test instance, so it must be unique and made of letters, digits and underscores.
    // It also goes into the script's file name.
    const char *name;
    const char *script;
    int read_at_ms;  // when the program reads register reg; -1: never
    // Used just when read_at_ms is not negative.
    uint8_t reg;
    const char *message;  // a regular expression for standard error after the path
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would print the struct's raw bytes.
void PrintTo(const LostTouchCase &c, std::ostream *os) { *os << c.name; }

// Deriving from Environment keeps its SetUp, so these cases start with the settings cleared as
// well.
class LostTouches : public Environment, public testing::WithParamInterface<LostTouchCase> {};

// Touches of the script that the program cannot have read: one line on
// standard error, the exit status unchanged.
TEST_P(LostTouches, AreNamedInOneLine)
{
    const LostTouchCase &c = GetParam();
    // Built from the case name instead of temp(), because the name of a parameterised test
    // contains a slash and would point into a directory that does not exist.
    const std::string script =
        write_file(testing::TempDir() + "lcdsim_lost_" + c.name + "_touches", c.script);
    // Touches lost before the first read are said at that read, those
    // never read at the run's end, after the line of the end itself.
    const std::string end = default_end_line("500 ms after the last line of LCDSIM_TOUCHES");
    // Left empty for cases that lose nothing, so that the full expression then allows the end line
    // and no more.
    const std::string lost = c.message[0] == '\0' ? std::string()
                                                  : "lcdsim: LCDSIM_TOUCHES: " + script +
                                                        ": touches lost: " + c.message + "\n";
    // rfind with position 0 tests for a prefix. The wording of the message thus decides which of
    // the two lines is expected first.
    const bool at_the_end = std::string(c.message).rfind("the run ended", 0) == 0;
    const std::string message = "^" + (at_the_end ? end + lost : lost + end) + "$";
    // Writing the register number and then reading fetches one byte of that register, as a driver
    // would. The last delay outlasts every script here, so the default end stops the child with
    // status 0.
    EXPECT_EXIT(
        {
            setenv("LCDSIM_TOUCHES", script.c_str(), 1);
            const int fd = wiringPiI2CSetup(lcdsim::kTouchAddress);
            if (c.read_at_ms >= 0) {
                delay(static_cast<unsigned>(c.read_at_ms));
                wiringPiI2CWrite(fd, c.reg);
                wiringPiI2CRead(fd);
            }
            delay(1000000);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), message);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, LostTouches,
    testing::Values(
        LostTouchCase{"touch_ended_before_the_first_read", "100 5 5\n130 up\n500 6 6\n", 200, 0x02,
                      "line 1 \\(100 ms\\) ended before the program first read the touch "
                      "controller at 200 ms"},
        LostTouchCase{"several_touches", "# two\n100 5 5\n110 6 6\n130 up\n500 6 6\n", 200, 0x03,
                      "lines 2 \\(100 ms\\) to 3 \\(110 ms\\) all ended before the program "
                      "first read the touch controller at 200 ms"},
        LostTouchCase{"lift_at_the_read_time_comes_first", "100 5 5\n200 up\n", 200, 0x02,
                      "line 1 \\(100 ms\\) ended before the program first read the touch "
                      "controller at 200 ms"},
        LostTouchCase{"touch_still_down_is_seen", "100 5 5\n300 up\n", 200, 0x02, ""},
        LostTouchCase{"read_before_every_touch", "100 5 5\n130 up\n", 50, 0x02, ""},
        LostTouchCase{"last_point_register_counts", "100 5 5\n130 up\n500 6 6\n", 50, 0x0E, ""},
        LostTouchCase{"id_read_is_no_touch_read", "100 5 5\n130 up\n", 50, 0xA8,
                      "the run ended at 630 ms before the program read the touch controller, so "
                      "line 1 \\(100 ms\\) was never read"},
        LostTouchCase{"no_read", "100 160 240\n150 up\n", -1, 0,
                      "the run ended at 650 ms before the program read the touch controller, so "
                      "line 1 \\(100 ms\\) was never read"},
        LostTouchCase{"no_read_several", "100 1 1\n110 up\n120 2 2 3 3\n130 up\n", -1, 0,
                      "the run ended at 630 ms before the program read the touch controller, so "
                      "lines 1 \\(100 ms\\) to 3 \\(120 ms\\) were never read"},
        LostTouchCase{"lifts_only", "100 up\n", -1, 0, ""}),
    [](const testing::TestParamInfo<LostTouchCase> &info) { return std::string(info.param.name); });

// The run end after a script at the very end of time saturates, not wraps.
// A script from a pipe, as LCDSIM_TOUCHES=<(generate-script) gives it; a
// FIFO that nobody writes is an empty script, not a wait for ever.
TEST_F(Environment, ScriptsComeFromPipesAndIdleFifosAreEmpty)
{
    const std::string trace = temp("trace"), fifo = temp("fifo");
    // The script is 7 + 6 = 13 bytes, which the pipe holds without a reader. Closing the write end
    // lets the reader see the end of the file. The pipe is made inside the child because
    // /proc/self/fd refers to the descriptors of the process that opens it.
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0 || write(ends[1], "20 5 5\n30 up\n", 13) != 13)
                std::_Exit(1);
            close(ends[1]);
            setenv("LCDSIM_TOUCHES", ("/proc/self/fd/" + std::to_string(ends[0])).c_str(), 1);
            setenv("LCDSIM_TRACE", trace.c_str(), 1);
            delay(1000);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
    // The lift at 30 falls together with the 10 ms repeat after 20, and gives a single edge.
    EXPECT_EQ(lines_of(trace),
              (std::vector<std::string>{"0 delay 1000", "20 edge 4 falling", "30 edge 4 falling"}));

    // The FIFO is created in the child's own statement, which runs once, and not in the test body,
    // which a re-run child repeats. Status 0 instead of 3 shows that an empty script still brings
    // a default end within the 1000 ms.
    EXPECT_EXIT(
        {
            if (mkfifo(fifo.c_str(), 0600) != 0)
                std::_Exit(1);
            setenv("LCDSIM_TOUCHES", fifo.c_str(), 1);
            setenv("LCDSIM_TRACE", trace.c_str(), 1);
            delay(1000);
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "");
    // The path is the one the pipe run used, so this also shows that a new run replaces the old
    // trace instead of adding to it.
    EXPECT_EQ(lines_of(trace), std::vector<std::string>{"0 delay 1000"});
    std::remove(fifo.c_str());
}

// The latest time a script may name: the run goes on past the delay.
TEST_F(Environment, ScriptAtTheLastDayDoesNotEndTheRunEarly)
{
    // 86400000 ms is exactly one day. The delay ends at 1000000 ms, long before that, so here the
    // child must reach its own exit with 7.
    const std::string script = write_file(temp("touches"), "86400000 5 5\n");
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
    // The first delay leaves the in-memory trace empty. After reset() the second is recorded as "0
    // delay 10" and not "10 delay 10", so the reset also puts the clock back to 0.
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

// With no script and no run time set, the emulator plays its own touch script. The expected times
// are taken from that script, so the test holds when the figure changes, as long as it ends within
// the 1000000 ms delay.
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
    // Stops the test before lines[1] is read from a trace that is too short. The first line is the
    // delay, and the edges follow it.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], std::to_string(figure.front().at_ms) + " edge 4 falling");
    EXPECT_EQ(lines.back(), std::to_string(figure.back().at_ms) + " edge 4 falling");
}

TEST_F(Environment, WindowSettingsAreCheckedInEveryBuild)
{
    // Far longer than the 40 characters a message shows; the expected text is forty sevens
    // followed by three dots.
    const std::string long_scale(5000, '7');
    const BadValue cases[] = {
        {"LCDSIM_WINDOW", "yes", "^lcdsim: LCDSIM_WINDOW: expected 1 or 0, got \"yes\"\n$"},
        // Shown as the other settings are: printable and at most 40 bytes.
        {"LCDSIM_WINDOW", "\x1b[2J1",
         "^lcdsim: LCDSIM_WINDOW: expected 1 or 0, got \"\\\\x1b\\[2J1\"\n$"},
        {"LCDSIM_WINDOW_SCALE", "\x1b]0;title\x07",
         "^lcdsim: LCDSIM_WINDOW_SCALE: .*got \"\\\\x1b\\]0;title\\\\x07\"\n$"},
        {"LCDSIM_WINDOW_SCALE", long_scale.c_str(),
         "^lcdsim: LCDSIM_WINDOW_SCALE: .*got \"7{40}\\.\\.\\.\"\n$"},
        {"LCDSIM_WINDOW_SCALE", "0",
         "^lcdsim: LCDSIM_WINDOW_SCALE: expected a whole factor from 1 to 16, got \"0\"\n$"},
        {"LCDSIM_WINDOW_SCALE", "2x", "^lcdsim: LCDSIM_WINDOW_SCALE: .*got \"2x\"\n$"},
        // Before the window opens: an open window would stay open at exit.
        // (A build without it has said so by then.)
        {"LCDSIM_TRACE", "/nonexistent/trace",
         "^(lcdsim: LCDSIM_WINDOW: this build has no window[^\n]*\n)?"
         "lcdsim: LCDSIM_TRACE: cannot write /nonexistent/trace: No such file[^\n]*\n$"},
    };
    // LCDSIM_WINDOW is set to 1 first so that the scale and the trace are tried with a window
    // asked for. In the LCDSIM_WINDOW rows the second setenv replaces that value.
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
    // The expression covers all of standard error, so it also proves that 0 prints no remark about
    // a build without a window.
    EXPECT_EXIT(
        {
            setenv("LCDSIM_WINDOW", "0", 1);
            delay(1000000);  // the built-in figure plays and ends the run
            std::_Exit(3);
        },
        testing::ExitedWithCode(0),
        "^" + default_end_line("100 ms after the last line of the built-in touch script") + "$");
}

TEST_F(Environment, WindowWithoutADisplayEndsWithSdlsErrorOrRunsHeadlessWithoutSdl)
{
    // Whether the binary was built with a window decides which outcome is right: a refusal with
    // status 2, or one line of notice and a normal headless run.
    if (lcdsim::detail::window_available()) {
        // With both display variables removed there is no X11 or Wayland server to connect to.
        // SDL's own reason varies, so the expression accepts any text there that stays on one
        // line.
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
        // The figure's last line is at 7160 ms, and 100 ms more give the 7260 in the message.
        // Changing the built-in script changes this number.
        EXPECT_EXIT(
            {
                setenv("LCDSIM_WINDOW", "1", 1);
                delay(1000000);  // headless as before: the built-in figure ends the run
                std::_Exit(3);
            },
            testing::ExitedWithCode(0),
            "^lcdsim: LCDSIM_WINDOW: this build has no window \\(built without SDL2: "
            "tools/install-deps.sh window installs it, then build again with LCDKIT_WITH_SDL2 "
            "on\\); running without\n"
            "lcdsim: the run ended at 7260 ms, 100 ms after the last line of the built-in touch "
            "script; LCDSIM_RUN_MS=<ms> runs it longer \\(0: until killed\\)\n$");
    }
}

// The built-in figure would end the run at 7260 ms. With 0 the delay of 1000000 ms returns and the
// child reaches its own exit.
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

// With reset() as the first emulator call the built-in script is not played: register 0x02 reads
// 0, and the trace holds the delay alone, without edges. The delay returning at all shows that
// there is no default end either.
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

// Takes two faults from one comma-separated list. GPIO setup must still succeed and so must I2C
// setup, since i2c-read breaks the read and not the opening of the bus.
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
    // Sleeping may take longer than asked on a busy machine, so the checks set lower bounds and no
    // upper ones. The emulated clock must have moved on as well.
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
                // Twenty delays start at different points within a millisecond. Keeping the
                // shortest lets one that was cut short fail the test, where an average could hide
                // it.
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

// The trace of a program that sleeps 100 ms at a time until the run ends.
void sleep_in_steps_until_the_end()
{
    // Never returns: the emulator ends the process from inside a delay, so callers need a run that
    // has an end. Short steps leave a trace line every 100 ms that shows how far the run got.
    for (;;)
        delay(100);
}

TEST_F(Environment, ProgramDefaultReplacesTheBuiltInScriptAndItsEnd)
{
    const std::string trace = temp("trace");
    // set_program_default comes before the variable is set and the trace is still written, so that
    // call does not yet read the environment.
    EXPECT_EXIT(
        {
            lcdsim::set_program_default("100 5 5\n110 up\n", 300);
            setenv("LCDSIM_TRACE", trace.c_str(), 1);
            sleep_in_steps_until_the_end();
        },
        testing::ExitedWithCode(0), "");
    // The program's end at 300 ms overrides what its script would give. The step from 200 to 300
    // is the last one traced, and no delay starts at 300. The edge at 100 precedes the delay that
    // starts at the same time.
    EXPECT_EQ(lines_of(trace),
              (std::vector<std::string>{"0 delay 100", "100 edge 4 falling", "100 delay 100",
                                        "110 edge 4 falling", "200 delay 100"}));
}

TEST_F(Environment, EnvironmentWinsOverTheProgramDefault)
{
    const std::string script = write_file(temp("touches"), "20 5 5\n30 up\n");
    // LCDSIM_RUN_MS replaces the end alone: the program's script still plays, and the run stops at
    // 150 ms, inside the second step. LCDSIM_TOUCHES replaces the script and the program's 300 ms
    // too: 30 + 500 = 530, inside the step that starts at 500.
    struct Case {
        const char *variable;
        std::string value;
        std::vector<std::string> trace;
    } cases[] = {
        {"LCDSIM_RUN_MS",
         "150",
         {"0 delay 100", "100 edge 4 falling", "100 delay 100", "110 edge 4 falling"}},
        // The environment's script brings its own end: its last line + 500 ms,
        // room for the gesture recogniser's wait after a tap.
        {"LCDSIM_TOUCHES",
         script,
         {"0 delay 100", "20 edge 4 falling", "30 edge 4 falling", "100 delay 100", "200 delay 100",
          "300 delay 100", "400 delay 100", "500 delay 100"}},
    };
    for (const Case &c : cases) {
        // Both passes use the same path, so the trace has to be read before the next child
        // replaces it.
        const std::string trace = temp("trace");
        EXPECT_EXIT(
            {
                lcdsim::set_program_default("100 5 5\n110 up\n", 300);
                setenv(c.variable, c.value.c_str(), 1);
                setenv("LCDSIM_TRACE", trace.c_str(), 1);
                sleep_in_steps_until_the_end();
            },
            testing::ExitedWithCode(0), "")
            << c.variable;
        EXPECT_EQ(lines_of(trace), c.trace) << c.variable;
    }
}

// A default end says what it followed and how to run longer, in one line;
// an end set with LCDSIM_RUN_MS says nothing.
TEST_F(Environment, ADefaultEndSaysSoInOneLine)
{
    const std::string script = write_file(temp("touches"), "20 5 5\n30 up\n");
    // Each row combines what the program asks for with what the environment says. The added time
    // depends on the source of the script: 110 + 100 = 210 for the program's own, 30 + 500 = 530
    // for LCDSIM_TOUCHES.
    struct Case {
        const char *name;
        // No value means that set_program_default is not called at all, which differs from an
        // empty script given by the program.
        std::optional<std::string> program_script;
        // Passed on together with program_script, so it has no effect in a row without one.
        std::optional<uint64_t> program_run_ms;
        std::vector<std::pair<const char *, std::string>> environment;
        std::string message;
    } cases[] = {
        {"built-in script",
         {},
         {},
         {},
         "^lcdsim: the run ended at 7260 ms, 100 ms after the last line of the built-in touch "
         "script; LCDSIM_RUN_MS=<ms> runs it longer \\(0: until killed\\)\n$"},
        {"LCDSIM_TOUCHES",
         {},
         {},
         {{"LCDSIM_TOUCHES", script}},
         "^lcdsim: the run ended at 530 ms, 500 ms after the last line of LCDSIM_TOUCHES; "
         "LCDSIM_RUN_MS=<ms> runs it longer \\(0: until killed\\)\n"},  // then its lost touch
        {"the program's script",
         "100 5 5\n110 up\n",
         {},
         {},
         "^lcdsim: the run ended at 210 ms, 100 ms after the last line of the program's touch "
         "script; LCDSIM_RUN_MS=<ms> runs it longer \\(0: until killed\\)\n$"},
        {"the program's end",
         "",
         300,
         {},
         "^lcdsim: the run ended at 300 ms, the program's own end; LCDSIM_RUN_MS=<ms> runs it "
         "longer \\(0: until killed\\)\n$"},
        {"LCDSIM_RUN_MS", {}, {}, {{"LCDSIM_RUN_MS", "250"}}, "^$"},
    };
    for (const Case &c : cases) {
        EXPECT_EXIT(
            {
                if (c.program_script)
                    lcdsim::set_program_default(*c.program_script, c.program_run_ms);
                for (const auto &[name, value] : c.environment)
                    setenv(name, value.c_str(), 1);
                sleep_in_steps_until_the_end();
            },
            testing::ExitedWithCode(0), c.message)
            << c.name;
    }
}

TEST_F(Environment, BadProgramDefaultEndsTheRunWithStatus2)
{
    EXPECT_EXIT(
        {
            lcdsim::set_program_default("10 5 5\n5 up\n");
            wiringPiSetupGpio();
        },
        testing::ExitedWithCode(2),
        "^lcdsim: the program's default touch script: line 2: time 5 is before the previous "
        "line's 10\n$");
}

TEST_F(Environment, MillisIsTheEmulatedClock)
{
    // Exact equality is possible because the clock moves with the emulated delay and not with real
    // time, however slowly the child runs.
    EXPECT_EXIT(
        {
            setenv("LCDSIM_RUN_MS", "0", 1);
            const unsigned int start = millis();
            delay(250);
            std::_Exit(start == 0 && millis() == 250 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

// Reads the file byte for byte, newlines included, so it suits pictures as well as text. A file
// that cannot be opened gives an empty string.
std::string contents(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Under a file size limit, as `ulimit -f`, writes fail with EFBIG.
void only_limit_file_size(rlim_t bytes)
{
    // Lowers the hard limit along with the soft one, which an ordinary process cannot undo, so
    // this belongs in a child. SIGXFSZ keeps its action, which by default ends the process.
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// New descriptors are refused with EMFILE, while those already open go on working, so the child
// can still write its message to standard error.
void open_no_more_files()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_NOFILE, &none);
}

// With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process. The
// signal is therefore dealt with before the limit is set.
void limit_file_size(rlim_t bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    only_limit_file_size(bytes);
}

TEST_F(Environment, OldPictureStaysUntilTheNewOneIsComplete)
{
    const std::string png = write_file(temp("old.png"), "old picture");
    // A bad setting ends the run at its start: the path was tested, not truncated.
    EXPECT_EXIT(
        {
            setenv("LCDSIM_PNG", png.c_str(), 1);
            setenv("LCDSIM_TRACE", "/nonexistent/trace", 1);
            wiringPiSetupGpio();
        },
        testing::ExitedWithCode(2), "LCDSIM_TRACE");
    EXPECT_EQ(contents(png), "old picture");

    // The new picture cannot be written: one line, and a run that ended
    // well ends with 3; a failing program keeps its own status.
    for (const int status : {0, 1}) {
        // The limit comes after setup, so the start succeeds and the failure appears when the
        // picture is written at exit. GoogleTest collects the child's standard error in a file,
        // which the limit covers as well; 300 bytes leave room for the line. Status 0 becomes 3,
        // and status 1 stays 1.
        EXPECT_EXIT(
            {
                setenv("LCDSIM_PNG", png.c_str(), 1);
                wiringPiSetupGpio();
                limit_file_size(300);  // the message fits, the picture (539 bytes) does not
                std::exit(status);
            },
            testing::ExitedWithCode(status == 0 ? 3 : status),
            "^lcdsim: LCDSIM_PNG: cannot write .*old.png: File too large\n$");
        EXPECT_EQ(contents(png), "old picture");
    }
    // Nothing is left beside it.
    const std::string listing = temp("listing");
    // A temporary file would be named after the picture with a dot and more behind it. Searching
    // for "old.png." finds such a name but not the picture itself, which the listing ends with a
    // newline.
    ASSERT_EQ(std::system(("ls " + testing::TempDir() + " > " + listing).c_str()), 0);
    EXPECT_EQ(contents(listing).find("old.png."), std::string::npos) << contents(listing);
}

TEST_F(Environment, PictureReplacesALinksTargetOrGoesToStdout)
{
    const std::string target = temp("target.png"), link = temp("link.png"), out = temp("out");
    // Removes the link itself and not its target, so that symlink can create it again.
    std::remove(link.c_str());
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EXIT(
        {
            setenv("LCDSIM_PNG", link.c_str(), 1);
            wiringPiSetupGpio();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    struct stat st;
    // lstat looks at the link, where stat would follow it. Writing a new file and renaming it over
    // the given path would have turned the link into a plain file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // 0x89 and the letters PNG are the first four bytes of the PNG signature.
    EXPECT_EQ(contents(target).substr(0, 4), "\x89PNG");

    // Standard output redirected to a file is written in place, after what was printed.
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout))
                std::_Exit(1);
            std::fputs("printed\n", stdout);
            std::fflush(stdout);
            setenv("LCDSIM_PNG", "/dev/stdout", 1);
            wiringPiSetupGpio();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    // "printed\n" is 8 bytes and the signature's start 4 more, hence 12. Had the picture replaced
    // or truncated the file, the text in front would be gone.
    EXPECT_EQ(contents(out).substr(0, 12), "printed\n\x89PNG");
}

TEST_F(Environment, LostTraceEndsTheRunWithOneLineAndStatus3)
{
    // /dev/full opens normally and refuses every write with ENOSPC, so the loss cannot be noticed
    // when the settings are checked. The program's own status 0 then has to become 3.
    EXPECT_EXIT(
        {
            setenv("LCDSIM_TRACE", "/dev/full", 1);
            pinMode(8, OUTPUT);
            std::exit(0);
        },
        testing::ExitedWithCode(3),
        "^lcdsim: LCDSIM_TRACE: cannot write /dev/full: No space left on device\n$");

    // The program runs to its end without its trace; said once. Under the
    // file-size limit alone (SIGXFSZ as it is) the process is not killed.
    const std::string trace = temp("trace");
    // The second pass leaves SIGXFSZ at its default action, which would end the process at the
    // first write past the limit unless the emulator deals with it.
    for (const bool signal_ignored : {true, false}) {
        // A thousand lines from "0 delay 1" to "999 delay 1" come to 11890 bytes with their
        // newlines, well past the limit of 1024. The message must appear before "ran to its end",
        // so the loss is reported during the run, and the status changes to 3 only at exit.
        EXPECT_EXIT(
            {
                setenv("LCDSIM_TRACE", trace.c_str(), 1);
                setenv("LCDSIM_RUN_MS", "0", 1);
                if (signal_ignored)
                    limit_file_size(1024);
                else
                    only_limit_file_size(1024);
                for (int i = 0; i < 1000; ++i)
                    delay(1);
                std::fputs("ran to its end\n", stderr);
                std::exit(0);
            },
            testing::ExitedWithCode(3),
            "^lcdsim: LCDSIM_TRACE: cannot write .*trace: File too large\nran to its end\n$")
            << (signal_ignored ? "SIGXFSZ ignored" : "SIGXFSZ as it is");
    }
}

// Under ulimit -f with SIGXFSZ left as it is: one line, status 3, the old
// picture as it was and nothing left beside it.
TEST_F(Environment, FileSizeLimitGivesOneLineAndStatus3)
{
    const std::string png = write_file(temp("limited.png"), "old picture");
    // The temporary twins' names; one may be left by a run killed on the way.
    const std::string twin = std::filesystem::path(png).filename().string() + ".";
    // Cleared beforehand because the listing at the end looks for any such name and would blame
    // this run for an old leftover. The prefix ends in a dot, so the picture itself is kept.
    for (const auto &entry : std::filesystem::directory_iterator(testing::TempDir())) {
        if (entry.path().filename().string().starts_with(twin))
            std::filesystem::remove(entry.path());
    }
    // Setup runs without the limit, so the path check passes and the failure falls on the picture
    // written at exit.
    EXPECT_EXIT(
        {
            setenv("LCDSIM_PNG", png.c_str(), 1);
            wiringPiSetupGpio();
            only_limit_file_size(300);
            std::exit(0);
        },
        testing::ExitedWithCode(3),
        "^lcdsim: LCDSIM_PNG: cannot write .*limited.png: File too large\n$");
    EXPECT_EQ(contents(png), "old picture");
    const std::string listing = temp("listing");
    ASSERT_EQ(std::system(("ls " + testing::TempDir() + " > " + listing).c_str()), 0);
    EXPECT_EQ(contents(listing).find(twin), std::string::npos) << contents(listing);
}

// The error is the one that made the new picture fail, not a later call's.
TEST_F(Environment, PngErrorNamesItsOwnCause)
{
    const std::string png = temp("no_descriptors.png");
    std::remove(png.c_str());
    // The limit must follow setup, which needs descriptors of its own. At exit the first open then
    // fails with EMFILE, and that cause has to survive whatever clean-up comes after it.
    EXPECT_EXIT(
        {
            setenv("LCDSIM_PNG", png.c_str(), 1);
            wiringPiSetupGpio();
            open_no_more_files();  // the temporary file cannot be opened
            std::exit(0);
        },
        testing::ExitedWithCode(3),
        "^lcdsim: LCDSIM_PNG: cannot write .*no_descriptors.png: Too many open files\n$");
}

// A name as long as a file name may be, whose temporary twin beside it
// would be too long, is written all the same.
TEST_F(Environment, LongestFileNameIsWritten)
{
    // 251 letters and ".png" make 255 bytes, the longest name common Linux file systems take.
    // temp() is not used because its prefix would push the name over that limit.
    const std::string png = testing::TempDir() + std::string(251, 'p') + ".png";
    std::remove(png.c_str());
    EXPECT_EXIT(
        {
            setenv("LCDSIM_PNG", png.c_str(), 1);
            wiringPiSetupGpio();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^$");
    EXPECT_EQ(contents(png).substr(0, 4), "\x89PNG");
    std::remove(png.c_str());
}

}  // namespace
