// Control API calls that concern the whole module.
#include "sim_internal.h"
#include "window.h"

namespace lcdsim {

namespace detail {

void power_on()
{
    // Every step runs under the guard that reset() holds, so no other thread enters the module
    // between two of them.
    reset_clock();
    gpio_power_on();
    panel_power_on();
    window_panel_changed();
    touch_power_on();
    bus_time_power_on();
    // Queued edges are dropped and their tickets marked as handled, so a thread blocked in
    // wait_for_interrupts() wakes instead of waiting for callbacks that will not run.
    reset_interrupts();
    clear_trace_lines();
    clear_failures();
}

}  // namespace detail

void reset()
{
    detail::ModuleAccess guard;
    detail::take_over();
    detail::power_on();
}

uint64_t now_ms()
{
    detail::ModuleAccess guard;
    return detail::now();
}

void inject(Fault fault)
{
    detail::ModuleAccess guard;
    detail::set_failing(fault);
}

void clear_faults()
{
    detail::ModuleAccess guard;
    detail::clear_failures();
}

void refuse_pin(int pin)
{
    detail::ModuleAccess guard;
    detail::refuse_line(pin);
}

void raise_during_transfer(int signal, uint64_t after_bytes)
{
    detail::ModuleAccess guard;
    detail::arm_raise(signal, after_bytes);
}

int pin_level(int pin)
{
    detail::ModuleAccess guard;
    return detail::pin_level_of(pin) ? 1 : 0;
}

}  // namespace lcdsim
