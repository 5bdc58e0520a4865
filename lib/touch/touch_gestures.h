/*
 * Gesture recogniser: swipes, long press, double click and tap, from touch
 * events (touch_events.h) and the time. Pure functions over a record the
 * caller owns. Points are in whatever axes the events are given in: map
 * them with touch_to_image first to get the drawing's axes.
 */
#ifndef LCDKIT_TOUCH_GESTURES_H
#define LCDKIT_TOUCH_GESTURES_H

#include <stdbool.h>
#include <stdint.h>

#include "touch_events.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The rules. Distances are per axis from the touch's down point, and every
 * bound is inclusive. */
enum {
    /* Swipe: reported at the up of a touch of at most TOUCH_SWIPE_MAX_MS
     * that ends at least TOUCH_SWIPE_MIN_PX away along one axis and at most
     * half of that along the other. */
    TOUCH_SWIPE_MAX_MS = 800,
    TOUCH_SWIPE_MIN_PX = 60,
    /* Long press: reported once, while still held, when the finger has
     * stayed within TOUCH_STILL_PX for TOUCH_LONG_PRESS_MS. */
    TOUCH_LONG_PRESS_MS = 800,
    TOUCH_STILL_PX = 15,
    /* Tap: a touch of at most TOUCH_TAP_MAX_MS that stayed within
     * TOUCH_STILL_PX. */
    TOUCH_TAP_MAX_MS = 300,
    /* Double click: a second tap whose down comes at most
     * TOUCH_DOUBLE_CLICK_GAP_MS after the first tap's up and within
     * TOUCH_DOUBLE_CLICK_PX of its down point; reported at the second up. A
     * tap with no such second down is reported once that time has passed. */
    TOUCH_DOUBLE_CLICK_GAP_MS = 400,
    TOUCH_DOUBLE_CLICK_PX = 30,
};

#ifdef __cplusplus
enum touch_gesture_kind_t : uint32_t {
#else
typedef enum {
#endif
    TOUCH_GESTURE_NONE = 0,
    TOUCH_GESTURE_SWIPE_UP,
    TOUCH_GESTURE_SWIPE_DOWN,
    TOUCH_GESTURE_SWIPE_LEFT,
    TOUCH_GESTURE_SWIPE_RIGHT,
    TOUCH_GESTURE_LONG_PRESS,
    TOUCH_GESTURE_DOUBLE_CLICK,
    TOUCH_GESTURE_TAP,
#ifdef __cplusplus
};
#else
} touch_gesture_kind_t;
#endif

typedef struct {
    touch_gesture_kind_t kind;
    uint16_t x; /* the down point of its touch (a double click: the first tap's) */
    uint16_t y;
    uint32_t time_ms; /* the time the recogniser was given when it found it */
} touch_gesture_t;

/* Gestures found and not yet taken; one more drops the oldest. */
enum { TOUCH_GESTURES_QUEUE = 4 };

/* Kept between calls; fill it with touch_gestures_init, read none of it. */
typedef struct {
    bool held;         /* a finger is down */
    bool still;        /* ... and has stayed within TOUCH_STILL_PX */
    bool long_pressed; /* ... and has given its long press */
    uint16_t down_x, down_y;
    uint32_t down_ms;
    bool tap_waiting; /* a tap that may be the first of a double click */
    bool second;      /* the finger down may be the second tap */
    uint16_t tap_x, tap_y;
    uint32_t tap_up_ms;
    uint8_t first, count; /* the queue of gestures found */
    touch_gesture_t found[TOUCH_GESTURES_QUEUE];
} touch_gestures_t;

void touch_gestures_init(touch_gestures_t *gestures);

/* One touch event, in the order they come. */
void touch_gestures_feed(touch_gestures_t *gestures, const touch_event_t *event);

/*
 * Tells the time (also when no event came: a long press and a lone tap are
 * found by time) and gives the next gesture found; false when there is
 * none. Call it until it returns false after each event and on every round
 * of the program's loop.
 */
bool touch_gestures_next(touch_gestures_t *gestures, uint32_t now_ms, touch_gesture_t *gesture);

/* "swipe up", "swipe down", "swipe left", "swipe right", "long press",
 * "double click", "tap"; "" for TOUCH_GESTURE_NONE and unknown values. */
const char *touch_gesture_name(touch_gesture_kind_t kind);

#ifdef __cplusplus
}
#endif

#endif
