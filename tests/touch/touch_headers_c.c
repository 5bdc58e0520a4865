/* The touch headers compiled as C: a loop round of a C program. */
#include <stddef.h>

#include "touch_events.h"
#include "touch_gestures.h"
#include "touch_paint.h"

const char *c_touch_round(touch_events_t *events, touch_gestures_t *gestures, uint32_t now_ms)
{
    touch_event_t event;
    while (touch_events_poll(events, &event)) {
        uint16_t x = 0, y = 0;
        if (touch_to_image(&Paint, event.x, event.y, &x, &y)) {
            event.x = x;
            event.y = y;
        }
        touch_gestures_feed(gestures, &event);
    }
    touch_gesture_t gesture;
    return touch_gestures_next(gestures, now_ms, &gesture) ? touch_gesture_name(gesture.kind)
                                                           : NULL;
}
