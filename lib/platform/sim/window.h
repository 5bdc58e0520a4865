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
// Memory Writes the panel received in the last second; once the program has
// returned, its status and how to close.
std::string window_title(const PanelState &panel, std::optional<PanelPoint> pointer,
                         unsigned memory_writes_per_second, std::optional<int> returned);

// Queues the mouse's fingers at the current emulated time, through the same
// path as a touch script's events, and wakes a delay so that they are
// reported at once. A press is held until the touch model's second report
// of it, so that a click shorter than that is still read. Takes the
// module's lock: call it without.
void feed_mouse(bool left, bool right, PanelPoint at);

// Where S saves its pictures: beside LCDSIM_PNG when it is set, else in the
// current directory's build folder; the first lcdsim-<n>.png not there yet.
std::string screenshot_path(const std::string &png_path);

// ---- the window itself (window_sdl.cpp or window_none.cpp)
// Whether this build has the window at all.
bool window_available();
// Opens the window on a thread of its own that owns every SDL call; scale 0
// fits the screen; S saves beside png_path. False with SDL's error when no
// window can be opened.
// Closing it tells the run's end (window_closed_by_person).
bool open_window(int scale, const std::string &png_path, std::string *error);
// X11 (window_x11.cpp): from the call on, an X error on the window means
// another client destroyed it.
void watch_x11_errors();
bool x11_window_destroyed();
// Closes the window, if one is open, and waits until it is gone. Without
// the module's lock.
void close_window();

}  // namespace lcdsim::detail

#endif
