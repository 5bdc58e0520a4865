// The live window end to end, on a display server of its own (Xvfb): the
// touch demo with LCDSIM_WINDOW=1, clicked and dragged with xdotool, its
// window read back pixel by pixel, closed as a window manager closes it.
#include <gtest/gtest.h>

#if LCDKIT_WINDOW_BUILT

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "panel_snapshot.h"
#include "scratch_dir.h"
#include "touch_square.h"
#include "x_display.h"

extern char **environ;

namespace {

using namespace std::chrono_literals;
using testsupport::Background;
using testsupport::ScratchDir;
using testsupport::VirtualDisplay;

constexpr int kPanelWidth = 320, kPanelHeight = 480;
constexpr int kScale = 2;
constexpr uint16_t kDemoGreen = 0x0400, kDemoRed = 0xF800;
constexpr auto kPatience = 60s;  // for anything the test waits for, on a loaded machine too

struct Point {
    int x, y;
};

// Its output; a search that finds nothing is not a failure.
std::string xdotool(const VirtualDisplay &display, std::vector<std::string> arguments)
{
    testsupport::ChildOptions options;
    options.arguments = std::move(arguments);
    options.environment = {"DISPLAY=" + display.name()};
    const testsupport::ChildRun run = testsupport::run_child("xdotool", options);
    const bool searched = options.arguments.front() == "search" && run.status == 1;
    EXPECT_TRUE(run.status == 0 || searched)
        << "xdotool " << options.arguments.front() << ": status " << run.status << ", " << run.err;
    return run.out;
}

bool eventually(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The window's own pixels as RGB565 (the top bits of each channel).
struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
    uint16_t at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Screenshot screenshot(const VirtualDisplay &display, Window window)
{
    Screenshot shot;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display.x(), window, &attributes))
        return shot;
    XImage *image = XGetImage(display.x(), window, 0, 0, attributes.width, attributes.height,
                              AllPlanes, ZPixmap);
    if (!image)
        return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const unsigned r = (p & image->red_mask) >> 16, g = (p & image->green_mask) >> 8,
                           b = p & image->blue_mask;
            shot.pixels.push_back(static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3));
        }
    }
    XDestroyImage(image);
    return shot;
}

// What a window manager sends when its close button is pressed.
void close_window(const VirtualDisplay &display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.x(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(display.x(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.x(), window, False, NoEventMask, &event);
    XFlush(display.x());
}

// The demo's picture after touches at these points: its green, with its
// red square at each.
std::vector<uint16_t> demo_picture(const std::vector<Point> &touches)
{
    std::vector<uint16_t> picture(kPanelWidth * kPanelHeight, kDemoGreen);
    for (const Point &p : touches) {
        const TouchSquare s = touch_square(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y));
        for (int y = s.y_start; y <= std::min<int>(s.y_end, kPanelHeight - 1); ++y)
            for (int x = s.x_start; x <= std::min<int>(s.x_end, kPanelWidth - 1); ++x)
                picture[static_cast<size_t>(y * kPanelWidth + x)] = kDemoRed;
    }
    return picture;
}

class LiveWindow : public testing::Test {
protected:
    // The touch demo in a window at scale 2, once it shows its green.
    void start(const std::string &program = TOUCH_DEMO_PATH, const std::string &setting = "")
    {
        ASSERT_TRUE(display_.ok());
        std::vector<std::string> settings = {"DISPLAY=" + display_.name(), "LCDSIM_WINDOW=1",
                                             "LCDSIM_WINDOW_SCALE=" + std::to_string(kScale)};
        if (!png_.empty())
            settings.push_back("LCDSIM_PNG=" + png_);
        if (!setting.empty())
            settings.push_back(setting);
        demo_ =
            std::make_unique<Background>(std::vector<std::string>{program}, settings, dir_.path());
        std::string found;
        ASSERT_TRUE(eventually([&] {
            found = xdotool(display_, {"search", "--name", "^lcdsim"});
            return !found.empty() || !demo_->running();
        }));
        ASSERT_FALSE(found.empty()) << "the program ended without a window";
        window_ = std::stoul(found);
        // Mapped, so that it takes the pointer's keys and shows its pixels.
        ASSERT_TRUE(eventually([&] {
            XWindowAttributes attributes;
            return XGetWindowAttributes(display_.x(), window_, &attributes) &&
                   attributes.map_state == IsViewable;
        }));
    }

    bool shows(Point panel, uint16_t color)
    {
        const Screenshot shot = screenshot(display_, window_);
        const int x = panel.x * kScale, y = panel.y * kScale;
        return shot.width == kPanelWidth * kScale && shot.height == kPanelHeight * kScale &&
               shot.at(x, y) == color && shot.at(x + kScale - 1, y + kScale - 1) == color;
    }

    // Typed with the pointer over the window, which then has the focus: a
    // key sent to the window itself would find it gone after a Q.
    std::string title() { return xdotool(display_, {"getwindowname", std::to_string(window_)}); }

    void key(const char *name)
    {
        mouse("", {0, 0});
        xdotool(display_, {"key", name});
    }

    void mouse(const char *action, Point panel)
    {
        // The middle of the panel pixel in the window.
        xdotool(display_, {"mousemove", "--window", std::to_string(window_),
                           std::to_string(panel.x * kScale + kScale / 2),
                           std::to_string(panel.y * kScale + kScale / 2)});
        if (*action)
            xdotool(display_, {action, "1"});
    }

    // Each touch is held until its square is on the glass; a square's far
    // corner is where no earlier square of the test lies.
    void wait_for_square(Point p)
    {
        const Point corner{std::min(p.x + kTouchSquareReach, kPanelWidth - 1),
                           std::min(p.y + kTouchSquareReach, kPanelHeight - 1)};
        EXPECT_TRUE(eventually([&] { return shows(corner, kDemoRed); }))
            << "no square at " << p.x << ", " << p.y;
    }

    void expect_window_shows(const std::vector<uint16_t> &picture)
    {
        const Screenshot shot = screenshot(display_, window_);
        ASSERT_EQ(shot.width, kPanelWidth * kScale);
        ASSERT_EQ(shot.height, kPanelHeight * kScale);
        int wrong = 0;
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                const uint16_t expected =
                    picture[static_cast<size_t>(y / kScale * kPanelWidth + x / kScale)];
                if (shot.at(x, y) != expected && ++wrong <= 5)
                    ADD_FAILURE() << "window pixel " << x << ", " << y << " (panel " << x / kScale
                                  << ", " << y / kScale << ") is " << std::hex << shot.at(x, y)
                                  << ", expected " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    ScratchDir dir_;
    std::string png_ = dir_.path("panel.png");
    VirtualDisplay display_;
    std::unique_ptr<Background> demo_;
    Window window_ = 0;
};

TEST_F(LiveWindow, ClicksAndADragPaintRedSquaresExactlyThere)
{
    start();
    ASSERT_TRUE(eventually([&] { return shows({160, 240}, kDemoGreen); }));
    // Clicks, corners included (a wrong mirroring of raw x would put them
    // at 319 - x), then a drag right and down in small steps.
    const std::vector<Point> clicks = {{0, 0}, {300, 10}, {20, 400}, {315, 470}, {150, 100}};
    std::vector<Point> touched;
    for (const Point &p : clicks) {
        mouse("mousedown", p);
        wait_for_square(p);
        mouse("mouseup", p);
        touched.push_back(p);
    }
    std::vector<Point> drag;
    for (int x = 60; x <= 200; x += 7)
        drag.push_back({x, 200});
    for (int y = 203; y <= 320; y += 6)
        drag.push_back({200, y});
    mouse("mousedown", drag.front());
    for (const Point &p : drag) {
        mouse("", p);
        wait_for_square(p);
        touched.push_back(p);
    }
    mouse("mouseup", drag.back());

    expect_window_shows(demo_picture(touched));
    key("q");
    EXPECT_EQ(demo_->wait_for_exit(), 0);
    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png_, &snapshot, &error)) << error;
    EXPECT_EQ(snapshot.pixels, demo_picture(touched)) << "the PNG is the window's picture";
}

// A touchpad tap or xdotool click: pressed and released at once, shorter
// than the touch controller's report period, and still a touch.
TEST_F(LiveWindow, AnInstantClickPaintsItsSquare)
{
    start();
    ASSERT_TRUE(eventually([&] { return shows({160, 240}, kDemoGreen); }));
    // Held until seen: the demo reads touches only from its loop, a second
    // after the green.
    const Point held{160, 240};
    mouse("mousedown", held);
    wait_for_square(held);
    mouse("mouseup", held);
    const std::vector<Point> clicks = {{40, 40}, {250, 380}, {300, 20}};
    for (const Point &p : clicks) {
        mouse("click", p);
        wait_for_square(p);
    }
    std::vector<Point> touched = clicks;
    touched.push_back(held);
    expect_window_shows(demo_picture(touched));
    key("q");
    EXPECT_EQ(demo_->wait_for_exit(), 0);
}

// Another X client destroys the window (not the window manager's close
// request): the run ends as by a close, not by an X error.
TEST_F(LiveWindow, AWindowDestroyedByAnotherClientEndsLikeAClose)
{
    start();
    ASSERT_TRUE(eventually([&] { return shows({160, 240}, kDemoGreen); }));
    XDestroyWindow(display_.x(), window_);
    XFlush(display_.x());
    EXPECT_EQ(demo_->wait_for_exit(), 0);
    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png_, &snapshot, &error)) << error;
    EXPECT_EQ(snapshot.pixels, demo_picture({}));
}

TEST_F(LiveWindow, ClosingTheWindowEndsWithStatus0AndWritesThePng)
{
    start();
    ASSERT_TRUE(eventually([&] { return shows({160, 240}, kDemoGreen); }));
    close_window(display_, window_);
    EXPECT_EQ(demo_->wait_for_exit(), 0);
    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png_, &snapshot, &error)) << error;
    EXPECT_EQ(snapshot.pixels, demo_picture({}));
}

TEST_F(LiveWindow, EscapeEndsWithStatus0)
{
    start();
    key("Escape");
    EXPECT_EQ(demo_->wait_for_exit(), 0);
}

TEST_F(LiveWindow, RunMsStillEndsTheRunWithTheWindowOpen)
{
    start(TOUCH_DEMO_PATH, "LCDSIM_RUN_MS=2500");  // real time: after the two fills
    EXPECT_EQ(demo_->wait_for_exit(), 0);
    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png_, &snapshot, &error)) << error;
    EXPECT_EQ(snapshot.pixels, demo_picture({}));
}

TEST_F(LiveWindow, AProgramThatFailsEndsWithItsOwnStatusOnceTheWindowIsClosed)
{
    start(TOUCH_DEMO_PATH, "LCDSIM_FAIL=gpio");  // the demo's start-up fails: exit status 1
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(demo_->running()) << "the window stays open";
    close_window(display_, window_);
    EXPECT_EQ(demo_->wait_for_exit(), 1);
}

TEST_F(LiveWindow, CtrlCEndsTheProgramAsWithoutAWindow)
{
    start();
    kill(demo_->pid(), SIGINT);
    const Background::End end = demo_->wait_for_end();
    EXPECT_EQ(end.signal, SIGINT) << "SDL must not turn SIGINT into a quit (status " << end.status
                                  << ")";
}

TEST_F(LiveWindow, StaysOpenAfterTheProgramReturnsAndSSavesThePicture)
{
    start(SHOWCASE_PATH);
    // The showcase returns as soon as it has drawn; its picture stays up.
    ASSERT_TRUE(eventually([&] {
        return xdotool(display_, {"getwindowname", std::to_string(window_)}).find("display on") !=
               std::string::npos;
    }));
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(demo_->running());
    key("s");
    const std::string saved = dir_.path("lcdsim-1.png");
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(saved); }));
    testsupport::PanelSnapshot by_key;
    std::string error;
    ASSERT_TRUE(eventually([&] {
        return testsupport::read_panel_snapshot(saved, &by_key, &error);
    })) << error;
    // Every colour of the showcase as the glass shows it, each pixel a 2 x 2 block.
    expect_window_shows(by_key.pixels);
    close_window(display_, window_);
    EXPECT_EQ(demo_->wait_for_exit(), 0) << "the showcase's own status";
    testsupport::PanelSnapshot at_exit;
    ASSERT_TRUE(testsupport::read_panel_snapshot(png_, &at_exit, &error)) << error;
    EXPECT_EQ(by_key.pixels, at_exit.pixels);
}

// The program returned but its PNG cannot be written: the window stays
// until closed, its title says status 3, and 3 it is.
TEST_F(LiveWindow, AProgramWhosePngIsLostStaysOpenAndEndsWithStatus3)
{
    png_ = "/dev/full";  // accepted at start, every write fails
    start(SHOWCASE_PATH);
    ASSERT_TRUE(eventually([&] {
        return title().find("the program returned with status 3; close the window to end") !=
               std::string::npos;
    })) << title();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(demo_->running());
    close_window(display_, window_);
    EXPECT_EQ(demo_->wait_for_exit(), 3);
}

// Without LCDSIM_PNG, S saves into the current directory's build folder,
// never beside the sources.
TEST_F(LiveWindow, SWithoutAPngSavesIntoTheBuildFolder)
{
    png_.clear();
    start(SHOWCASE_PATH);
    ASSERT_TRUE(eventually([&] {
        return title().find("the program returned with status 0") != std::string::npos;
    })) << title();
    key("s");
    EXPECT_TRUE(
        eventually([&] { return std::filesystem::exists(dir_.path("build/lcdsim-1.png")); }));
    key("s");
    EXPECT_TRUE(
        eventually([&] { return std::filesystem::exists(dir_.path("build/lcdsim-2.png")); }));
    EXPECT_FALSE(std::filesystem::exists(dir_.path("lcdsim-1.png")));
    key("q");
    EXPECT_EQ(demo_->wait_for_exit(), 0);
}

}  // namespace

#else

TEST(LiveWindow, NeedsABuildWithSdl2)
{
    GTEST_SKIP() << "this build has no live window (SDL2 not found or LCDKIT_WITH_SDL2=OFF): "
                    "nothing to test";
}

#endif
