/*
 * Touch events over get_touch_data: down, move and up of one finger, each
 * with its point (panel axes) and the time (millis()). The caller owns the
 * touch_events_t record; nothing here allocates or keeps other state.
 */
#ifndef LCDKIT_TOUCH_EVENTS_H
#define LCDKIT_TOUCH_EVENTS_H

#include <stdbool.h>
#include <stdint.h>

#include "ft6336u.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A finger down with no new report for this long has gone: the controller
 * stopped answering (25 report periods of 10 ms). */
enum { TOUCH_LOST_MS = 250 };

/* Most events one report gives: the up of the followed finger and the down
 * of the other one. */
enum { TOUCH_EVENTS_MAX = 2 };

#ifdef __cplusplus
enum touch_event_type_t : uint32_t {
#else
typedef enum {
#endif
    TOUCH_DOWN = 1,
    TOUCH_MOVE,
    TOUCH_UP,
#ifdef __cplusplus
};
#else
} touch_event_type_t;
#endif

typedef struct {
    touch_event_type_t type;
    uint16_t x; /* panel axes; an up is at the last point */
    uint16_t y;
    uint32_t time_ms; /* millis() when the report was read */
} touch_event_t;

/* Kept between calls; fill it with touch_events_init, read none of it. */
typedef struct {
    uint16_t fingers;         /* points in the last report; 0: no finger followed */
    touch_coords_t points[2]; /* the last report's points, the followed one first */
    uint32_t last_report_ms;  /* when the last report was read */
    bool pending;             /* touch_events_poll: a down waiting behind an up */
    touch_event_t next;
} touch_events_t;

void touch_events_init(touch_events_t *events);

/*
 * Polls get_touch_data once (unless an event is waiting) and gives the next
 * event; false when there is none. Call it until it returns false, then
 * again on the next round of the program's loop. A finger down with no new
 * report for TOUCH_LOST_MS (the controller stopped answering) gives an up.
 */
bool touch_events_poll(touch_events_t *events, touch_event_t *event);

/*
 * The same without the bus: report is what get_touch_data stored (a lift
 * is touch_num 0), or NULL when there was no new report; now_ms is the
 * time of the poll. Stores the events in order and returns how many. The
 * finger followed is the report's first point; when that point is nearer
 * to the other finger of the last report than to the followed one, the
 * first finger has lifted: its touch ends with an up and the other finger
 * starts a new one with a down.
 */
int touch_events_feed(touch_events_t *events, const touch_data_t *report, uint32_t now_ms,
                      touch_event_t out[TOUCH_EVENTS_MAX]);

#ifdef __cplusplus
}
#endif

#endif
