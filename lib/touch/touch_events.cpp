/*
 * Turns successive touch reports into down, move and up events of one followed finger.
 * touch_events_poll reads the controller and the clock and passes both to touch_events_feed, which
 * compares the report with the finger count and points in the caller's record. One report can give
 * two events but a poll returns one, so the second waits in the record for the next poll.
 */
#include "touch_events.h"

#include <cstdint>

#include "platform.h"
#include "touch_time.h"

namespace {

// get_touch_data leaves the record untouched when there was no new report
// (or the read failed); a real report has 0..2 points.
constexpr uint16_t kNoReport = UINT16_MAX;

int32_t distance_squared(touch_coords_t a, touch_coords_t b)
{
    const int32_t dx = int32_t{a.x} - b.x;
    const int32_t dy = int32_t{a.y} - b.y;
    return dx * dx + dy * dy;
}

touch_event_t make_event(touch_event_type_t type, touch_coords_t at, uint32_t now_ms)
{
    return {type, at.x, at.y, now_ms};
}

// Once the first of two fingers lifts, the one left comes first in the
// report. The decoded record has no touch ID, so tell by distance from the
// last report's two points.
bool other_finger(const touch_events_t &events, touch_coords_t first)
{
    // With last points (100, 100) and (200, 100), a first point of (190, 100) is 8100 from the
    // followed finger and 100 from the other, so the finger changed. A tie keeps the followed one.
    return events.fingers == 2 &&
           distance_squared(first, events.points[1]) < distance_squared(first, events.points[0]);
}

}  // namespace

void touch_events_init(touch_events_t *events) { *events = touch_events_t{}; }

int touch_events_feed(touch_events_t *events, const touch_data_t *report, uint32_t now_ms,
                      touch_event_t out[TOUCH_EVENTS_MAX])
{
    const bool touching = events->fingers != 0;
    const touch_coords_t last = events->points[0];
    if (report == nullptr) {
        if (!touching || lcdkit::touch::elapsed(now_ms, events->last_report_ms) < TOUCH_LOST_MS)
            return 0;
        events->fingers = 0;
        out[0] = make_event(TOUCH_UP, last, now_ms);
        return 1;
    }

    events->last_report_ms = now_ms;
    // A count above 2 is no real report and ends the touch just as a lift does.
    if (report->touch_num == 0 || report->touch_num > 2) {
        events->fingers = 0;
        if (!touching)
            return 0;
        out[0] = make_event(TOUCH_UP, last, now_ms);
        return 1;
    }

    const touch_coords_t first = report->coords[0];
    int count = 0;
    if (touching && other_finger(*events, first)) {
        out[count++] = make_event(TOUCH_UP, last, now_ms);
        out[count++] = make_event(TOUCH_DOWN, first, now_ms);
    } else if (!touching) {
        out[count++] = make_event(TOUCH_DOWN, first, now_ms);
    } else if (first.x != last.x || first.y != last.y) {
        out[count++] = make_event(TOUCH_MOVE, first, now_ms);
    }
    events->fingers = report->touch_num;
    events->points[0] = first;
    // With one finger this point means nothing, but other_finger reads it only after a report of
    // two.
    events->points[1] = report->coords[1];
    return count;
}

bool touch_events_poll(touch_events_t *events, touch_event_t *event)
{
    if (events->pending) {
        events->pending = false;
        *event = events->next;
        return true;
    }
    touch_data_t report{};
    // Left at 0, an untouched record would pass for a lift.
    report.touch_num = kNoReport;
    get_touch_data(&report);
    touch_event_t found[TOUCH_EVENTS_MAX];
    const int count = touch_events_feed(events, report.touch_num == kNoReport ? nullptr : &report,
                                        millis(), found);
    if (count == 0)
        return false;
    *event = found[0];
    if (count == 2) {
        events->pending = true;
        events->next = found[1];
    }
    return true;
}
