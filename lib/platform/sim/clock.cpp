// Emulated time and delay(). In virtual time a delay jumps from event to
// event (touch reports, the end of the run), so a run is exact and fast.
#include "platform.h"
#include "sim_internal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace lcdsim::detail {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Clock {
    uint64_t virtual_ms = 0;
    SteadyClock::time_point epoch = SteadyClock::now();
    std::condition_variable_any sleeper;  // woken when the live window queues a touch
};

Clock &clock_state()
{
    static auto *clock = new Clock;  // never destroyed: the interrupt thread may outlive main
    return *clock;
}

}  // namespace

uint64_t now()
{
    Clock &c = clock_state();
    if (!realtime())
        return c.virtual_ms;
    auto elapsed = SteadyClock::now() - c.epoch;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

uint64_t deadline_after(uint64_t ms)
{
    Clock &c = clock_state();
    if (!realtime())
        return c.virtual_ms + ms;
    // From the next whole millisecond, so a real delay is never shorter.
    auto elapsed = SteadyClock::now() - c.epoch;
    const auto started = std::chrono::ceil<std::chrono::milliseconds>(elapsed).count();
    return static_cast<uint64_t>(started) + ms;
}

void reset_clock()
{
    Clock &c = clock_state();
    c.virtual_ms = 0;
    c.epoch = SteadyClock::now();
}

void advance_to(Lock &lock, uint64_t ms)
{
    Clock &c = clock_state();
    if (!realtime()) {
        c.virtual_ms = std::max(c.virtual_ms, ms);
        return;
    }
    // Woken early, the caller looks again at what is due.
    auto deadline = c.epoch + std::chrono::milliseconds(ms);
    if (SteadyClock::now() < deadline)
        c.sleeper.wait_until(lock, deadline);
}

void wake_delays() { clock_state().sleeper.notify_all(); }

}  // namespace lcdsim::detail

using namespace lcdsim::detail;

extern "C" void delay(unsigned int howLong)
{
    ModuleAccess guard;
    Lock &lock = guard.lock();
    trace("delay %u", howLong);
    const uint64_t target = deadline_after(howLong);
    for (;;) {
        uint64_t next = target;
        if (auto touch = touch_next_event_ms())
            next = std::min(next, *touch);
        if (auto end = run_end_ms())
            next = std::min(next, *end);
        advance_to(lock, next);
        if (auto end = run_end_ms(); end && now() >= *end)
            end_run(lock);
        touch_run_due(lock);
        if (now() >= target)
            break;
    }
    flush_trace();
}
