// The gesture demo's screen and loop round, apart from main() so that its
// test can run the same round against the emulated module and look at the
// panel after each gesture.
#ifndef LCDKIT_EXAMPLES_GESTURES_APP_H
#define LCDKIT_EXAMPLES_GESTURES_APP_H

#include <cstdint>

#include "touch_events.h"
#include "touch_gestures.h"

namespace gestures {

struct Rect {
    uint16_t x, y, width, height;
    bool operator==(const Rect &) const = default;
};

constexpr uint16_t kScreenWidth = 320;
constexpr uint16_t kScreenHeight = 480;

constexpr uint16_t kIconSize = 150;
constexpr Rect kIconRect = {(kScreenWidth - kIconSize) / 2, (kScreenHeight - kIconSize) / 2,
                            kIconSize, kIconSize};
// Room for the longest name, "double click", in Font24 (17 x 24).
constexpr uint16_t kNameWidth = 12 * 17;
constexpr Rect kNameRect = {(kScreenWidth - kNameWidth) / 2, kIconRect.y + kIconSize + 16,
                            kNameWidth, 24};
// The ring at a tapped point, and the square around it that it may touch.
constexpr uint16_t kRingRadius = 12;
constexpr uint16_t kRingReach = kRingRadius + 2;

constexpr uint16_t kBackground = 0xFFFF;  // the icons' own background
constexpr uint16_t kRingColour = 0xF800;

// The 150 x 150 icon of a gesture; null for a tap and no gesture.
const unsigned char *icon(touch_gesture_kind_t kind);

// The panel's part that the ring of a tap at (x, y) may draw on.
Rect ring_rect(uint16_t x, uint16_t y);

struct App {
    touch_events_t events;
    touch_gestures_t recogniser;
    touch_gesture_t shown;  // kind TOUCH_GESTURE_NONE before the first
};

// Draws the whole screen (title, hint, nothing shown yet) and sends it.
void start(App &app);

// One round of the loop: every touch event waiting, then every gesture
// found by now, each shown and printed as "gesture: <name>". Returns how
// many there were.
int round(App &app);

// The screen as last drawn, in the Paint buffer's form (for the test).
const uint16_t *screen();

}  // namespace gestures

#endif
