// The wayland source under sway's headless backend (as an unprivileged
// user: sway refuses root) with our test client showing the pattern: the
// panel equal to the output at 1:1 and averaged when scaled, only the
// damaged rectangle read, nothing while idle.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "options.h"
#include "panel_snapshot.h"
#include "pattern.h"
#include "scratch_dir.h"
#include "sources.h"
#include "touch_paint.h"
#include "x_display.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A program with its standard input and output on pipes to the test.
class Piped {
public:
    // Starts the program through PATH with exactly the given environment. argv is taken by value
    // and env copied into entries because posix_spawnp wants pointers to mutable characters, which
    // must stay valid until it returns.
    Piped(std::vector<std::string> argv, const std::vector<std::string> &env)
    {
        int in[2], out[2];
        // Close-on-exec keeps the test's ends of the pipes out of the child. A child that
        // inherited the write end of its own standard input would never see end of file there.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<char *> args, envp;
        for (std::string &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> entries = env;
        for (std::string &e : entries)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 gives descriptors 0 and 1 without the close-on-exec flag, so these two survive the
        // exec while the originals close.
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The child's ends are closed here too: while this process still held out[1], a read would
        // not report end of file after the program ended.
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = fdopen(out[0], "r");
    }
    // SIGKILL does not depend on the program reading its input, and waitpid then reaps it, so no
    // zombie is left between tests.
    ~Piped()
    {
        if (to_ >= 0)
            close(to_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ != nullptr)
            fclose(from_);
    }
    Piped(const Piped &) = delete;
    Piped &operator=(const Piped &) = delete;

    void send(const std::string &line)
    {
        [[maybe_unused]] auto n = write(to_, line.data(), line.size());
    }
    // The next line, or empty when the program ended or said nothing in time.
    std::string line()
    {
        // The poll bounds the wait, so a silent program gives an empty line instead of hanging the
        // test.
        pollfd fd{fileno(from_), POLLIN, 0};
        if (poll(&fd, 1, int(testsupport::kBackgroundPatience / 1ms)) <= 0)
            return "";
        // fgets keeps the newline, which is why the callers compare with "ready\n".
        char text[256];
        return fgets(text, sizeof text, from_) ? text : "";
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    FILE *from_ = nullptr;
};

// sway on its headless backend with one output of the size, run as nobody
// when we are root, in a runtime directory of its own.
class HeadlessSway {
public:
    // Prepares the directories and the configuration, starts sway and waits for its socket. On
    // failure it records a test failure and leaves socket_ empty, so a test must check ok() before
    // it goes on.
    explicit HeadlessSway(const std::string &resolution)
    {
        char dir_template[] = "/tmp/lcdkit-sway-XXXXXX";
        dir_ = mkdtemp(dir_template);
        // mkdtemp makes the directory 0700; when sway runs as another user it has to pass through
        // it to reach its configuration and runtime directory.
        chmod(dir_.c_str(), 0755);
        runtime_ = dir_ + "/run";
        mkdir(runtime_.c_str(), 0700);
        std::vector<std::string> argv = {"sway", "-c", dir_ + "/config"};
        if (geteuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            if (nobody == nullptr) {
                ADD_FAILURE() << "no user nobody to run sway as (sway refuses root)";
                return;
            }
            // The runtime directory is 0700 and was made by root, so sway could not create its
            // socket there unless nobody owned it.
            [[maybe_unused]] int ignored = chown(runtime_.c_str(), nobody->pw_uid, nobody->pw_gid);
            // setpriv goes in front of the sway command: it changes the user and group, drops the
            // supplementary groups and then executes the rest of the line.
            argv.insert(argv.begin(),
                        {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                         "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
        }
        std::ofstream(dir_ + "/config") << "output HEADLESS-1 resolution " << resolution
                                        << " bg #000000 solid_color\ndefault_border none\n";
        chmod((dir_ + "/config").c_str(), 0644);
        sway_ = std::make_unique<testsupport::Background>(argv, environment_of_sway());
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kBackgroundPatience;
        // The socket's appearance is the sign that sway is up. It is looked for every 20 ms until
        // it is found or the patience runs out.
        while (socket_.empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            socket_ = find_socket();
        }
        if (socket_.empty())
            ADD_FAILURE() << "sway did not start (no wayland-N socket in " << runtime_ << ")";
    }
    ~HeadlessSway()
    {
        // As a member, sway_ would otherwise be destroyed only after this body, that is after the
        // directory it works in had been removed.
        sway_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    bool ok() const { return !socket_.empty(); }
    const std::string &socket() const { return socket_; }
    // What a client needs to reach it.
    std::vector<std::string> client_environment() const
    {
        return {"XDG_RUNTIME_DIR=" + runtime_, "WAYLAND_DISPLAY=" + socket_};
    }

private:
    // The socket sway made (wayland-0, or the next free name), once ready.
    std::string find_socket() const
    {
        // With the error code an unreadable directory gives an empty loop instead of an exception,
        // so the caller simply tries again.
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(runtime_, error)) {
            const std::string name = entry.path().filename();
            // The dot rules out the lock file beside the socket: "wayland-1" matches,
            // "wayland-1.lock" does not.
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos &&
                entry.is_socket())
                return name;
        }
        return "";
    }

    std::vector<std::string> environment_of_sway() const
    {
        // The headless backend needs no screen, pixman renders in software without a GPU, and the
        // libinput setting lets the compositor start without input devices.
        return {"XDG_RUNTIME_DIR=" + runtime_, "WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                "WLR_LIBINPUT_NO_DEVICES=1", "WAYLAND_DISPLAY="};
    }

    std::string dir_, runtime_, socket_;
    std::unique_ptr<testsupport::Background> sway_;
};

// The whole environment of a client: ours, and the compositor's place.
std::vector<std::string> client_env(const HeadlessSway &sway)
{
    // The inherited compositor variables are dropped before the new ones are added, so no name
    // appears twice with the old value first. The LCDSIM_ variables go too, so the client does not
    // inherit the simulator's settings.
    std::vector<std::string> env;
    for (char **entry = environ; *entry; ++entry) {
        const std::string item = *entry;
        if (item.rfind("LCDSIM_", 0) != 0 && item.rfind("WAYLAND_", 0) != 0 &&
            item.rfind("XDG_RUNTIME_DIR=", 0) != 0)
            env.push_back(item);
    }
    for (const std::string &e : sway.client_environment())
        env.push_back(e);
    return env;
}

// Keeps the top 5, 6 and 5 bits and cuts off the rest: (0xFF, 0x80, 0x08) gives 0xF800 | 0x0400 |
// 0x0001 = 0xFC01.
uint16_t rgb565(unsigned r, unsigned g, unsigned b)
{
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// The process's environment set to reach the compositor, for an in-process
// source, while it lives: the next compositor must not inherit it.
class Reach {
public:
    explicit Reach(const HeadlessSway &sway) : entries_(sway.client_environment())
    {
        for (const std::string &entry : entries_) {
            // Only the first '=' splits name from value, so a value may hold more of them; the
            // last argument of setenv makes it replace an existing variable.
            const std::size_t eq = entry.find('=');
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        }
    }
    // Removes the variables altogether; values they had before the constructor are not put back.
    ~Reach()
    {
        for (const std::string &entry : entries_)
            unsetenv(entry.substr(0, entry.find('=')).c_str());
    }
    Reach(const Reach &) = delete;
    Reach &operator=(const Reach &) = delete;

private:
    std::vector<std::string> entries_;
};

// Waits until the output shows the client's first pixels: its frame
// callback can come before the output's next frame.
bool output_shows_pattern(const HeadlessSway &sway)
{
    // Opens a source of its own in this process and grabs until one known pixel is right. It gives
    // false when the source cannot be opened or the patience runs out.
    const Reach reach(sway);
    mirror::Options options;
    std::string why;
    std::unique_ptr<mirror::Source> source = mirror::open_wayland_source(options, &why);
    if (!source)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kBackgroundPatience;
    const uint32_t first = mirrortest::pattern(10, 10);  // not black, as the desktop is
    while (std::chrono::steady_clock::now() < deadline) {
        mirror::Capture capture;
        if (source->grab(&capture) == mirror::Grab::frame) {
            // Pixel (10, 10) starts 10 rows and 10 x 4 bytes into the frame. Its bytes lie in
            // memory as blue, green, red, so p[2] is the top byte of 0xRRGGBB.
            const uint8_t *p = capture.frame.pixels + 10 * capture.frame.stride + 10 * 4;
            if ((uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) == first)
                return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

// scale is the number of output pixels per panel pixel along each axis: 960 x 640 over 480 x 320
// is 2.
struct OutputCase {
    const char *name;
    int width, height, scale;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const OutputCase &c, std::ostream *os) { *os << c.name; }

class MirrorWayland : public testing::TestWithParam<OutputCase> {};

// The tool runs as a child against the simulated panel and leaves a PNG, which is compared pixel
// by pixel with values worked out from the pattern. The painter must be visible on the output
// before the tool starts, since the tool is asked for a single frame.
TEST_P(MirrorWayland, LeavesThePanelEqualToTheOutput)
{
    const OutputCase &c = GetParam();
    HeadlessSway sway(std::to_string(c.width) + "x" + std::to_string(c.height));
    ASSERT_TRUE(sway.ok());
    Piped painter({PAINTER_PATH, std::to_string(c.width), std::to_string(c.height)},
                  client_env(sway));
    ASSERT_EQ(painter.line(), "ready\n");
    ASSERT_TRUE(output_shows_pattern(sway));

    const testsupport::ScratchDir dir;
    testsupport::ChildOptions options;
    options.arguments = {"--source", "wayland", "--frames", "1", "--no-touch", "--no-cursor"};
    options.environment = sway.client_environment();
    options.environment.push_back("LCDSIM_PNG=" + dir.path("panel.png"));
    const testsupport::ChildRun run = testsupport::run_child(MIRROR_SIM_PATH, options);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("lcdkit-mirror: source wayland (" + sway.socket() + ", HEADLESS-1), " +
                           std::to_string(c.width) + " x " + std::to_string(c.height) + "\n"),
              std::string::npos)
        << run.out;
    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(dir.path("panel.png"), &snapshot, &error))
        << error;
    // The panel's memory is 320 wide and 480 high; with the rotation of 90, touch_to_image turns a
    // panel pixel into a position in the 480 x 320 landscape image.
    PAINT axes{};
    axes.WidthMemory = 320;
    axes.HeightMemory = 480;
    axes.Rotate = 90;
    int wrong = 0;
    for (unsigned py = 0; py < 480; ++py) {
        for (unsigned px = 0; px < 320; ++px) {
            uint16_t lx, ly;
            ASSERT_TRUE(touch_to_image(&axes, uint16_t(px), uint16_t(py), &lx, &ly));
            unsigned r = 0, g = 0, b = 0;
            for (int dy = 0; dy < c.scale; ++dy) {
                for (int dx = 0; dx < c.scale; ++dx) {
                    // Panel pixel (lx, ly) covers the output square that starts at (lx * scale, ly
                    // * scale): at scale 2, (3, 5) covers columns 6 and 7 of rows 10 and 11.
                    const uint32_t v = mirrortest::pattern(lx * c.scale + dx, ly * c.scale + dy);
                    r += v >> 16, g += v >> 8 & 0xFF, b += v & 0xFF;
                }
            }
            // Adding n / 2 rounds to nearest: with 4 pixels a sum of 6 gives (6 + 2) / 4 = 2,
            // where plain division gives 1. At scale 1 it adds nothing.
            const unsigned n = unsigned(c.scale * c.scale);
            const uint16_t expected = rgb565((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
            // wrong grows only on a mismatch, because && skips the increment otherwise. It counts
            // them all, while only the first five are printed.
            if (snapshot.at(px, py) != expected && wrong++ < 5)
                ADD_FAILURE() << "panel (" << px << ", " << py << "): 0x" << std::hex
                              << snapshot.at(px, py) << ", expected 0x" << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Mirror, MirrorWayland,
                         testing::Values(OutputCase{"landscape_1_to_1", 480, 320, 1},
                                         OutputCase{"double_size_averaged", 960, 640, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// Follows one source through three states: the whole output first, then quiet, then the change the
// painter makes. The source stays open throughout, so what it reports later is relative to what it
// has already delivered.
TEST(MirrorWaylandSource, AnIdleOutputSendsNothingAndAChangeArrivesWithItsDamage)
{
    HeadlessSway sway("480x320");
    ASSERT_TRUE(sway.ok());
    const Reach reach(sway);
    mirror::Options options;
    options.cursor = false;
    std::string why;
    std::unique_ptr<mirror::Source> source = mirror::open_wayland_source(options, &why);
    ASSERT_TRUE(source) << why;
    EXPECT_EQ(source->width(), 480);
    EXPECT_EQ(source->height(), 320);
    mirror::Capture capture;
    // Grabs until the result is something other than unchanged; when the time runs out it returns
    // unchanged, which the callers take as failure.
    const auto next = [&] {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kBackgroundPatience;
        mirror::Grab grab = mirror::Grab::unchanged;
        while (grab == mirror::Grab::unchanged && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
            grab = source->grab(&capture);
        }
        return grab;
    };
    ASSERT_EQ(next(), mirror::Grab::frame);
    EXPECT_EQ(capture.damage, (std::vector<mirror::Rect>{{0, 0, 480, 320}}));
    // The desktop alone is idle: once the start's damage is read, the copy
    // waits in the compositor and grabs find nothing for good.
    const auto settle_by = std::chrono::steady_clock::now() + testsupport::kBackgroundPatience;
    // Twenty quiet grabs in a row are needed, about 200 ms; a frame in between sets the count back
    // to zero.
    int quiet = 0;
    while (quiet < 20 && std::chrono::steady_clock::now() < settle_by) {
        std::this_thread::sleep_for(10ms);
        quiet = source->grab(&capture) == mirror::Grab::unchanged ? quiet + 1 : 0;
    }
    EXPECT_EQ(quiet, 20);

    Piped painter({PAINTER_PATH, "480", "320"}, client_env(sway));
    ASSERT_EQ(painter.line(), "ready\n");
    painter.send("fill 50 60 10 8 ff0000\n");
    ASSERT_EQ(painter.line(), "ready\n");
    // Frames until the red one; sway 1.7 damages the whole output under a
    // fullscreen client, so the damage is checked to cover the change.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kBackgroundPatience;
    bool red = false;
    // next() comes last in the condition, so once the red pixel is found no further grab
    // overwrites the capture whose damage is checked below.
    while (!red && std::chrono::steady_clock::now() < deadline && next() == mirror::Grab::frame) {
        const uint8_t *p = capture.frame.pixels + 60 * capture.frame.stride + 50 * 4;
        red = p[2] == 0xFF && p[1] == 0 && p[0] == 0;
    }
    ASSERT_TRUE(red);
    bool covered = false;
    // The intersection equals the filled rectangle only if r contains all of it, so a single
    // damage rectangle must cover the change; two halves would not count.
    for (const mirror::Rect &r : capture.damage)
        covered = covered || mirror::intersect(r, {50, 60, 10, 8}) == mirror::Rect{50, 60, 10, 8};
    EXPECT_TRUE(covered);
}

}  // namespace
