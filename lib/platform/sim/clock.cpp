// Emulated time and delay(). In virtual time a delay jumps from event to
// event (touch reports, the end of the run), so a run is exact and fast.
// The clock counts nanoseconds, so that the bus-time model can add a
// one-byte transfer's 200 ns without rounding; without a board it moves in
// whole milliseconds, as delays do.
#include "platform.h"
#include "sim_internal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace lcdsim::detail {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr uint64_t kNsPerMs = 1'000'000;
// Linux's timer slack makes shorter sleeps overshoot by more than they last.
constexpr int64_t kOwedSleepNs = 1'000'000;

struct Clock {
    uint64_t virtual_ns = 0;
    // Real time: bus time the model charged and the program has not slept
    // yet; negative after a sleep overshot, made up by the next charges.
    int64_t owed_ns = 0;
    SteadyClock::time_point epoch = SteadyClock::now();
    std::condition_variable_any sleeper;  // woken when the live window queues a touch
};

Clock &clock_state()
{
    static auto *clock = new Clock;  // never destroyed: the interrupt thread may outlive main
    return *clock;
}

uint64_t real_ns()
{
    // The epoch first, so that a first call cannot read "now" before it.
    const SteadyClock::time_point epoch = clock_state().epoch;
    const auto elapsed = SteadyClock::now() - epoch;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

void sleep_until(Lock &lock, SteadyClock::time_point deadline)
{
    Clock &c = clock_state();
    while (SteadyClock::now() < deadline)
        c.sleeper.wait_until(lock, deadline);
}

}  // namespace

uint64_t ms_to_ns(uint64_t ms) { return ms > UINT64_MAX / kNsPerMs ? UINT64_MAX : ms * kNsPerMs; }

uint64_t now_ns() { return realtime() ? real_ns() : clock_state().virtual_ns; }

uint64_t now() { return now_ns() / kNsPerMs; }

uint64_t deadline_after_ns(uint64_t ms)
{
    Clock &c = clock_state();
    if (!realtime()) {
        const uint64_t wait = ms_to_ns(ms);
        return c.virtual_ns > UINT64_MAX - wait ? UINT64_MAX : c.virtual_ns + wait;
    }
    // From the next whole millisecond, so a real delay is never shorter;
    // bus time still owed comes first, as the transfers end before it.
    const uint64_t owed = static_cast<uint64_t>(std::max<int64_t>(c.owed_ns, 0));
    c.owed_ns = 0;
    const uint64_t started = (real_ns() + owed + kNsPerMs - 1) / kNsPerMs;
    return ms_to_ns(started + ms);
}

void reset_clock()
{
    Clock &c = clock_state();
    c.virtual_ns = 0;
    c.owed_ns = 0;
    c.epoch = SteadyClock::now();
}

void advance_to_ns(Lock &lock, uint64_t ns)
{
    Clock &c = clock_state();
    if (!realtime()) {
        c.virtual_ns = std::max(c.virtual_ns, ns);
        return;
    }
    // Woken early, the caller looks again at what is due.
    const auto deadline = c.epoch + std::chrono::nanoseconds(ns);
    if (SteadyClock::now() < deadline)
        c.sleeper.wait_until(lock, deadline);
}

void spend(Lock &lock, uint64_t ns)
{
    Clock &c = clock_state();
    if (!realtime()) {
        c.virtual_ns = c.virtual_ns > UINT64_MAX - ns ? UINT64_MAX : c.virtual_ns + ns;
        return;
    }
    c.owed_ns += static_cast<int64_t>(ns);
    if (c.owed_ns < kOwedSleepNs)
        return;
    const auto start = SteadyClock::now();
    sleep_until(lock, start + std::chrono::nanoseconds(c.owed_ns));
    c.owed_ns -=
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start).count();
}

void wake_delays() { clock_state().sleeper.notify_all(); }

}  // namespace lcdsim::detail

using namespace lcdsim::detail;

extern "C" void delay(unsigned int howLong)
{
    ModuleAccess guard;
    Lock &lock = guard.lock();
    bus_time_flush();
    trace("delay %u", howLong);
    const uint64_t target = deadline_after_ns(howLong);
    for (;;) {
        uint64_t next = target;
        if (auto touch = touch_next_event_ms())
            next = std::min(next, ms_to_ns(*touch));
        if (auto end = run_end_ms())
            next = std::min(next, ms_to_ns(*end));
        advance_to_ns(lock, next);
        end_run_if_due(lock);
        touch_run_due(lock);
        if (now_ns() >= target)
            break;
    }
    // A trace that cannot be written is said once and given up; the program
    // runs on, and its end gives kLostOutputStatus.
    flush_trace();
}

// The emulated clock from power-on, when the program starts too.
extern "C" unsigned int millis(void)
{
    ModuleAccess guard;
    return static_cast<unsigned int>(now());
}
