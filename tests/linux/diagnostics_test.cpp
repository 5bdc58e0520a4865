// The fix named for each kind of failure, and delay's lower bound.
#include "child_process.h"
#include "linux/linux_backend.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <pthread.h>
#include <string>
#include <thread>

namespace lh = lcdkit::linux_hw;

namespace {

// One row of the table: fix_for(device, err) must return text containing fix_contains. Only a
// fragment is compared, so the rest of the advice can be reworded.
struct FixCase {
    lh::Device device;
    int err;
    const char *fix_contains;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in FixCase's namespace;
// without it a failing parameter prints as raw bytes.
void PrintTo(const FixCase &c, std::ostream *os)
{
    *os << "errno " << c.err << " -> " << c.fix_contains;
}

class Fixes : public testing::TestWithParam<FixCase> {};

TEST_P(Fixes, NameWhatToDo)
{
    EXPECT_NE(lh::fix_for(GetParam().device, GetParam().err).find(GetParam().fix_contains),
              std::string_view::npos)
        << lh::fix_for(GetParam().device, GetParam().err);
}

// The device matters as much as the errno: ENOENT must name dtparam=spi=on for spi but
// dtparam=i2c_arm=on for i2c.
INSTANTIATE_TEST_SUITE_P(Failures, Fixes,
                         testing::Values(FixCase{lh::Device::gpio, EACCES, "gpio group"},
                                         FixCase{lh::Device::gpio, EBUSY, "gpioinfo"},
                                         FixCase{lh::Device::gpio, ENODEV, "touch_demo_sim"},
                                         FixCase{lh::Device::spi, EACCES, "spi group"},
                                         FixCase{lh::Device::spi, ENOENT, "dtparam=spi=on"},
                                         FixCase{lh::Device::spi, ETIMEDOUT, "update the kernel"},
                                         FixCase{lh::Device::i2c, EPERM, "i2c group"},
                                         FixCase{lh::Device::i2c, ENOENT, "dtparam=i2c_arm=on"},
                                         FixCase{lh::Device::i2c, EREMOTEIO, "i2cdetect"},
                                         FixCase{lh::Device::pwm, ENOENT,
                                                 "dtoverlay=pwm,pin=18,func=2"},
                                         FixCase{lh::Device::pwm, EACCES, "gpio group"},
                                         FixCase{lh::Device::spi, EIO, "dmesg"}));

// Global because sa_handler is a plain function pointer, so its lambda cannot capture anything.
std::atomic<int> g_signals{0};

TEST(Delay, SleepsTheWholeTimeThroughASignal)
{
    struct sigaction action {};
    action.sa_handler = [](int) { g_signals.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    // Must come before the thread starts: the default action of SIGUSR1 ends the process.
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);

    // Taken here because pthread_self() inside the lambda would name the interrupter itself.
    const pthread_t sleeper = pthread_self();
    std::thread interrupter([sleeper] {
        // Aims the signal about 10 ms into the 80 ms delay. A delay that gave up when interrupted
        // would return after roughly 10 ms and miss the lower bound below.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pthread_kill(sleeper, SIGUSR1);
    });
    const auto start = std::chrono::steady_clock::now();
    delay(80);
    const auto slept = std::chrono::steady_clock::now() - start;
    interrupter.join();

    // Shows that the handler ran; without a signal the time check would prove nothing about
    // interruption.
    EXPECT_EQ(g_signals.load(), 1);
    EXPECT_GE(slept, std::chrono::milliseconds(80));
}

TEST(Millis, CountsFromGpioSetUpAttemptOrFirstCall)
{
    const unsigned int first = millis();
    delay(30);
    const unsigned int later = millis();
    // Holds only if the count starts at this call or barely before it, so an earlier millis() in
    // the same process would upset it.
    EXPECT_LE(first, 1u);
    EXPECT_GE(later - first, 30u);
    // The loose ceiling allows for a busy machine yet catches a wrong unit: 30 ms counted in
    // microseconds would be 30000.
    EXPECT_LT(later - first, 1000u);
}

// The epoch is set by the first call; a clock tick between reading it and
// "now" must not give a time before it (4294967295). A fresh process each
// time, since only a first call can show it.
TEST(Millis, FirstCallOfAProcessNeverWraps)
{
    constexpr int kRuns = 100;
    for (int run = 0; run < kRuns; ++run) {
        const testsupport::ChildRun child = testsupport::run_child(MILLIS_FIRST_CALL);
        ASSERT_EQ(child.status, 0) << child.err;
        const unsigned long first = std::stoul(child.out);
        // A wrapped 4294967295 fails this bound, and ASSERT stops at the first bad run.
        ASSERT_LT(first, 1000u) << "run " << run << " of " << kRuns << ": " << child.out;
    }
}

}  // namespace
