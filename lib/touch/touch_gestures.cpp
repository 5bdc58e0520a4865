/*
 * Recognises gestures with a small state machine driven by touch events and by the clock.
 * touch_gestures_feed first settles what the passing of time decides, then applies the event;
 * touch_gestures_next settles time too, then takes the oldest result from a queue. A tap is held
 * back until a second touch completes a double click or rules it out. All state is in the caller's
 * record.
 */
#include "touch_gestures.h"

#include <cstdint>
#include <cstdlib>

#include "touch_time.h"

namespace {

using lcdkit::touch::elapsed;

int distance(uint16_t a, uint16_t b) { return std::abs(int{a} - int{b}); }

bool within(uint16_t x, uint16_t y, uint16_t from_x, uint16_t from_y, int reach)
{
    return distance(x, from_x) <= reach && distance(y, from_y) <= reach;
}

void found(touch_gestures_t &g, touch_gesture_kind_t kind, uint16_t x, uint16_t y, uint32_t time_ms)
{
    // The queue is a ring: first is the oldest slot and a new gesture goes count slots after it,
    // modulo 4. With first 3 and count 2, slots 3 and 0 are taken and the next is 1.
    if (g.count == TOUCH_GESTURES_QUEUE) {
        g.first = static_cast<uint8_t>((g.first + 1) % TOUCH_GESTURES_QUEUE);
        --g.count;
    }
    g.found[(g.first + g.count) % TOUCH_GESTURES_QUEUE] = {kind, x, y, time_ms};
    ++g.count;
}

// The first tap is a lone one after all.
void lone_tap(touch_gestures_t &g, uint32_t time_ms)
{
    found(g, TOUCH_GESTURE_TAP, g.tap_x, g.tap_y, time_ms);
    g.tap_waiting = false;
    g.second = false;
}

// What the passing of time decides.
void advance(touch_gestures_t &g, uint32_t now_ms)
{
    // Once second is set the gap no longer matters: the finger now down decides. A gap of exactly
    // 400 ms still waits.
    if (g.tap_waiting && !g.second && elapsed(now_ms, g.tap_up_ms) > TOUCH_DOUBLE_CLICK_GAP_MS)
        lone_tap(g, now_ms);
    if (!g.held)
        return;
    const int32_t held_ms = elapsed(now_ms, g.down_ms);
    // Past 300 ms this touch cannot be a second tap, so the first is reported alone. The touch
    // goes on and can still become a long press at 800 ms.
    if (g.second && held_ms > TOUCH_TAP_MAX_MS)
        lone_tap(g, now_ms);
    if (g.still && !g.long_pressed && held_ms >= TOUCH_LONG_PRESS_MS) {
        g.long_pressed = true;
        found(g, TOUCH_GESTURE_LONG_PRESS, g.down_x, g.down_y, now_ms);
    }
}

void down(touch_gestures_t &g, const touch_event_t &e)
{
    g.held = true;
    g.still = true;
    g.long_pressed = false;
    g.down_x = e.x;
    g.down_y = e.y;
    g.down_ms = e.time_ms;
    if (g.tap_waiting) {
        if (within(e.x, e.y, g.tap_x, g.tap_y, TOUCH_DOUBLE_CLICK_PX))
            g.second = true;
        else
            lone_tap(g, e.time_ms);  // it cannot become a double click any more
    }
}

void move(touch_gestures_t &g, const touch_event_t &e)
{
    if (!within(e.x, e.y, g.down_x, g.down_y, TOUCH_STILL_PX)) {
        // Stays false until the next down, so a finger that wanders off and comes back gives
        // neither a tap nor a long press.
        g.still = false;
        if (g.second)
            lone_tap(g, e.time_ms);
    }
}

touch_gesture_kind_t swipe(const touch_gestures_t &g, const touch_event_t &e)
{
    const int dx = int{e.x} - g.down_x;
    const int dy = int{e.y} - g.down_y;
    if (elapsed(e.time_ms, g.down_ms) > TOUCH_SWIPE_MAX_MS)
        return TOUCH_GESTURE_NONE;
    // A move of (80, -40) is a swipe right, as 2 * 40 <= 80. At (80, -41) neither axis qualifies
    // and there is no gesture.
    if (std::abs(dx) >= TOUCH_SWIPE_MIN_PX && 2 * std::abs(dy) <= std::abs(dx))
        return dx > 0 ? TOUCH_GESTURE_SWIPE_RIGHT : TOUCH_GESTURE_SWIPE_LEFT;
    if (std::abs(dy) >= TOUCH_SWIPE_MIN_PX && 2 * std::abs(dx) <= std::abs(dy))
        return dy > 0 ? TOUCH_GESTURE_SWIPE_DOWN : TOUCH_GESTURE_SWIPE_UP;
    return TOUCH_GESTURE_NONE;
}

void up(touch_gestures_t &g, const touch_event_t &e)
{
    // The up's own point counts as a move, in case the finger left the still area with no move
    // event before it.
    move(g, e);
    g.held = false;
    // A touch gives one gesture at most: after its long press, sliding away is not a swipe.
    if (g.long_pressed)
        return;
    if (g.still && elapsed(e.time_ms, g.down_ms) <= TOUCH_TAP_MAX_MS) {
        if (g.second) {
            found(g, TOUCH_GESTURE_DOUBLE_CLICK, g.tap_x, g.tap_y, e.time_ms);
            g.tap_waiting = false;
            g.second = false;
        } else {
            g.tap_waiting = true;
            g.tap_x = g.down_x;
            g.tap_y = g.down_y;
            g.tap_up_ms = e.time_ms;
        }
        return;
    }
    const touch_gesture_kind_t kind = swipe(g, e);
    if (kind != TOUCH_GESTURE_NONE)
        found(g, kind, g.down_x, g.down_y, e.time_ms);
}

}  // namespace

void touch_gestures_init(touch_gestures_t *gestures) { *gestures = touch_gestures_t{}; }

void touch_gestures_feed(touch_gestures_t *gestures, const touch_event_t *event)
{
    touch_gestures_t &g = *gestures;
    // Time goes first, so that a down 450 ms after a tap finds that tap already reported and is
    // not paired with it.
    advance(g, event->time_ms);
    switch (event->type) {
    case TOUCH_DOWN:
        down(g, *event);  // one while held (never from touch_events) starts over
        break;
    case TOUCH_MOVE:
        if (g.held)
            move(g, *event);
        break;
    case TOUCH_UP:
        if (g.held)
            up(g, *event);
        break;
    }
}

bool touch_gestures_next(touch_gestures_t *gestures, uint32_t now_ms, touch_gesture_t *gesture)
{
    touch_gestures_t &g = *gestures;
    advance(g, now_ms);
    if (g.count == 0)
        return false;
    *gesture = g.found[g.first];
    g.first = static_cast<uint8_t>((g.first + 1) % TOUCH_GESTURES_QUEUE);
    --g.count;
    return true;
}

const char *touch_gesture_name(touch_gesture_kind_t kind)
{
    switch (kind) {
    case TOUCH_GESTURE_SWIPE_UP:
        return "swipe up";
    case TOUCH_GESTURE_SWIPE_DOWN:
        return "swipe down";
    case TOUCH_GESTURE_SWIPE_LEFT:
        return "swipe left";
    case TOUCH_GESTURE_SWIPE_RIGHT:
        return "swipe right";
    case TOUCH_GESTURE_LONG_PRESS:
        return "long press";
    case TOUCH_GESTURE_DOUBLE_CLICK:
        return "double click";
    case TOUCH_GESTURE_TAP:
        return "tap";
    case TOUCH_GESTURE_NONE:
        break;
    }
    return "";
}
