// The x11 source and the tool on a display server of our own (Xvfb): the
// panel equal to the screen at 1:1 and to its area average when scaled, a
// small change sent as its own window, an idle screen costing nothing, and
// a clean end on SIGTERM.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DEV_Config.h"
#include "captured_output.h"
#include "child_process.h"
#include "lcdsim.h"
#include "mirror.h"
#include "options.h"
#include "panel_snapshot.h"
#include "pattern.h"
#include "scratch_dir.h"
#include "sources.h"
#include "st7796.h"
#include "touch_paint.h"
#include "x_display.h"

namespace {

using namespace std::chrono_literals;
using testsupport::VirtualDisplay;

using mirrortest::pattern;

// Draws the pattern over the whole root window and waits until the server
// has it.
void draw_pattern(Display *display)
{
    // The picture is built on the client side and sent in one request, instead of one request for
    // each pixel.
    const int screen = DefaultScreen(display);
    const int w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
    // A bytes_per_line of 0 lets Xlib work out the row length from the width and the 32-bit
    // padding. The data is allocated afterwards because its size depends on that result.
    XImage *image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, nullptr,
                                 unsigned(w), unsigned(h), 32, 0);
    // XDestroyImage frees this memory with the image, so it has to come from the C allocator.
    image->data = static_cast<char *>(std::calloc(std::size_t(image->bytes_per_line) * h, 1));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            XPutPixel(image, x, y, pattern(x, y));
    const Window root = RootWindow(display, screen);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XPutImage(display, root, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
    XFreeGC(display, gc);
    XDestroyImage(image);
    // XSync returns only after the server has processed the requests, so another client that reads
    // the screen next finds the drawing there.
    XSync(display, False);
}

// The colour is used directly as the pixel value, which fits the 24-bit screens these tests
// create. The closing XSync makes the change visible to other clients before the function returns.
void fill(Display *display, int x, int y, int w, int h, unsigned long rgb)
{
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XSetForeground(display, gc, rgb);
    XFillRectangle(display, root, gc, x, y, unsigned(w), unsigned(h));
    XFreeGC(display, gc);
    XSync(display, False);
}

// Full green (0, 0xFF, 0) becomes 63 << 5 = 0x07E0 and full blue 0x001F, the values the panel
// checks below use.
uint16_t rgb565(unsigned r, unsigned g, unsigned b)
{
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// What the panel must show at each of its pixels: the output pixels under
// it at the rotation (Paint's meaning), scale x scale of them averaged and
// rounded.
std::vector<uint16_t> expected_panel(int rotation, int scale)
{
    // Works backwards from the panel: each panel pixel is turned into its place in the rotated
    // image, and the pattern under it is averaged. The result is stored row by row, so pixel (px,
    // py) is at py * 320 + px.
    PAINT axes{};
    axes.WidthMemory = 320;
    axes.HeightMemory = 480;
    axes.Rotate = uint16_t(rotation);
    std::vector<uint16_t> out(320 * 480);
    for (int py = 0; py < 480; ++py) {
        for (int px = 0; px < 320; ++px) {
            uint16_t lx, ly;
            // An EXPECT is used because the ASSERT macros return without a value and so do not
            // compile in a function that returns one.
            EXPECT_TRUE(touch_to_image(&axes, uint16_t(px), uint16_t(py), &lx, &ly));
            unsigned r = 0, g = 0, b = 0;
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    const uint32_t c = pattern(lx * scale + dx, ly * scale + dy);
                    r += c >> 16, g += c >> 8 & 0xFF, b += c & 0xFF;
                }
            }
            // Half the divisor is added before dividing, so the mean is rounded: a sum of 7 over 4
            // pixels gives (7 + 2) / 4 = 2 instead of 1.
            const unsigned n = unsigned(scale * scale);
            out[std::size_t(py) * 320 + px] =
                rgb565((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
        }
    }
    return out;
}

// screen is the server's width, height and depth; scale is how many screen pixels fall on one
// panel pixel along each axis, so 960x640 goes with 2.
struct ScreenCase {
    const char *name;
    const char *screen;
    int rotation, scale;
};

void PrintTo(const ScreenCase &c, std::ostream *os) { *os << c.name; }

class MirrorX11Screen : public testing::TestWithParam<ScreenCase> {};

// Draws first and only then runs the tool for one frame, so the finished pattern is what that
// frame has to show. The tool is a separate process, and the PNG it leaves is the only view of its
// panel.
TEST_P(MirrorX11Screen, LeavesThePanelEqualToTheScreen)
{
    const ScreenCase &c = GetParam();
    VirtualDisplay display(c.screen);
    ASSERT_TRUE(display.ok());
    draw_pattern(display.x());
    const testsupport::ScratchDir dir;
    testsupport::ChildOptions options;
    options.arguments = {
        "--source", "x11",        "--display",   display.name(), "--frames",
        "1",        "--no-touch", "--no-cursor", "--rotation",   std::to_string(c.rotation)};
    options.environment = {"LCDSIM_PNG=" + dir.path("panel.png")};
    const testsupport::ChildRun run = testsupport::run_child(MIRROR_SIM_PATH, options);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("lcdkit-mirror: source x11 (" + display.name() + "), "),
              std::string::npos)
        << run.out;
    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(dir.path("panel.png"), &snapshot, &error))
        << error;
    const std::vector<uint16_t> expected = expected_panel(c.rotation, c.scale);
    int wrong = 0;
    for (unsigned y = 0; y < 480; ++y) {
        for (unsigned x = 0; x < 320; ++x) {
            // Each mismatch is counted, but only the first five are printed, so a wholly wrong
            // panel does not flood the log.
            if (snapshot.at(x, y) != expected[y * 320 + x] && wrong++ < 5)
                ADD_FAILURE() << "panel (" << x << ", " << y << "): 0x" << std::hex
                              << snapshot.at(x, y) << ", expected 0x" << expected[y * 320 + x];
        }
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Mirror, MirrorX11Screen,
                         testing::Values(ScreenCase{"landscape_1_to_1", "480x320x24", 90, 1},
                                         ScreenCase{"landscape_270", "480x320x24", 270, 1},
                                         ScreenCase{"double_size_averaged", "960x640x24", 90, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// The source's damage: the whole screen first, then only what was drawn,
// then nothing while the screen is idle.
TEST(MirrorX11, GrabsOnlyTheDamagedRectangleThenNothing)
{
    VirtualDisplay display("480x320x24");
    ASSERT_TRUE(display.ok());
    mirror::Options options;
    options.display = display.name();
    options.cursor = false;
    std::string why;
    std::unique_ptr<mirror::Source> source = mirror::open_x11_source(options, &why);
    ASSERT_TRUE(source) << why;
    mirror::Capture capture;
    ASSERT_EQ(source->grab(&capture), mirror::Grab::frame);
    EXPECT_EQ(capture.damage, (std::vector<mirror::Rect>{{0, 0, 480, 320}}));

    fill(display.x(), 50, 60, 10, 8, 0xFF0000);
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kBackgroundPatience;
    mirror::Grab grab = mirror::Grab::unchanged;
    // Damage reaches the source asynchronously, so an unchanged result right after the drawing is
    // no failure; it becomes one only when the patience runs out.
    while (grab == mirror::Grab::unchanged && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        grab = source->grab(&capture);
    }
    ASSERT_EQ(grab, mirror::Grab::frame);
    EXPECT_EQ(capture.damage, (std::vector<mirror::Rect>{{50, 60, 10, 8}}));
    // Row 60, column 50 is the top left pixel of the fill. Bytes lie as blue, green, red, so red
    // is at offset 2.
    const uint8_t *red = capture.frame.pixels + 60 * capture.frame.stride + 50 * 4;
    EXPECT_EQ(red[2], 0xFF);
    EXPECT_EQ(red[1], 0x00);
    // The change must be reported once: a source that failed to clear its damage would deliver the
    // same rectangle again here.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(source->grab(&capture), mirror::Grab::unchanged);
    }
}

// Draws a rectangle once the first frame is out, and stops after the next.
class DrawAfterFirst : public mirror::Source {
public:
    // Owns the wrapped source but only borrows the display, which must therefore outlive it.
    DrawAfterFirst(std::unique_ptr<mirror::Source> inner, Display *display)
        : inner_(std::move(inner)), display_(display)
    {
    }
    std::string name() const override { return inner_->name(); }
    int width() const override { return inner_->width(); }
    int height() const override { return inner_->height(); }
    // The drawing happens after the inner grab has returned, so it cannot be part of the first
    // frame and has to arrive as damage in a later one. drawn_ keeps it from being repeated.
    mirror::Grab grab(mirror::Capture *capture) override
    {
        const mirror::Grab grab = inner_->grab(capture);
        if (grab == mirror::Grab::frame && !drawn_) {
            drawn_ = true;
            fill(display_, 50, 60, 10, 8, 0x00FF00);
        } else if (grab == mirror::Grab::unchanged) {
            std::this_thread::sleep_for(5ms);  // real time for the server
        }
        return grab;
    }

private:
    std::unique_ptr<mirror::Source> inner_;
    Display *display_;
    bool drawn_ = false;
};

// Runs the mirror loop in this process against the simulated panel and reads the commands it sent.
// The trace is cleared after the panel's initialisation, so only the windows set by the loop are
// counted.
TEST(MirrorX11, ASmallChangeSendsOnlyItsRectangle)
{
    VirtualDisplay display("480x320x24");
    ASSERT_TRUE(display.ok());
    mirror::Options options;
    options.display = display.name();
    options.cursor = false;
    // The loop is given two frames: the full first one and the one with the rectangle that
    // DrawAfterFirst adds.
    options.frames = 2;
    std::string why;
    auto source =
        std::make_unique<DrawAfterFirst>(mirror::open_x11_source(options, &why), display.x());
    lcdsim::reset();
    testsupport::quietly([] {
        ASSERT_EQ(DEV_ModuleInit(), 0);
        st7796_init();
    });
    lcdsim::clear_trace();
    std::atomic<bool> stop{false};
    testsupport::quietly([&] {
        EXPECT_EQ(mirror::run_mirror(
                      std::move(source), [] { return nullptr; }, options, nullptr, stop),
                  0);
    });
    // The whole first frame, then one window: output (50, 60) 10 x 8 at
    // rotation 90 is panel columns 319 - 67 .. 319 - 60 (252 .. 259, bytes
    // 0 252 1 3), rows 50 .. 59.
    std::vector<std::string> windows;
    for (const lcdsim::Command &c : lcdsim::commands()) {
        // 0x2A and 0x2B set the column and row range of the window. Each takes four bytes, start
        // and end with the high byte first, so 259 = 1 * 256 + 3 is printed as "1 3".
        if (c.cmd == 0x2A || c.cmd == 0x2B) {
            std::ostringstream text;
            for (uint8_t b : c.params)
                text << int(b) << ' ';
            windows.push_back(text.str());
        }
    }
    const std::vector<std::string> last_two(windows.end() - 2, windows.end());
    EXPECT_EQ(last_two, (std::vector<std::string>{"0 252 1 3 ", "0 50 0 59 "}));
    // Two windows of two commands each: one for the full frame and one for the change. A change
    // split into pieces would give more.
    EXPECT_EQ(windows.size(), 4u);
    // Panel (255, 55) is output column 55 and row 319 - 255 = 64, inside the green rectangle of
    // columns 50 to 59 and rows 60 to 67.
    EXPECT_EQ(lcdsim::pixel(255, 55), 0x07E0);
}

// The server ends after the first frame: the loop says so, waits, and
// attaches to the next one (another display here, as after a restart).
class EndsAfterFirst : public mirror::Source {
public:
    EndsAfterFirst(std::unique_ptr<mirror::Source> inner, std::unique_ptr<VirtualDisplay> server)
        : inner_(std::move(inner)), server_(std::move(server))
    {
    }
    std::string name() const override { return inner_->name(); }
    int width() const override { return inner_->width(); }
    int height() const override { return inner_->height(); }
    // The server is ended just before the grab that follows the first frame, so the inner source
    // meets a dead connection in the middle of normal work. While frames_ stays at 1, further
    // resets find an empty pointer and do nothing.
    mirror::Grab grab(mirror::Capture *capture) override
    {
        if (frames_ == 1)
            server_.reset();
        const mirror::Grab grab = inner_->grab(capture);
        frames_ += grab == mirror::Grab::frame;
        return grab;
    }

private:
    std::unique_ptr<mirror::Source> inner_;
    std::unique_ptr<VirtualDisplay> server_;
    int frames_ = 0;
};

// Both servers run from the start, and the second is filled with blue, so the panel's final colour
// tells which of them the last frame came from.
TEST(MirrorX11, AServerThatEndsIsSaidAndTheNextOneAttached)
{
    auto first = std::make_unique<VirtualDisplay>("480x320x24");
    VirtualDisplay second("480x320x24");
    ASSERT_TRUE(first->ok() && second.ok());
    fill(second.x(), 0, 0, 480, 320, 0x0000FF);
    // The name is kept because first is moved into the source below, while the expected output
    // still needs it.
    const std::string first_name = first->name();
    mirror::Options options;
    options.display = first_name;
    options.cursor = false;
    options.frames = 2;
    std::string why;
    auto source =
        std::make_unique<EndsAfterFirst>(mirror::open_x11_source(options, &why), std::move(first));
    // Same options except for the display, so the function that reopens the source reaches the
    // second server instead of the ended one.
    mirror::Options again = options;
    again.display = second.name();
    lcdsim::reset();
    testsupport::quietly([] {
        ASSERT_EQ(DEV_ModuleInit(), 0);
        st7796_init();
    });
    std::atomic<bool> stop{false};
    const std::string out = testsupport::stdout_of([&] {
        EXPECT_EQ(mirror::run_mirror(
                      std::move(source),
                      [&] {
                          std::string ignored;
                          return mirror::open_x11_source(again, &ignored);
                      },
                      options, nullptr, stop),
                  0);
    });
    // The whole output is compared, so a repeated message while waiting would fail the test as
    // well.
    EXPECT_EQ(out, "lcdkit-mirror: source x11 (" + first_name +
                       ") went away; waiting for it\nlcdkit-mirror: source x11 (" + second.name() +
                       "), 480 x 320\n");
    // Full blue in 5-6-5 bits: the panel holds the second server's picture, not the first one's.
    EXPECT_EQ(lcdsim::pixel(10, 10), 0x001F);
}

// /proc/<pid>/stat's user and system time, in clock ticks.
long cpu_ticks(pid_t pid)
{
    // Fields are counted from behind the last ')', because the program name in field 2 stands in
    // parentheses and may itself hold spaces or parentheses. Skipping ") " makes field 3 the first
    // one read.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    // i is the field's number as /proc counts them: user time is 14 and system time 15. If the
    // text ends early, the remaining values stay 0.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

// Runs the tool as a process of its own, so its processor time can be read apart from the test's
// and real signals can be sent to it.
TEST(MirrorX11, AnIdleScreenCostsUnderOnePercentOfACoreAndSigtermEndsCleanly)
{
    VirtualDisplay display("480x320x24");
    ASSERT_TRUE(display.ok());
    draw_pattern(display.x());
    const testsupport::ScratchDir dir;
    testsupport::Background mirror_run(
        {MIRROR_SIM_PATH, "--source", "x11", "--display", display.name(), "--no-touch"},
        {"LCDSIM_REALTIME=1", "LCDSIM_PNG=" + dir.path("panel.png")});
    std::this_thread::sleep_for(1s);  // started, first frame out
    ASSERT_TRUE(mirror_run.running());
    // Only the difference over the five seconds counts, so the cost of starting up and drawing the
    // first frame stays out of the measurement.
    const long before = cpu_ticks(mirror_run.pid());
    std::this_thread::sleep_for(5s);
    const long spent = cpu_ticks(mirror_run.pid()) - before;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Instrumented, every call costs several times over: the bound is the
    // plain build's.
    std::printf("idle under a sanitizer: %ld ticks in 5 s\n", spent);
#else
    // One percent of 5 s is 0.05 s. At 100 ticks a second, 4 ticks (0.04 s) pass and 5 ticks do
    // not.
    EXPECT_LT(double(spent) / double(sysconf(_SC_CLK_TCK)), 0.05) << spent << " ticks in 5 s";
#endif
    // Status 0 shows that the tool handled the signal and exited by itself; its snapshot is read
    // only after it has ended.
    kill(mirror_run.pid(), SIGTERM);
    const auto end = mirror_run.wait_for_end();
    EXPECT_EQ(end.status, 0);
    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(dir.path("panel.png"), &snapshot, &error))
        << error;
    const uint32_t c = pattern(0, 0);
    // With no rotation on the command line the picture lies as at 90 degrees, where output row 0
    // is panel column 319 - 0, so output (0, 0) is found at panel (319, 0).
    EXPECT_EQ(snapshot.at(319, 0), rgb565(c >> 16, c >> 8 & 0xFF, c & 0xFF));
}

}  // namespace

namespace {

// The other ending signal, with no frame limit set: the exit status must be 0 and the PNG must
// still hold the picture. The screen is one plain colour, so a single pixel is enough to recognise
// it whatever the rotation.
TEST(MirrorX11, SigintEndsCleanlyWithTheLastFrameLeft)
{
    VirtualDisplay display("480x320x24");
    ASSERT_TRUE(display.ok());
    fill(display.x(), 0, 0, 480, 320, 0x00FF00);
    const testsupport::ScratchDir dir;
    testsupport::Background mirror_run(
        {MIRROR_SIM_PATH, "--source", "x11", "--display", display.name(), "--no-touch"},
        {"LCDSIM_REALTIME=1", "LCDSIM_PNG=" + dir.path("panel.png")});
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(mirror_run.running());
    kill(mirror_run.pid(), SIGINT);
    EXPECT_EQ(mirror_run.wait_for_end().status, 0);
    testsupport::PanelSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(testsupport::read_panel_snapshot(dir.path("panel.png"), &snapshot, &error))
        << error;
    EXPECT_EQ(snapshot.at(0, 0), 0x07E0);
}

// The cursor over a plain screen: where its image is opaque the capture
// shows the cursor's own pixel, where it is clear the screen's; nothing
// outside its rectangle changes, and --no-cursor leaves it out.
TEST(MirrorX11, TheCursorIsCompositedOverTheScreenOnlyWithinItsImage)
{
    // Compares a capture with the cursor to one without it, pixel by pixel, using the cursor image
    // the server itself reports. The screen is plain red, so a pixel altered by mistake stands
    // out.
    VirtualDisplay display("480x320x24");
    ASSERT_TRUE(display.ok());
    fill(display.x(), 0, 0, 480, 320, 0xFF0000);
    XFixesCursorImage *cursor = XFixesGetCursorImage(display.x());
    ASSERT_NE(cursor, nullptr);
    // XFixes gives the position of the hotspot, not of the image's corner: a pointer at x 240 with
    // xhot 8 has its left edge at 232.
    const mirror::Rect place{cursor->x - cursor->xhot, cursor->y - cursor->yhot, cursor->width,
                             cursor->height};
    // XFixes stores each 32-bit ARGB pixel in an unsigned long, which may be 64 bits wide, so the
    // elements are copied as such and narrowed later. The copy is made before XFree releases the
    // image.
    std::vector<unsigned long> image(cursor->pixels,
                                     cursor->pixels + std::size_t(cursor->width) * cursor->height);
    XFree(cursor);

    // Opens a new source for each call and copies the pixels out, so both captures can be compared
    // after their sources are gone.
    auto capture_with = [&](bool with_cursor) {
        mirror::Options options;
        options.display = display.name();
        options.cursor = with_cursor;
        std::string why;
        auto source = mirror::open_x11_source(options, &why);
        EXPECT_TRUE(source) << why;
        mirror::Capture capture;
        EXPECT_EQ(source->grab(&capture), mirror::Grab::frame);
        return std::vector<uint8_t>(capture.frame.pixels,
                                    capture.frame.pixels + capture.frame.stride * 320);
    };
    const std::vector<uint8_t> with = capture_with(true), without = capture_with(false);
    int opaque = 0, clear = 0;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 480; ++x) {
            // The index takes rows of exactly 480 pixels of 4 bytes: (10, 2) starts at byte (2 *
            // 480 + 10) * 4 = 3880.
            const uint8_t *w = &with[(std::size_t(y) * 480 + x) * 4];
            const uint8_t *wo = &without[(std::size_t(y) * 480 + x) * 4];
            ASSERT_EQ(wo[2], 0xFF);  // the screen alone
            ASSERT_EQ(wo[1] | wo[0], 0);
            const bool inside =
                x >= place.x && x < place.x + place.w && y >= place.y && y < place.y + place.h;
            // Outside the cursor the value is 0, just as for a clear cursor pixel, so both take
            // the branch that demands the plain screen.
            const auto argb =
                inside ? uint32_t(image[std::size_t(y - place.y) * place.w + (x - place.x)]) : 0;
            // Only fully opaque and fully clear pixels are compared; one with partial alpha, such
            // as a soft edge, matches neither branch.
            if ((argb >> 24) == 0xFF) {
                ++opaque;
                ASSERT_EQ(w[2], argb >> 16 & 0xFF) << x << "," << y;
                ASSERT_EQ(w[1], argb >> 8 & 0xFF) << x << "," << y;
                ASSERT_EQ(w[0], argb & 0xFF) << x << "," << y;
            } else if (argb == 0) {
                // Adds one only within the cursor's rectangle, so the pixels around it do not
                // count as clear cursor pixels.
                clear += inside;
                // Three bytes are compared, which leaves the unused fourth byte of each pixel out.
                ASSERT_EQ(std::memcmp(w, wo, 3), 0) << x << "," << y;
            }
        }
    }
    // Both kinds must have occurred, or the loop would have passed without testing one of its
    // branches.
    EXPECT_GT(opaque, 0);
    EXPECT_GT(clear, 0);
}

}  // namespace
