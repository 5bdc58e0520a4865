// The touch demo end to end: touch_demo_sim run as a child process with a
// touch script; its output, exit status, bus trace and panel snapshot.
#include <gtest/gtest.h>

#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "ft6336u.h"
#include "lcdsim.h"

extern char **environ;

namespace {

constexpr char kStartLines[] =
    "Debug : set wiringPi lib success  !!! \r\nWIRINGPI I2C Device\r\n";

struct DemoRun {
    std::string output;
    int status = -1;  // exit status, or -1 when killed or not ended
};

std::vector<std::string> split_words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Runs the demo with the given LCDSIM_* settings (any inherited ones are
// dropped). With stop_when, kills it as soon as its output satisfies that.
DemoRun run_demo(const std::vector<std::string> &settings,
             const std::function<bool(const std::string &)> &stop_when = nullptr)
{
    std::vector<std::string> args = split_words(LCDKIT_RUN_PREFIX);
    args.push_back(TOUCH_DEMO_PATH);
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("LCDSIM_", 0) != 0)
            env.emplace_back(*entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0)
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    DemoRun run;
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        close(out[0]);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool killed = false;
    for (;;) {
        if (stop_when && stop_when(run.output)) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "the demo did not finish in time; output so far:\n" << run.output;
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd ready = {out[0], POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(out[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        run.output.append(chunk, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!killed && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

// A file in the test's working directory, removed at the end of the test.
class TempFile {
public:
    explicit TempFile(const std::string &name, const std::string &content = "")
        : path_(testing::TempDir() + name + "_" + std::to_string(getpid()))
    {
        std::ofstream(path_) << content;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The ID line the demo prints for the emulated controller's own ID byte.
std::string id_line()
{
    lcdsim::reset();
    testing::internal::CaptureStdout();
    EXPECT_EQ(DEV_ModuleInit(), 0);
    testing::internal::GetCapturedStdout();
    ft6336u_touch_rst();
    uint8_t id = 0;
    EXPECT_TRUE(I2C_Read_nByte(0xA8, &id, 1));
    if (id == 0)
        return "";
    char line[64];
    std::snprintf(line, sizeof line, "Debug : ft6336u id:%x\r\n", id);
    return line;
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

struct Snapshot {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb at(unsigned x, unsigned y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Snapshot read_png(const std::string &path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    Snapshot snap;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return snap;
    }
    image.format = PNG_FORMAT_RGB;
    snap.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, snap.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        snap.rgb.clear();
        return snap;
    }
    snap.width = image.width;
    snap.height = image.height;
    return snap;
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

TEST(TouchDemo, PrintsEachTouchAndPaintsItsSquare)
{
    const std::string id = id_line();
    // Start-up (resets, clears, two 1 s pauses) ends before 3000 ms.
    const TempFile touches("touches",
                           "# one finger, held for three reports each\n"
                           "3000 100 200\n"
                           "3030 up\n"
                           "3100 0 0\n"
                           "3130 up\n"
                           "3200 315 475   # the square runs past both edges\n"
                           "3230 up\n"
                           "3300 50 60 250 400   # two fingers: only the first counts\n"
                           "3330 up\n");
    const TempFile png("panel.png");
    const TempFile trace("trace");

    const DemoRun run = run_demo({"LCDSIM_TOUCHES=" + touches.path(), "LCDSIM_PNG=" + png.path(),
                              "LCDSIM_TRACE=" + trace.path()});

    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected = {
        "Debug : set wiringPi lib success  !!! \r\n",
        "WIRINGPI I2C Device\r\n",
    };
    if (!id.empty())
        expected.push_back(id);
    for (const char *line : {"x: 100, y: 200 \r\n", "x: 0, y: 0 \r\n", "x: 315, y: 475 \r\n",
                             "x: 50, y: 60 \r\n"})
        expected.push_back(line);
    EXPECT_EQ(collapse_repeats(run.output), expected) << run.output;

    // The windows go out as the demo computed them, past the panel's edge.
    std::ifstream trace_in(trace.path());
    std::string all((std::istreambuf_iterator<char>(trace_in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find(" spi 0 dc=1 4 01 3b 01 45\n"), std::string::npos);
    EXPECT_NE(all.find(" spi 0 dc=1 4 01 db 01 e5\n"), std::string::npos);

    const Snapshot snap = read_png(png.path());
    ASSERT_EQ(snap.width, 320u);
    ASSERT_EQ(snap.height, 480u);
    const Rgb green = snap.at(160, 100);
    const Rgb red = snap.at(105, 205);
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
            if (snap.at(x, y) != (inside ? red : green) && wrong++ < 10)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") should be "
                              << (inside ? "red" : "green");
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Lines must reach a pipe while the demo runs, not when it ends.
TEST(TouchDemo, LinesReachAPipeAsTheyArePrinted)
{
    const TempFile touches("touches", "3000 100 200\n3030 up\n");
    const std::string touch_line = "x: 100, y: 200 \r\n";
    // Runs until killed: the lines cannot be flushed by its exit.
    const DemoRun run = run_demo({"LCDSIM_TOUCHES=" + touches.path(), "LCDSIM_RUN_MS=0"},
                             [&](const std::string &output) {
                                 return output.find(touch_line) != std::string::npos;
                             });
    EXPECT_EQ(run.output.rfind(kStartLines, 0), 0u) << run.output;
    EXPECT_NE(run.output.find(touch_line), std::string::npos) << run.output;
}

struct StartFailure {
    const char *fault;
    std::string output;
};

void PrintTo(const StartFailure &failure, std::ostream *out)
{
    *out << failure.fault;
}

class TouchDemoFailure : public testing::TestWithParam<StartFailure> {};

TEST_P(TouchDemoFailure, PrintsTheFailureLineAndEndsWithStatusOne)
{
    const TempFile trace("trace");
    const DemoRun run = run_demo({std::string("LCDSIM_FAIL=") + GetParam().fault,
                              "LCDSIM_TRACE=" + trace.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, GetParam().output);
    // Neither the panel nor the touch controller was touched.
    std::ifstream trace_in(trace.path());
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
    [](const testing::TestParamInfo<StartFailure> &info) {
        return std::string(info.param.fault);
    });

}  // namespace
