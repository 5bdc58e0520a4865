// Choosing the header's GPIO chip, start-up failures, and the thread that
// turns edge events into callbacks.
#include "fake_tree.h"
#include "linux/linux_backend.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <linux/gpio.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace lh = lcdkit::linux_hw;

namespace {

// Checks how the header's GPIO chip is picked from a list of paths and labels, how start-up and
// pin calls behave when no usable chip is found, and how edge events become callbacks. The
// selection cases are a table run through one parameterised test. The start-up tests point the
// backend's roots at a fake tree, capture standard error around the call and compare the text. The
// edge tests run wait_for_edges on its own thread, feed it through a pipe, and share a counter and
// a hold flag with the callback under one mutex.
struct ChipCase {
    const char *name;
    std::vector<lh::GpioChip> chips;
    // Index into chips, not the number in the device path: RP1WinsOverSoC expects 1 although that
    // chip is gpiochip4. nullopt means that no chip may be chosen.
    std::optional<std::size_t> expected;
};
void PrintTo(const ChipCase &c, std::ostream *os) { *os << c.name; }

// The label alone decides, never the path. pinctrl-rp1 wins even when it is listed after an
// accepted SoC label, and of two equal labels the first in the list is taken.
const ChipCase kChipCases[] = {
    {"Pi4", {{"/dev/gpiochip0", "pinctrl-bcm2711"}, {"/dev/gpiochip1", "raspberrypi-exp-gpio"}}, 0},
    {"Pi3", {{"/dev/gpiochip0", "pinctrl-bcm2835"}, {"/dev/gpiochip1", "raspberrypi-exp-gpio"}}, 0},
    {"Pi5OlderKernel",
     {{"/dev/gpiochip0", "gpio-brcmstb@107d508500"},
      {"/dev/gpiochip1", "gpio-brcmstb@107d508520"},
      {"/dev/gpiochip2", "gpio-brcmstb@107d517c00"},
      {"/dev/gpiochip3", "gpio-brcmstb@107d517c20"},
      {"/dev/gpiochip4", "pinctrl-rp1"}},
     4},
    {"Pi5CurrentKernel",
     {{"/dev/gpiochip0", "pinctrl-rp1"}, {"/dev/gpiochip10", "gpio-brcmstb@107d508500"}},
     0},
    {"RP1WinsOverSoC",
     {{"/dev/gpiochip0", "pinctrl-bcm2835"}, {"/dev/gpiochip4", "pinctrl-rp1"}},
     1},
    // The Pi 5's SoC chips are gpio-brcmstb; no chip has this label.
    {"Bcm2712PinctrlIsNoHeaderChip", {{"/dev/gpiochip0", "pinctrl-bcm2712"}}, std::nullopt},
    {"FirstOfTwoEqual",
     {{"/dev/gpiochip2", "pinctrl-bcm2711"}, {"/dev/gpiochip3", "pinctrl-bcm2711"}},
     0},
    {"LabelMustMatchWhole",
     {{"/dev/gpiochip0", "pinctrl-bcm2711-x"}, {"/dev/gpiochip1", "bcm2711"}},
     std::nullopt},
    {"PcWithMockup", {{"/dev/gpiochip0", "gpio-mockup-A"}}, std::nullopt},
    {"NoChips", {}, std::nullopt},
};

class ChipSelection : public testing::TestWithParam<ChipCase> {};

TEST_P(ChipSelection, PicksTheHeadersChipByLabel)
{
    EXPECT_EQ(lh::select_gpio_chip(GetParam().chips), GetParam().expected);
}

// GoogleTest appends this name to the test's own, so it must be unique in the table and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Boards, ChipSelection, testing::ValuesIn(kChipCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GpioChipList, TakesOnlyNumberedChipsInNumberOrder)
{
    FakeTree dev;
    // gpiochip10 and gpiochip2 tell number order from text order, which would put 10 first. The
    // other names check that the suffix must be present and consist of digits alone.
    for (const char *name : {"gpiochip10", "gpiochip2", "gpiochip0", "gpiochipA", "gpiochip",
                             "gpiochip2x", "spidev0.0"})
        dev.file(name);
    EXPECT_EQ(lh::list_gpio_chips(dev.path()),
              (std::vector<std::string>{dev.path("gpiochip0"), dev.path("gpiochip2"),
                                        dev.path("gpiochip10")}));
}

TEST(GpioChipList, MissingDirectoryGivesNone)
{
    EXPECT_TRUE(lh::list_gpio_chips("/nonexistent/lcdkit-dev").empty());
}

TEST(GpioStartup, WithoutAnyChipFailsWithOneLineOnStandardError)
{
    FakeTree dev;
    // wiringPiSetupGpio takes no path, so the roots must be set before it is called.
    lh::set_roots(dev.path(), dev.path());
    testing::internal::CaptureStderr();
    EXPECT_LT(wiringPiSetupGpio(), 0);
    // Comparing the whole captured text also proves that nothing else was printed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "lcdkit: " + dev.path() +
                  ": no GPIO chip of the 40-pin header (label pinctrl-rp1, "
                  "pinctrl-bcm2711 or "
                  "pinctrl-bcm2835): No such device; this program drives the display on a "
                  "Raspberry Pi; on another machine link it against lcdkit_platform_sim to run "
                  "it on the emulated module (the touch demo's build for it is "
                  "touch_demo_sim)\n");
}

TEST(GpioStartup, ChipThatCannotBeQueriedIsNamedInTheFailure)
{
    FakeTree dev;
    dev.file("gpiochip0");  // a plain file: the chip-info ioctl fails on it
    lh::set_roots(dev.path(), dev.path());
    testing::internal::CaptureStderr();
    EXPECT_LT(wiringPiSetupGpio(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the very start, so this is a prefix test. The
    // system's error text that follows is left open.
    EXPECT_EQ(err.rfind("lcdkit: " + dev.path("gpiochip0") + ": cannot open the GPIO chip: ", 0),
              0u)
        << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(GpioStartup, PinCallsAfterAFailedStartTouchNothing)
{
    FakeTree dev;
    lh::set_roots(dev.path(), dev.path());
    testing::internal::CaptureStderr();
    // The failure has to happen first. Its message is captured and dropped, so the second capture
    // sees only what the pin calls print.
    ASSERT_LT(wiringPiSetupGpio(), 0);
    testing::internal::GetCapturedStderr();

    testing::internal::CaptureStderr();
    pinMode(25, OUTPUT);
    digitalWrite(25, 1);
    pullUpDnControl(4, PUD_UP);
    EXPECT_EQ(digitalRead(25), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(GpioStartup, InterruptWithoutTheChipIsRefused)
{
    FakeTree dev;
    lh::set_roots(dev.path(), dev.path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(wiringPiISR(4, INT_EDGE_FALLING, [] {}), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GPIO 4: no interrupt without the line"), std::string::npos) << err;
}

// Edge events come from a pipe in place of a line request.
class EdgeThread : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe(pipe_), 0);
        // on_edge takes no arguments and finds the fixture through this pointer, so it must be set
        // before the reader starts.
        instance_ = this;
    }
    // The write end goes first: its closing ends the reader's loop, and only then can the join
    // return. The read end is closed last, when no thread uses it any more. After end_of_events
    // both conditions are false and only the read end is left.
    void TearDown() override
    {
        if (pipe_[1] >= 0)
            ::close(pipe_[1]);
        if (reader_.joinable())
            reader_.join();
        ::close(pipe_[0]);
    }
    void start()
    {
        reader_ = std::thread([this] { lh::wait_for_edges(pipe_[0], on_edge); });
    }
    // Each event goes out in one write far below PIPE_BUF, which a pipe takes as a unit, so the
    // reader never meets half an event from here.
    void edges(int count)
    {
        for (int i = 0; i < count; ++i) {
            gpio_v2_line_event event{};
            event.id = GPIO_V2_LINE_EVENT_FALLING_EDGE;
            event.offset = 4;
            ASSERT_EQ(::write(pipe_[1], &event, sizeof event), static_cast<ssize_t>(sizeof event));
        }
    }
    // After the join no callback can still be running, so calls() is then the final count. The -1
    // keeps TearDown from closing the descriptor twice.
    void end_of_events()
    {
        ::close(pipe_[1]);
        pipe_[1] = -1;
        reader_.join();
    }
    // n is the total since the start of the test, not the number of further calls. Calls made
    // before the wait count too, and false means that ten seconds passed.
    bool wait_for_calls(int n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_ >= n; });
    }
    // Written without the mutex, so it belongs before start(), whose thread creation makes the
    // value visible to the reader.
    void hold_callback() { held_ = true; }
    void release_callback()
    {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    int calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    // Runs on the reader thread. It counts before it blocks, so the test learns of a call that has
    // begun but not returned. Waiting releases the mutex, which lets the test read the count
    // meanwhile.
    static void on_edge()
    {
        std::unique_lock lock(instance_->mutex_);
        ++instance_->calls_;
        instance_->changed_.notify_all();
        instance_->changed_.wait(lock, [] { return !instance_->held_; });
    }

    static inline EdgeThread *instance_ = nullptr;
    int pipe_[2] = {-1, -1};
    std::thread reader_;
    std::mutex mutex_;
    // Shared by two waits with different conditions, the test's on calls_ and the callback's on
    // held_, hence notify_all.
    std::condition_variable changed_;
    int calls_ = 0;
    bool held_ = false;
};

TEST_F(EdgeThread, EdgeDuringTheCallbackGivesAnotherCall)
{
    hold_callback();
    start();
    edges(1);
    ASSERT_TRUE(wait_for_calls(1));
    // Both events wait in the pipe until the first call returns. One read may then take them
    // together, for 2 calls in all, or one by one, for 3.
    edges(2);  // while the first call is still running
    release_callback();
    ASSERT_TRUE(wait_for_calls(2));
    end_of_events();
    EXPECT_GE(calls(), 2);
    EXPECT_LE(calls(), 3);  // the two may merge into one call
}

TEST_F(EdgeThread, EndsWithoutCallAtEndOfFile)
{
    start();
    end_of_events();
    EXPECT_EQ(calls(), 0);
}

// A read that fails is told apart from the end of the events, so the
// backend can say so and keep the callback coming.
TEST(EdgeEvents, FailedReadReturnsFalseWithoutACall)
{
    // A directory can be opened for reading, but read on it fails with EISDIR, which gives a
    // failing read without special hardware.
    const int fd = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int calls = 0;
    // Cleared so that a value left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_FALSE(lh::wait_for_edges(fd, [&] { ++calls; }));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(calls, 0);
    ::close(fd);
}

}  // namespace
