/*
 * Shared between the units of the emulated module; not for its users.
 * One lock guards all emulated hardware: every entry point, from platform.h
 * or the control API, holds it through a ModuleAccess, and the functions below
 * expect it held unless they say otherwise.
 */
#ifndef LCDKIT_SIM_INTERNAL_H
#define LCDKIT_SIM_INTERNAL_H

#include "lcdsim.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lcdsim::detail {

// The module's wiring (BCM numbers) and buses.
constexpr int kPinCount = 64;
constexpr int kPinLcdCs = 8;
constexpr int kPinLcdRst = 27;
constexpr int kPinLcdDc = 25;
constexpr int kPinLcdBl = 18;
constexpr int kPinTpInt = 4;
constexpr int kPinTpRst = 17;
constexpr int kPanelSpiChannel = 0;

using Lock = std::unique_lock<std::mutex>;

std::mutex &state_mutex();

class ModuleAccess {
public:
    // Reads the environment on the first call of the process.
    ModuleAccess();
    Lock &lock() { return lock_; }

private:
    Lock lock_;
};

// Every model back to its power-on state (control.cpp).
void power_on();

// ---- configuration and fault injection (config.cpp)
bool realtime();
bool failing(Fault fault);
void set_failing(Fault fault);
void clear_failures();
// Emulated time at which the run ends, if it does.
std::optional<uint64_t> run_end_ms();
// A test drives the module: the environment's touch script and the default
// run end no longer apply.
void take_over();
// Ends the process with status 0 through exit(); releases the lock first.
[[noreturn]] void end_run(Lock &lock);

// ---- clock (clock.cpp)
uint64_t now();
// The emulated time ms from now; in real time at least ms of real time away.
uint64_t deadline_after(uint64_t ms);
void reset_clock();
// Virtual time jumps there; real time sleeps there with the lock released,
// or less when woken: callers look again at what is due.
void advance_to(Lock &lock, uint64_t ms);
// Wakes the delay sleeping in real time (new touches are due).
void wake_delays();

// ---- trace (trace.cpp)
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "<head> <b0> <b1> ..." with the bytes in two-digit hex.
void trace_bytes(const char *head, const uint8_t *data, size_t len);
bool open_trace_file(const std::string &path, std::string *error);
void flush_trace();
// From now on trace lines are kept for trace(), as a test takes over.
void keep_trace_lines();
void clear_trace_lines();

// ---- GPIO lines (bus.cpp)
void gpio_power_on();
bool pin_level_of(int pin);
// The touch controller driving TP_INT (open drain against the pull-up).
void drive_touch_interrupt(bool level);

// ---- interrupt thread (interrupt.cpp)
void register_isr(int pin, int edge_type, void (*function)());
// Queues the callback registered for a falling edge of pin; 0 when none is.
uint64_t queue_falling_edge(int pin);
// Waits, lock released, until the callback of that ticket has returned.
void wait_for_edge(Lock &lock, uint64_t ticket);
// The ticket of the edge queued last; 0 before the first.
uint64_t last_queued_edge();
void reset_interrupts();

// ---- ST7796 model (st7796_model.cpp)
void panel_power_on();
void panel_reset_line(bool level);
void panel_transfer(bool dc, const uint8_t *data, size_t len);

// ---- touch script (touch_script.cpp)
struct TouchEvent {
    uint64_t at_ms;
    int fingers;  // 0: all lifted
    uint16_t x[2], y[2];
};
bool parse_touch_script(const std::string &text, std::vector<TouchEvent> *events,
                        std::string *error);
std::vector<TouchEvent> builtin_touch_script();

// ---- FT6336U model (ft6336u_model.cpp)
void touch_power_on();
void touch_reset_line(bool level);
// One register byte, or negative while the controller does not answer.
int touch_read();
// The bytes of one write transaction; false while it does not answer.
bool touch_write(const uint8_t *data, size_t len);
void queue_touch_events(const std::vector<TouchEvent> &events);
void drop_touch_events();
std::optional<uint64_t> touch_next_event_ms();
// Makes the reports due at now(); may release the lock while a callback runs.
void touch_run_due(Lock &lock);
// Falling edge on TP_INT; with wait, returns once the callback has run.
void touch_interrupt_edge(Lock &lock, bool wait);

}  // namespace lcdsim::detail

#endif
