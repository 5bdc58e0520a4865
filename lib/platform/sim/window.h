/*
 * The live window of the emulated module (LCDSIM_WINDOW=1): it shows the
 * glass and turns the mouse into fingers on the touch controller. Shared
 * between the emulator's units and its tests; not for its users.
 *
 * window.cpp holds what needs no display (geometry, the title, feeding the
 * touch model); window_sdl.cpp the SDL2 window itself, window_none.cpp its
 * stand-in for a build without SDL2.
 */
#ifndef LCDKIT_SIM_WINDOW_H
#define LCDKIT_SIM_WINDOW_H

#include "sim_internal.h"

#include <optional>
#include <string>

namespace lcdsim::detail {

// ---- the pure pieces (window.cpp)
struct PanelPoint {
    uint16_t x, y;
    bool operator==(const PanelPoint &) const = default;
};

constexpr int kMaxWindowScale = 16;
// The second finger of the right button, this far right of the first (left
// of it where that would leave the panel).
constexpr int kSecondFingerOffset = 60;

// The largest integer scale at which the panel fits the usable screen
// area, leaving room for the window's frame; 1 at least.
int fit_scale(int screen_width, int screen_height);
// LCDSIM_WINDOW_SCALE: 1..kMaxWindowScale, or nothing with a message.
std::optional<int> parse_window_scale(std::string_view text, std::string *error);
// A point in the window (window pixels, possibly outside it while the
// button is held) to the panel pixel under it, clamped to the panel.
PanelPoint mouse_to_panel(int window_x, int window_y, int scale);
PanelPoint second_finger(PanelPoint first);
// The touch event of the fingers the mouse holds down: none, one, or two
// with the right button.
TouchEvent mouse_fingers(uint64_t at_ms, bool left, bool right, PanelPoint at);
// The title: the panel's state, the touch point under the mouse and the
// memory writes (frames) the panel received in the last second.
std::string window_title(const PanelState &panel, std::optional<PanelPoint> pointer,
                         unsigned frames_per_second);

// Queues the mouse's fingers at the current emulated time, through the same
// path as a touch script's events, and wakes a delay so that they are
// reported at once. Takes the module's lock: call it without.
void feed_mouse(bool left, bool right, PanelPoint at);

// ---- hooks of the models, lock held (window.cpp)
// The panel's picture may have changed (pixels, reset, sleep, display,
// inversion, MADCTL).
void window_panel_changed();
// A Memory Write began: one frame, as the title counts them.
void window_memory_write();
uint64_t window_panel_generation();
uint64_t window_memory_writes();

// ---- the window itself (window_sdl.cpp or window_none.cpp)
// Whether this build has the window at all.
bool window_available();
// Opens the window on a thread of its own that owns every SDL call; scale 0
// fits the screen. False with SDL's error when no window can be opened.
// Once it is open, a program that returns leaves it open until it is
// closed; closing it ends the run with status 0.
bool open_window(int scale, std::string *error);
// Closes the window, if one is open, and waits until it is gone. Without
// the module's lock.
void close_window();

}  // namespace lcdsim::detail

#endif
