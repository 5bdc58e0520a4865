// The FT6336U touch controller: a register file behind I2C address 0x38
// with a pointer that advances per byte read, reset and boot on TP_RST, and
// touch reports with a falling edge on TP_INT, driven by queued touches.
#include "sim_internal.h"

#include <algorithm>
#include <deque>

namespace lcdsim::detail {
namespace {

namespace reg {
constexpr uint8_t kTouchCount = 0x02;
constexpr uint8_t kFirstPoint = 0x03;  // six bytes per point
constexpr uint8_t kMode = 0xA4;
constexpr uint8_t kFocaltechId = 0xA8;
}  // namespace reg

constexpr uint8_t kPointBytes = 6;
constexpr int kMaxPoints = 2;
// Event flag in bits 7..6 of XH.
constexpr uint8_t kEventPressDown = 0;
constexpr uint8_t kEventLiftUp = 1;
constexpr uint8_t kEventContact = 2;
constexpr uint8_t kEventShift = 6;
constexpr uint8_t kTouchIdShift = 4;
constexpr uint16_t kCoordinateMask = 0x0FFF;
// What the chip reports for a light fingertip.
constexpr uint8_t kWeight = 0x18;
constexpr uint8_t kArea = 0x30;
constexpr uint8_t kTriggerMode = 0x01;  // one INT pulse per report

struct Touch {
    uint8_t registers[256] = {};
    // Eight bits wide to match the 256 registers: it wraps from 0xFF to 0x00 and so cannot index
    // past the array.
    uint8_t pointer = 0;
    bool in_reset = false;
    // Absolute emulated time; 0 after power-on means there is no boot wait.
    uint64_t answers_from_ms = 0;
    uint32_t period_ms = kDefaultReportPeriodMs;
    std::deque<TouchEvent> queued;  // by time; equal times keep their order
    // The fingers on the glass.
    int fingers = 0;
    uint16_t x[kMaxPoints] = {}, y[kMaxPoints] = {};
    bool press_reported = false;
    uint64_t next_report_ms = 0;
};

Touch &touch_state()
{
    static auto *t = new Touch;  // never destroyed: the interrupt thread may outlive main
    return *t;
}

bool answering(const Touch &t) { return !t.in_reset && now() >= t.answers_from_ms; }

void write_point(Touch &t, int k, uint8_t event)
{
    // Mirrored and cut to 12 bits: x 10 becomes 309 (0x135), while x 320 gives -1 and is stored as
    // 0xFFF.
    const uint16_t raw_x = static_cast<uint16_t>(kPanelWidth - 1 - t.x[k]) & kCoordinateMask;
    const uint16_t raw_y = t.y[k] & kCoordinateMask;
    uint8_t *p = &t.registers[reg::kFirstPoint + k * kPointBytes];
    // The event shares this byte with the top four bits of raw_x: contact at 0x135 gives 0x81,
    // then 0x35 in the next byte.
    p[0] = static_cast<uint8_t>(event << kEventShift | raw_x >> 8);
    p[1] = static_cast<uint8_t>(raw_x);
    p[2] = static_cast<uint8_t>(k << kTouchIdShift | raw_y >> 8);
    p[3] = static_cast<uint8_t>(raw_y);
    p[4] = kWeight;
    p[5] = kArea;
}

void clear_point(Touch &t, int k)
{
    std::fill_n(&t.registers[reg::kFirstPoint + k * kPointBytes], kPointBytes, 0xFF);
}

// The count is separate from t.fingers so that a lift can report 0 points while the records still
// hold the last positions, flagged as lifted.
void report(Lock &lock, Touch &t, uint8_t event, int count)
{
    t.registers[reg::kTouchCount] = static_cast<uint8_t>(count);
    for (int k = 0; k < kMaxPoints; ++k) {
        if (k < t.fingers)
            write_point(t, k, event);
        else
            clear_point(t, k);
    }
    // The registers must be complete before the edge, because the callback may read them while
    // this call waits with the lock released.
    touch_interrupt_edge(lock, true);
}

void apply(Lock &lock, Touch &t, const TouchEvent &event)
{
    if (event.fingers == 0) {
        // Reported before t.fingers is zeroed, as report() uses it to choose which records to
        // fill. A lift during reset or boot ends the touch without a report.
        if (t.fingers > 0 && answering(t))
            report(lock, t, kEventLiftUp, 0);
        t.fingers = 0;
        return;
    }
    // Only going from no finger to some starts a press. A move or a second finger keeps the report
    // rhythm, and its next report says contact once the press has been reported.
    const bool new_press = t.fingers == 0;
    t.fingers = std::min(event.fingers, kMaxPoints);
    std::copy_n(event.x, kMaxPoints, t.x);
    std::copy_n(event.y, kMaxPoints, t.y);
    if (new_press) {
        t.press_reported = false;
        t.next_report_ms = now();
    }
}

}  // namespace

void touch_power_on()
{
    Touch &t = touch_state();
    // This also drops queued touches and fingers on the glass, and restores the default report
    // period.
    t = Touch{};
    for (int k = 0; k < kMaxPoints; ++k)
        clear_point(t, k);
    t.registers[reg::kMode] = kTriggerMode;
    t.registers[reg::kFocaltechId] = kTouchId;
}

void touch_reset_line(bool level)
{
    Touch &t = touch_state();
    // Holding the line low keeps the registers, fingers and queue. Only a rise after a low starts
    // the boot wait, so writing high twice does not extend it: a rise at 1000 ms gives answers
    // from 1150 ms.
    if (!level) {
        t.in_reset = true;
    } else if (t.in_reset) {
        t.in_reset = false;
        t.pointer = 0;
        t.answers_from_ms = now() + kTouchBootMs;
    }
}

int touch_read()
{
    Touch &t = touch_state();
    if (!answering(t))
        return -1;
    // Covers the count and both point records, 0x02 to 0x0E; reading the mode or ID register does
    // not count as reading a touch.
    if (t.pointer >= reg::kTouchCount && t.pointer < reg::kFirstPoint + kMaxPoints * kPointBytes)
        note_touch_report_read();
    return t.registers[t.pointer++];
}

bool touch_write(const uint8_t *data, size_t len)
{
    Touch &t = touch_state();
    if (!answering(t))
        return false;
    // The first byte only moves the pointer, so a one-byte write selects where the next
    // touch_read() starts.
    t.pointer = data[0];
    for (size_t i = 1; i < len; ++i)
        t.registers[t.pointer++] = data[i];
    return true;
}

void queue_touch_events(const std::vector<TouchEvent> &events)
{
    auto &queued = touch_state().queued;
    for (const TouchEvent &event : events) {
        auto later =
            std::upper_bound(queued.begin(), queued.end(), event.at_ms,
                             [](uint64_t at, const TouchEvent &e) { return at < e.at_ms; });
        queued.insert(later, event);
    }
}

void drop_touch_events() { touch_state().queued.clear(); }

uint32_t touch_report_period_ms() { return touch_state().period_ms; }

std::optional<uint64_t> touch_next_event_ms()
{
    const Touch &t = touch_state();
    std::optional<uint64_t> next;
    if (!t.queued.empty())
        next = t.queued.front().at_ms;
    if (t.fingers > 0 && !t.in_reset) {
        // A report that falls due during boot waits for its end: due at 1000 ms with answers from
        // 1150 ms gives 1150.
        const uint64_t report_at = std::max(t.next_report_ms, t.answers_from_ms);
        next = next ? std::min(*next, report_at) : report_at;
    }
    return next;
}

void touch_run_due(Lock &lock)
{
    Touch &t = touch_state();
    // Re-read after every step: the lock is released while a callback runs.
    while (!t.queued.empty() && t.queued.front().at_ms <= now()) {
        // Copied and removed before apply(), which may release the lock and let the queue change.
        TouchEvent event = t.queued.front();
        t.queued.pop_front();
        apply(lock, t, event);
    }
    // At most one report per call, after all due events are applied, so of several moves due
    // together only the last position is reported.
    if (t.fingers > 0 && answering(t) && t.next_report_ms <= now()) {
        // Both the next time and press_reported are set before report() releases the lock, so a
        // nested call does not send the same report again. Counting from now() means missed
        // periods are not made up.
        t.next_report_ms = now() + t.period_ms;
        const uint8_t event = t.press_reported ? kEventContact : kEventPressDown;
        t.press_reported = true;
        report(lock, t, event, t.fingers);
    }
}

void touch_interrupt_edge(Lock &lock, bool wait)
{
    drive_touch_interrupt(false);
    trace("edge %d falling", kPinTpInt);
    const uint64_t ticket = queue_falling_edge(kPinTpInt);
    // Ticket 0 means no callback is registered, so there is nothing to wait for. When waiting, the
    // line stays low until the callback has returned.
    if (wait && ticket)
        wait_for_edge(lock, ticket);
    drive_touch_interrupt(true);
}

}  // namespace lcdsim::detail

namespace lcdsim {

using detail::TouchEvent;

namespace {

void queue(const TouchEvent &event)
{
    detail::ModuleAccess guard;
    detail::take_over();
    detail::queue_touch_events({event});
}

}  // namespace

// The second point's zeros are placeholders: with one finger, report() fills that record with
// 0xFF.
void queue_touch(uint64_t at_ms, uint16_t x, uint16_t y) { queue({at_ms, 1, {x, 0}, {y, 0}}); }

void queue_touch2(uint64_t at_ms, uint16_t x, uint16_t y, uint16_t x2, uint16_t y2)
{
    queue({at_ms, 2, {x, x2}, {y, y2}});
}

void queue_lift(uint64_t at_ms) { queue({at_ms, 0, {}, {}}); }

bool load_touch_script(const std::string &text, std::string *error)
{
    std::vector<TouchEvent> events;
    std::string message;
    // Parsed before the module is taken over, so a script with an error changes nothing in it.
    if (!detail::parse_touch_script(text, &events, &message)) {
        if (error)
            *error = message;
        return false;
    }
    detail::ModuleAccess guard;
    detail::take_over();
    detail::queue_touch_events(events);
    return true;
}

void set_touch_registers(uint8_t reg, const std::vector<uint8_t> &bytes)
{
    detail::ModuleAccess guard;
    auto &t = detail::touch_state();
    // Written directly, so this works during reset and boot as well; reg wraps to 0 after 0xFF.
    for (uint8_t byte : bytes)
        t.registers[reg++] = byte;
}

uint8_t touch_register(uint8_t reg)
{
    detail::ModuleAccess guard;
    return detail::touch_state().registers[reg];
}

void set_report_period(uint32_t ms)
{
    detail::ModuleAccess guard;
    // With a period of 0 the next report would be due again at the same instant. A report already
    // scheduled keeps its time.
    detail::touch_state().period_ms = ms > 0 ? ms : 1;
}

void pulse_touch_interrupt()
{
    detail::ModuleAccess guard;
    detail::touch_interrupt_edge(guard.lock(), false);
}

void wait_for_interrupts()
{
    detail::ModuleAccess guard;
    // Edges queued after the ticket is read here are not waited for; with none queued yet it
    // returns at once.
    detail::wait_for_edge(guard.lock(), detail::last_queued_edge());
}

}  // namespace lcdsim
