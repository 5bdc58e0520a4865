// The gesture demo: its loop round run here against the emulated module
// with the demo's own script, the panel checked after each gesture; and
// gestures_sim run as a child process, as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "emulated_module.h"
#include "captured_output.h"
#include "child_process.h"
#include "ft6336u.h"
#include "gestures_app.h"
#include "gestures_script.h"
#include "image.h"
#include "lcdsim.h"
#include "panel_snapshot.h"
#include "platform.h"
#include "scratch_dir.h"
#include "st7796.h"

namespace {

using gestures::Rect;

constexpr uint32_t kPollMs = 10;  // as the demo's loop
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kRed = 0xF800;

// The icon's pixel (i, j) as an RGB565 word (the data is low byte first).
uint16_t icon_pixel(const unsigned char *icon, unsigned i, unsigned j)
{
    const std::size_t at = 2 * (std::size_t{j} * gestures::kIconSize + i);
    return static_cast<uint16_t>(icon[at] | icon[at + 1] << 8);
}

// Which icon each gesture shows, written out here rather than asked of the
// demo; a tap has none.
const unsigned char *expected_icon(touch_gesture_kind_t kind)
{
    const std::pair<touch_gesture_kind_t, const unsigned char *> icons[] = {
        {TOUCH_GESTURE_SWIPE_UP, gImage_up},
        {TOUCH_GESTURE_SWIPE_DOWN, gImage_down},
        {TOUCH_GESTURE_SWIPE_LEFT, gImage_left},
        {TOUCH_GESTURE_SWIPE_RIGHT, gImage_right},
        {TOUCH_GESTURE_LONG_PRESS, gImage_long_press},
        {TOUCH_GESTURE_DOUBLE_CLICK, gImage_double_click},
    };
    for (const auto &[k, icon] : icons)
        if (k == kind)
            return icon;
    return nullptr;
}

// A Paint cell as the word the panel gets: its bytes go out in memory order.
uint16_t cell_word(const uint16_t &cell)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(&cell);
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Pixels of the rectangle that differ from what `expected` says, as text.
template <typename Expected>
std::string differences(const Rect &r, Expected expected, uint16_t (*seen)(int, int))
{
    std::string out;
    int count = 0;
    for (unsigned j = 0; j < r.height; ++j)
        for (unsigned i = 0; i < r.width; ++i) {
            const uint16_t want = expected(i, j), got = seen(r.x + i, r.y + j);
            if (want != got && count++ < 5)
                out += "(" + std::to_string(r.x + i) + ", " + std::to_string(r.y + j) + ") is " +
                       std::to_string(got) + ", not " + std::to_string(want) + "\n";
        }
    return out;
}

uint16_t panel_pixel(int x, int y) { return lcdsim::pixel(x, y); }

// The address windows sent from command `from` on, in order.
std::vector<Rect> windows_since(std::size_t from)
{
    const std::vector<lcdsim::Command> commands = lcdsim::commands();
    std::vector<Rect> windows;
    uint16_t xs = 0, xe = 0;
    for (std::size_t k = from; k < commands.size(); ++k) {
        const auto &p = commands[k].params;
        if (p.size() != 4)
            continue;
        const uint16_t start = static_cast<uint16_t>(p[0] << 8 | p[1]);
        const uint16_t end = static_cast<uint16_t>(p[2] << 8 | p[3]);
        if (commands[k].cmd == 0x2A) {
            xs = start;
            xe = end;
        } else if (commands[k].cmd == 0x2B) {
            windows.push_back({xs, start, static_cast<uint16_t>(xe - xs + 1),
                               static_cast<uint16_t>(end - start + 1)});
        }
    }
    return windows;
}

// Where the screen may change when the shown gesture changes: the icon if
// it changed, the name if it changed, the old and the new ring.
std::vector<Rect> changed_rects(const touch_gesture_t &before, const touch_gesture_t &now)
{
    std::vector<Rect> rects;
    if (expected_icon(before.kind) != expected_icon(now.kind))
        rects.push_back(gestures::kIconRect);
    if (before.kind != now.kind)
        rects.push_back(gestures::kNameRect);
    if (before.kind == TOUCH_GESTURE_TAP)
        rects.push_back(gestures::ring_rect(before.x, before.y));
    if (now.kind == TOUCH_GESTURE_TAP)
        rects.push_back(gestures::ring_rect(now.x, now.y));
    return rects;
}

uint32_t pixels_of(const std::vector<Rect> &rects)
{
    uint32_t n = 0;
    for (const Rect &r : rects)
        n += uint32_t{r.width} * r.height;
    return n;
}

// The demo sends what st7796_update finds: windows within the bounds of
// what may change, in all no more pixels than those rectangles hold.
testing::AssertionResult sends_only_changes(const std::vector<Rect> &windows,
                                            const std::vector<Rect> &changed)
{
    if (changed.empty())
        return windows.empty() ? testing::AssertionSuccess()
                               : testing::AssertionFailure() << "windows sent for no change";
    int x0 = gestures::kScreenWidth, y0 = gestures::kScreenHeight, x1 = 0, y1 = 0;
    for (const Rect &r : changed) {
        x0 = std::min<int>(x0, r.x);
        y0 = std::min<int>(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    for (const Rect &w : windows) {
        if (w.x < x0 || w.y < y0 || w.x + w.width > x1 || w.y + w.height > y1)
            return testing::AssertionFailure()
                   << "window at (" << w.x << ", " << w.y << ") " << w.width << " x " << w.height
                   << " reaches past what changed";
    }
    if (windows.empty() || pixels_of(windows) > pixels_of(changed))
        return testing::AssertionFailure()
               << pixels_of(windows) << " pixels sent in " << windows.size() << " windows, for "
               << pixels_of(changed);
    return testing::AssertionSuccess();
}

const touch_gesture_kind_t kEveryGesture[] = {
    TOUCH_GESTURE_SWIPE_UP,    TOUCH_GESTURE_SWIPE_DOWN, TOUCH_GESTURE_SWIPE_LEFT,
    TOUCH_GESTURE_SWIPE_RIGHT, TOUCH_GESTURE_LONG_PRESS, TOUCH_GESTURE_DOUBLE_CLICK,
    TOUCH_GESTURE_TAP,
};

std::string lines_of(const std::vector<touch_gesture_kind_t> &kinds)
{
    std::string out;
    for (touch_gesture_kind_t kind : kinds)
        out += std::string("gesture: ") + touch_gesture_name(kind) + "\n";
    return out;
}

// The demo's loop on a fresh module with a touch script until the time:
// after each gesture the whole panel is the screen the demo drew (nothing
// stale), the icon is the compiled-in one pixel for pixel, and only what
// changed was sent. Gives the app and what it printed.
struct Played {
    gestures::App app;
    std::vector<touch_gesture_kind_t> shown;
    std::string out;
};

void play(const std::string &script, uint64_t until_ms, Played &played)
{
    hwtest::start_module_quietly([] {
        st7796_init();
        ft6336u_init();
    });
    gestures::App &app = played.app;
    gestures::start(app);
    std::string error;
    ASSERT_TRUE(lcdsim::load_touch_script(script, &error)) << error;

    touch_gesture_t before = app.shown;
    std::size_t commands_before = lcdsim::commands().size();
    while (millis() < until_ms) {
        int found = 0;
        played.out += testsupport::stdout_of([&] { found = gestures::round(app); });
        if (found != 0) {
            EXPECT_EQ(found, 1) << "at " << millis();
            played.shown.push_back(app.shown.kind);
            const char *name = touch_gesture_name(app.shown.kind);

            const Rect panel = {0, 0, gestures::kScreenWidth, gestures::kScreenHeight};
            const uint16_t *screen = gestures::screen();
            EXPECT_EQ(differences(
                          panel,
                          [&](unsigned i, unsigned j) {
                              return cell_word(screen[j * gestures::kScreenWidth + i]);
                          },
                          panel_pixel),
                      "")
                << name;
            const unsigned char *icon = expected_icon(app.shown.kind);
            EXPECT_EQ(
                differences(
                    gestures::kIconRect,
                    [&](unsigned i, unsigned j) { return icon ? icon_pixel(icon, i, j) : kWhite; },
                    panel_pixel),
                "")
                << name;
            EXPECT_TRUE(sends_only_changes(windows_since(commands_before),
                                           changed_rects(before, app.shown)))
                << name;
            before = app.shown;
            commands_before = lcdsim::commands().size();
        }
        DEV_Delay_ms(kPollMs);
    }
    EXPECT_EQ(lcdsim::panel().faults, 0u);
}

TEST(GesturesDemoRound, TheDemoScriptShowsEachGestureOnce)
{
    Played played;
    play(gestures::kScript, gestures::kRunMs, played);
    EXPECT_EQ(played.shown, std::vector<touch_gesture_kind_t>(std::begin(kEveryGesture),
                                                              std::end(kEveryGesture)));
    EXPECT_EQ(played.out, lines_of(played.shown));
    // The tap's ring where the script tapped: its rightmost point is red.
    const touch_gesture_t &tap = played.app.shown;
    ASSERT_EQ(tap.kind, TOUCH_GESTURE_TAP);
    EXPECT_EQ(tap.x, 90);
    EXPECT_EQ(tap.y, 400);
    EXPECT_EQ(lcdsim::pixel(90 + gestures::kRingRadius, 400), kRed);
    EXPECT_EQ(lcdsim::pixel(90, 400), kWhite);
}

// From a tap to a tap only the rings change; a tap in a corner keeps its
// ring whole on the panel; after a tap its ring goes.
TEST(GesturesDemoRound, TapsMoveOnlyTheirRings)
{
    Played played;
    play("1000 2 3\n1050 up\n2000 317 478\n2050 up\n3000 160 300\n3050 160 200\n3100 up\n", 3500,
         played);
    EXPECT_EQ(played.shown, (std::vector<touch_gesture_kind_t>{TOUCH_GESTURE_TAP, TOUCH_GESTURE_TAP,
                                                               TOUCH_GESTURE_SWIPE_UP}));
    EXPECT_EQ(played.out, lines_of(played.shown));
    EXPECT_EQ(gestures::ring_rect(2, 3), (Rect{0, 0, 29, 29}));
    EXPECT_EQ(gestures::ring_rect(317, 478), (Rect{291, 451, 29, 29}));
}

// The controller reports a point just past the panel's left edge (raw x
// 322, so get_touch_data's 319 - x wraps to 65533) as the last of a
// leftward swipe: it counts at the left edge, not at the right one.
TEST(GesturesDemoRound, ASwipeEndingJustPastTheLeftEdgeIsASwipeLeft)
{
    hwtest::start_module_quietly([] {
        st7796_init();
        ft6336u_init();
    });
    gestures::App app;
    gestures::start(app);
    std::string error;
    ASSERT_TRUE(
        lcdsim::load_touch_script("1000 200 240\n1050 120 240\n1100 30 240\n1200 up\n", &error))
        << error;
    std::string out;
    const auto run_until = [&](uint64_t ms) {
        while (millis() < ms) {
            out += testsupport::stdout_of([&] { gestures::round(app); });
            DEV_Delay_ms(1);
        }
    };
    run_until(1195);  // past the last report before the lift, at 1190
    lcdsim::set_touch_registers(0x02, {1, 0x01, 0x42, 0x00, 0xF0});  // one point, raw (322, 240)
    lcdsim::pulse_touch_interrupt();
    lcdsim::wait_for_interrupts();
    run_until(1300);
    EXPECT_EQ(out, "gesture: swipe left\n");
}

// ---- gestures_sim as a program ----

std::string start_lines()
{
    char id[64];
    std::snprintf(id, sizeof id, "Debug : ft6336u id:%x\r\n", lcdsim::kTouchId);
    return std::string("Debug : set wiringPi lib success  !!! \r\nWIRINGPI I2C Device\r\n") + id;
}

testsupport::PanelSnapshot read_snapshot(const std::string &png)
{
    testsupport::PanelSnapshot snap;
    std::string error;
    EXPECT_TRUE(testsupport::read_panel_snapshot(png, &snap, &error)) << error;
    return snap;
}

// A trace that cannot be written is given up with one line: the gestures
// all run, and the run that lost its trace ends with status 3.
TEST(GesturesDemoProgram, UnwritableTraceStopsTracingButNotTheProgram)
{
    testsupport::ChildOptions options;
    options.environment = {"LCDSIM_TRACE=/dev/full"};
    const testsupport::ChildRun run = testsupport::run_child(GESTURES_DEMO_PATH, options);

    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(run.out,
              start_lines() + lines_of({std::begin(kEveryGesture), std::end(kEveryGesture)}));
    EXPECT_EQ(run.err, "lcdsim: LCDSIM_TRACE: cannot write /dev/full: No space left on device\n");
}

// Without a touch script of the user's, its own: every gesture once, in
// order, and the run ends by itself with the tap on the glass.
TEST(GesturesDemoProgram, ItsOwnScriptMakesEveryGestureOnceThenItEnds)
{
    const testsupport::ScratchDir dir;
    const std::string png = dir.path("gestures.png");
    testsupport::ChildOptions options;
    options.environment = {"LCDSIM_PNG=" + png};
    const testsupport::ChildRun run = testsupport::run_child(GESTURES_DEMO_PATH, options);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              start_lines() + lines_of({std::begin(kEveryGesture), std::end(kEveryGesture)}));
    const testsupport::PanelSnapshot snap = read_snapshot(png);
    ASSERT_EQ(snap.width, gestures::kScreenWidth);
    ASSERT_EQ(snap.height, gestures::kScreenHeight);
    static testsupport::PanelSnapshot shot;
    shot = snap;
    EXPECT_EQ(differences(
                  gestures::kIconRect, [](unsigned, unsigned) { return kWhite; },
                  [](int x, int y) { return shot.at(x, y); }),
              "");
    EXPECT_EQ(snap.at(90 + gestures::kRingRadius, 400), kRed);
}

// A user's script: the one gesture it makes, its line and its icon.
struct OneGesture {
    const char *name;
    const char *script;
    touch_gesture_kind_t kind;
};

void PrintTo(const OneGesture &g, std::ostream *out) { *out << g.name; }

class GesturesDemoScript : public testing::TestWithParam<OneGesture> {};

TEST_P(GesturesDemoScript, PrintsTheGestureAndShowsItsIcon)
{
    const testsupport::ScratchDir dir;
    const std::string png = dir.path("gestures.png");
    testsupport::ChildOptions options;
    options.environment = {"LCDSIM_TOUCHES=" + dir.file("touches", GetParam().script),
                           "LCDSIM_PNG=" + png, "LCDSIM_RUN_MS=3000"};
    const testsupport::ChildRun run = testsupport::run_child(GESTURES_DEMO_PATH, options);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, start_lines() + lines_of({GetParam().kind}));
    static testsupport::PanelSnapshot shot;
    shot = read_snapshot(png);
    ASSERT_EQ(shot.width, gestures::kScreenWidth);
    const unsigned char *icon = expected_icon(GetParam().kind);
    EXPECT_EQ(differences(
                  gestures::kIconRect,
                  [&](unsigned i, unsigned j) { return icon_pixel(icon, i, j); },
                  [](int x, int y) { return shot.at(x, y); }),
              "");
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, GesturesDemoScript,
    testing::Values(
        OneGesture{"swipe_up", "1000 50 400\n1100 50 300\n1200 up\n", TOUCH_GESTURE_SWIPE_UP},
        OneGesture{"swipe_down", "1000 50 100\n1100 50 200\n1200 up\n", TOUCH_GESTURE_SWIPE_DOWN},
        OneGesture{"swipe_left", "1000 300 50\n1100 200 50\n1200 up\n", TOUCH_GESTURE_SWIPE_LEFT},
        OneGesture{"swipe_right", "1000 10 50\n1100 110 50\n1200 up\n", TOUCH_GESTURE_SWIPE_RIGHT},
        OneGesture{"long_press", "1000 300 470\n2000 up\n", TOUCH_GESTURE_LONG_PRESS},
        OneGesture{"double_click", "1000 5 5\n1050 up\n1300 20 20\n1400 up\n",
                   TOUCH_GESTURE_DOUBLE_CLICK}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
