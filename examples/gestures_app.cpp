/*
 * Turns touches into pictures: waiting touch events are mapped to the screen's axes and fed to a
 * recogniser, and each gesture it yields is drawn as a whole new screen, of which the changed part
 * is sent. The two cell buffers and the saved Paint record belong to this file, not to an App, so
 * two Apps would draw over each other. start must run before round, since it sets up the
 * recogniser, the record and the first full frame.
 */
#include "gestures_app.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "GUI_Paint.h"
#include "fonts.h"
#include "image.h"
#include "platform.h"
#include "st7796.h"
#include "touch_paint.h"

namespace gestures {
namespace {

constexpr uint16_t kTransparent = 0xFFFF;  // as a text paper
constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kNavy = 0x10AC;
constexpr uint16_t kGrey = 0x8410;
constexpr uint16_t kDepthColour = 16;

constexpr uint16_t kTitleBarHeight = 40;
constexpr char kTitle[] = "Gestures";
constexpr char kHint[] = "Swipe, hold, tap or double-tap";

std::array<uint16_t, kScreenWidth * kScreenHeight> screen_cells;
std::array<uint16_t, kScreenWidth * kScreenHeight> shown_cells;  // what the panel shows
PAINT screen_image;  // the record of the screen's Paint image

uint16_t centred(const char *text, const sFONT &font, uint16_t left, uint16_t width)
{
    const auto text_width = static_cast<uint16_t>(std::strlen(text) * font.Width);
    // Text wider than the space starts at its left edge instead of wrapping below zero. "Gestures"
    // in Font24 is 8 * 17 = 136 wide, so on the 320 screen it starts at 92.
    return static_cast<uint16_t>(left + (width - std::min(text_width, width)) / 2);
}

// The ring stays whole on the screen: near an edge it moves inwards.
uint16_t ring_centre(uint16_t at, uint16_t extent)
{
    // With a reach of 14 the centre stays within 14..305 across and 14..465 down; a tap at x = 3
    // gets its ring at 14.
    return std::clamp<uint16_t>(at, kRingReach, static_cast<uint16_t>(extent - 1 - kRingReach));
}

void draw(const touch_gesture_t &shown)
{
    Paint_Clear(kBackground);
    Paint_DrawRectangle(0, 0, kScreenWidth, kTitleBarHeight, kNavy, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    Paint_DrawString_EN(centred(kTitle, Font24, 0, kScreenWidth), 8, kTitle, &Font24, kTransparent,
                        kWhite);
    Paint_DrawString_EN(centred(kHint, Font12, 0, kScreenWidth), kTitleBarHeight + 12, kHint,
                        &Font12, kTransparent, kGrey);
    // A tap and the empty start screen have no icon, so this area stays background.
    if (const unsigned char *image = icon(shown.kind))
        Paint_DrawImage(image, kIconRect.x, kIconRect.y, kIconSize, kIconSize);
    const char *name = touch_gesture_name(shown.kind);
    Paint_DrawString_EN(centred(name, Font24, kNameRect.x, kNameRect.width), kNameRect.y, name,
                        &Font24, kTransparent, kBlack);
    if (shown.kind == TOUCH_GESTURE_TAP)
        Paint_DrawCircle(ring_centre(shown.x, kScreenWidth), ring_centre(shown.y, kScreenHeight),
                         kRingRadius, kRingColour, DOT_PIXEL_2X2, DRAW_FILL_EMPTY);
}

// Draws the new gesture and sends only what differs from what is shown.
void show(App &app, const touch_gesture_t &gesture)
{
    app.shown = gesture;
    draw(gesture);
    // Relies on shown_cells matching the panel, which the full send in start first brings about.
    st7796_update(screen_cells.data(), shown_cells.data());
}

// A touch in the screen's axes; one just off the panel counts at its edge.
touch_event_t on_screen(touch_event_t e)
{
    touch_to_image_clamped(&screen_image, e.x, e.y, &e.x, &e.y);
    return e;
}

}  // namespace

const unsigned char *icon(touch_gesture_kind_t kind)
{
    switch (kind) {
    case TOUCH_GESTURE_SWIPE_UP:
        return gImage_up;
    case TOUCH_GESTURE_SWIPE_DOWN:
        return gImage_down;
    case TOUCH_GESTURE_SWIPE_LEFT:
        return gImage_left;
    case TOUCH_GESTURE_SWIPE_RIGHT:
        return gImage_right;
    case TOUCH_GESTURE_LONG_PRESS:
        return gImage_long_press;
    case TOUCH_GESTURE_DOUBLE_CLICK:
        return gImage_double_click;
    case TOUCH_GESTURE_TAP:
    case TOUCH_GESTURE_NONE:
        break;
    }
    return nullptr;
}

Rect ring_rect(uint16_t x, uint16_t y)
{
    // A tap at (90, 400) gives the corner (76, 386) and a side of 29: the centre cell and 14 on
    // either side.
    return {static_cast<uint16_t>(ring_centre(x, kScreenWidth) - kRingReach),
            static_cast<uint16_t>(ring_centre(y, kScreenHeight) - kRingReach), 2 * kRingReach + 1,
            2 * kRingReach + 1};
}

void start(App &app)
{
    touch_events_init(&app.events);
    touch_gestures_init(&app.recogniser);
    app.shown = touch_gesture_t{};
    Paint_NewImage(screen_cells.data(), kScreenWidth, kScreenHeight, 0, kBackground, kDepthColour);
    // Paint is the library's current image, so this copy is taken after Paint_NewImage has filled
    // it in; on_screen maps touches with it.
    screen_image = Paint;
    draw(app.shown);
    st7796_update_full(screen_cells.data(), shown_cells.data());
}

int round(App &app)
{
    touch_event_t event;
    // Empties the queue first, so that the recogniser has seen every waiting touch before it is
    // asked for gestures.
    while (touch_events_poll(&app.events, &event)) {
        const touch_event_t at = on_screen(event);
        touch_gestures_feed(&app.recogniser, &at);
    }
    int shown = 0;
    touch_gesture_t gesture;
    // The time is passed in because some gestures are settled by waiting: a tap is found only some
    // time after its release, when no event comes. So round must keep being called while nothing
    // is touched. If one round yields several gestures, the last stays on the screen.
    while (touch_gestures_next(&app.recogniser, millis(), &gesture)) {
        show(app, gesture);
        std::printf("gesture: %s\n", touch_gesture_name(gesture.kind));
        ++shown;
    }
    return shown;
}

const uint16_t *screen() { return screen_cells.data(); }

}  // namespace gestures
