// What the live window needs without a display: its geometry, its title,
// and the mouse fed into the touch model as a touch script's events are.
#include "window.h"

#include <algorithm>
#include <filesystem>

namespace lcdsim::detail {
namespace {

// Title bar and frame of a typical desktop, kept free of the panel.
constexpr int kWindowFrameHeight = 64;
constexpr int kWindowFrameWidth = 16;

// When the mouse's press began, under the module's lock.
struct Mouse {
    uint64_t pressed_ms = 0;
    bool down = false;
};
Mouse mouse;

uint16_t clamp_to(int value, int size)
{
    return static_cast<uint16_t>(std::clamp(value, 0, size - 1));
}

const char *power_state(const PanelState &panel)
{
    if (panel.in_reset)
        return "reset";
    if (panel.sleeping)
        return "sleep";
    return panel.display_on ? "display on" : "display off";
}

}  // namespace

int fit_scale(int screen_width, int screen_height)
{
    const int by_width = (screen_width - kWindowFrameWidth) / kPanelWidth;
    const int by_height = (screen_height - kWindowFrameHeight) / kPanelHeight;
    return std::clamp(std::min(by_width, by_height), 1, kMaxWindowScale);
}

std::optional<int> parse_window_scale(std::string_view text, std::string *error)
{
    uint64_t value = 0;
    if (parse_whole(text, kMaxWindowScale, &value) != Whole::ok || value < 1) {
        *error = "LCDSIM_WINDOW_SCALE: expected a whole factor from 1 to " +
                 std::to_string(kMaxWindowScale) + ", got \"" + printable(text) + "\"";
        return std::nullopt;
    }
    return static_cast<int>(value);
}

PanelPoint mouse_to_panel(int window_x, int window_y, int scale)
{
    // Floor division: a point left of or above the window is off the panel.
    auto cell = [scale](int v) { return v >= 0 ? v / scale : -1; };
    return {clamp_to(cell(window_x), kPanelWidth), clamp_to(cell(window_y), kPanelHeight)};
}

PanelPoint second_finger(PanelPoint first)
{
    const int right = first.x + kSecondFingerOffset;
    const int x = right < kPanelWidth ? right : first.x - kSecondFingerOffset;
    return {static_cast<uint16_t>(x), first.y};
}

TouchEvent mouse_fingers(uint64_t at_ms, bool left, bool right, PanelPoint at)
{
    if (!left)
        return {at_ms, 0, {}, {}};
    if (!right)
        return {at_ms, 1, {at.x, 0}, {at.y, 0}};
    const PanelPoint other = second_finger(at);
    return {at_ms, 2, {at.x, other.x}, {at.y, other.y}};
}

std::string window_title(const PanelState &panel, std::optional<PanelPoint> pointer,
                         unsigned memory_writes_per_second, std::optional<int> returned)
{
    std::string title = "lcdsim: ";
    if (returned)
        title += "the program returned with status " + std::to_string(*returned) +
                 "; close the window to end | ";
    title += std::string(power_state(panel)) + ", inversion " + (panel.inverted ? "on" : "off");
    if (pointer)
        title += " | " + std::to_string(pointer->x) + ", " + std::to_string(pointer->y);
    title += " | " + std::to_string(memory_writes_per_second) + " Memory Writes/s";
    return title;
}

void feed_mouse(bool left, bool right, PanelPoint at)
{
    ModuleAccess guard;
    // A lift no sooner than the press's second report, one report period
    // after the first: an instant click is still a touch that a program
    // polling at the report rate reads. A press from before a reset() of
    // the clock holds nothing.
    uint64_t at_ms = now();
    if (left && !mouse.down)
        mouse.pressed_ms = at_ms;
    else if (!left && mouse.down && mouse.pressed_ms <= at_ms)
        at_ms = std::max(at_ms, mouse.pressed_ms + 2 * uint64_t{touch_report_period_ms()});
    mouse.down = left;
    queue_touch_events({mouse_fingers(at_ms, left, right, at)});
    wake_delays();
}

std::string screenshot_path(const std::string &png_path)
{
    namespace fs = std::filesystem;
    const fs::path folder = png_path.empty() ? fs::path("build") : fs::path(png_path).parent_path();
    std::error_code ignored;
    for (int n = 1;; ++n) {
        const fs::path path = folder / ("lcdsim-" + std::to_string(n) + ".png");
        if (!fs::exists(path, ignored))
            return path.string();
    }
}

}  // namespace lcdsim::detail
