// What the live window needs without a display: its geometry, its title,
// and the mouse fed into the touch model as a touch script's events are.
#include "window.h"

#include <algorithm>
#include <atomic>

namespace lcdsim::detail {
namespace {

// Title bar and frame of a typical desktop, kept free of the panel.
constexpr int kWindowFrameHeight = 64;
constexpr int kWindowFrameWidth = 16;

// Read by the window's thread without the module's lock.
std::atomic<uint64_t> panel_generation{0};
std::atomic<uint64_t> memory_writes{0};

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
                         unsigned frames_per_second)
{
    std::string title = std::string("lcdsim: ") + power_state(panel) + ", inversion " +
                        (panel.inverted ? "on" : "off");
    if (pointer)
        title += " | " + std::to_string(pointer->x) + ", " + std::to_string(pointer->y);
    title += " | " + std::to_string(frames_per_second) + " fps";
    return title;
}

void feed_mouse(bool left, bool right, PanelPoint at)
{
    ModuleAccess guard;
    queue_touch_events({mouse_fingers(now(), left, right, at)});
    wake_delays();
}

void window_panel_changed() { panel_generation.fetch_add(1, std::memory_order_release); }
void window_memory_write() { memory_writes.fetch_add(1, std::memory_order_relaxed); }
uint64_t window_panel_generation() { return panel_generation.load(std::memory_order_acquire); }
uint64_t window_memory_writes() { return memory_writes.load(std::memory_order_relaxed); }

}  // namespace lcdsim::detail
