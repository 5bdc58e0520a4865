// Time: delay() and millis() on CLOCK_MONOTONIC.
#include "backend_internal.h"
#include "platform.h"

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace lcdkit::linux_hw {
namespace {

std::uint64_t monotonic_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
}

// Before set-up, millis() counts from its own first call.
std::uint64_t &epoch_ms()
{
    static std::uint64_t epoch = monotonic_ms();
    return epoch;
}

}  // namespace

void start_clock() { epoch_ms() = monotonic_ms(); }

}  // namespace lcdkit::linux_hw

// An absolute deadline, so that a signal handler running in between
// does not cut the sleep short.
extern "C" void delay(unsigned int howLong)
{
    lcdkit::linux_hw::spi_send_queued();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(howLong / 1000);
    deadline.tv_nsec += static_cast<long>(howLong % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

extern "C" unsigned int millis(void)
{
    using namespace lcdkit::linux_hw;
    // The epoch first: on the first call it is set then, and a "now" read
    // before it would lie behind it and wrap.
    const std::uint64_t epoch = epoch_ms();
    return static_cast<unsigned int>(monotonic_ms() - epoch);
}
