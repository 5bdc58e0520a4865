#include "platform.h"

#include <cerrno>
#include <ctime>

// An absolute deadline, so that a signal handler running in between
// does not cut the sleep short.
extern "C" void delay(unsigned int howLong)
{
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
