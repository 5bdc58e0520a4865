// The FT6336U model: registers and pointer, reset and boot, reports with
// their interrupt edges, the interrupt thread, and injected bus faults.
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace simtest;

namespace {

// Drives the touch controller model with register reads, pin changes and queued touches, and
// checks the answers against emulated time, which delay() advances. open_touch() resets the
// emulator and clears the shared records; the report tests then register an interrupt callback,
// queue touches and delay long enough for the reports to come out. Callbacks run on another
// thread, so what they share with the tests is atomic or guarded by seen_mutex. Where other
// threads raise edges, the test joins them and calls wait_for_interrupts() before it reads the
// final count.
struct Seen {
    uint64_t at_ms;
    uint8_t count;
    uint8_t xh;
};

std::mutex seen_mutex;
std::vector<Seen> seen;

void record_report()
{
    const Seen s{lcdsim::now_ms(), lcdsim::touch_register(0x02), lcdsim::touch_register(0x03)};
    std::lock_guard<std::mutex> lock(seen_mutex);
    seen.push_back(s);
}

std::atomic<int> first_calls{0}, second_calls{0};

// Power-on module, GPIO started, the touch controller opened; the counters
// of earlier tests in the same process cleared.
int open_touch()
{
    lcdsim::reset();
    {
        std::lock_guard<std::mutex> lock(seen_mutex);
        seen.clear();
    }
    first_calls = 0;
    second_calls = 0;
    EXPECT_EQ(wiringPiSetupGpio(), 0);
    return wiringPiI2CSetup(lcdsim::kTouchAddress);
}

// Sets the register pointer once, then reads a byte at a time and leaves it to the device to
// advance. A failed read shows up as -1 in the result.
std::vector<int> read_registers(int fd, uint8_t reg, int n)
{
    std::vector<int> bytes;
    wiringPiI2CWrite(fd, reg);
    for (int i = 0; i < n; ++i)
        bytes.push_back(wiringPiI2CRead(fd));
    return bytes;
}

TEST(Touch, IdByteAndPointerThatAdvancesAndWraps)
{
    const int fd = open_touch();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_registers(fd, 0xA8, 1), std::vector<int>{0x11});
    // Three bytes from 0xFE fill 0xFE, 0xFF and, past the end of the 8-bit range, 0x00.
    lcdsim::set_touch_registers(0xFE, {0x12, 0x34, 0x56});
    EXPECT_EQ(read_registers(fd, 0xFE, 3), (std::vector<int>{0x12, 0x34, 0x56}));
    EXPECT_EQ(lcdsim::touch_register(0x00), 0x56);
}

TEST(Touch, WriteReg8SetsARegisterAndMovesThePointerPastIt)
{
    const int fd = open_touch();
    EXPECT_EQ(wiringPiI2CWriteReg8(fd, 0x80, 0x22), 0);
    EXPECT_EQ(lcdsim::touch_register(0x80), 0x22);
    // The write left the pointer at 0x81, so a value placed there is what a read without a new
    // pointer returns.
    lcdsim::set_touch_registers(0x81, {0x77});
    EXPECT_EQ(wiringPiI2CRead(fd), 0x77);
}

TEST(Touch, OtherAddressHasNoDevice)
{
    lcdsim::reset();
    // Opening gives a descriptor even for an address with no device; the failure comes only with
    // the first transfer.
    const int fd = wiringPiI2CSetup(0x39);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(wiringPiI2CWrite(fd, 0xA8), -1);
    EXPECT_EQ(wiringPiI2CRead(fd), -1);
    EXPECT_EQ(lcdsim::trace().back(), "0 i2c-read nack");
}

TEST(Touch, HeldInResetThenSilentUntilBooted)
{
    const int fd = open_touch();
    digitalWrite(kTpRst, 0);
    delay(100);
    EXPECT_EQ(wiringPiI2CWrite(fd, 0xA8), -1);
    EXPECT_EQ(wiringPiI2CRead(fd), -1);
    digitalWrite(kTpRst, 1);
    // One millisecond short of the boot time the device must still refuse, and one more must make
    // it answer, which pins the limit exactly.
    delay(lcdsim::kTouchBootMs - 1);
    EXPECT_EQ(wiringPiI2CWrite(fd, 0xA8), -1);
    EXPECT_EQ(wiringPiI2CRead(fd), -1);
    delay(1);
    EXPECT_EQ(read_registers(fd, 0xA8, 1), std::vector<int>{0x11});
    EXPECT_LT(lcdsim::kTouchBootMs, 200u);  // the driver waits 200 ms
}

TEST(Touch, ReportsEveryPeriodWithAnEdgeAndALastOneOnLift)
{
    const int fd = open_touch();
    ASSERT_EQ(wiringPiISR(kTpInt, INT_EDGE_FALLING, record_report), 0);
    // The press at 5 starts a 10 ms rhythm, so reports fall at 15, 25 and 35. The move at 20 makes
    // no report of its own: it is picked up at 25. The lift at 40 doesn't wait for 45.
    lcdsim::queue_touch(5, 10, 300);
    lcdsim::queue_touch(20, 11, 301);
    lcdsim::queue_lift(40);
    delay(100);
    // Each callback ran inside the delay, after its report was in place.
    const std::vector<std::pair<uint64_t, std::pair<int, int>>> want = {
        {5, {1, 0x01}}, {15, {1, 0x81}}, {25, {1, 0x81}}, {35, {1, 0x81}}, {40, {0, 0x41}}};
    std::lock_guard<std::mutex> lock(seen_mutex);
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(seen[i].at_ms, want[i].first) << i;
        EXPECT_EQ(seen[i].count, want[i].second.first) << i;
        // The top two bits of this byte tell the phase: 0x01 is a new press, 0x81 continued
        // contact, 0x41 the lift. The low bit is bit 8 of raw x, set here since 319 - 10 = 309 =
        // 0x135.
        EXPECT_EQ(seen[i].xh, want[i].second.second) << i;
    }
    // Last report: x 11 stored as 319 - 11 = 308 = 0x134, y 301 = 0x12d.
    EXPECT_EQ(read_registers(fd, 0x02, 13), (std::vector<int>{0, 0x41, 0x34, 0x01, 0x2D, 0x18, 0x30,
                                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    int edges = 0;
    for (const std::string &line : lcdsim::trace())
        edges += line.ends_with(" edge 4 falling");
    EXPECT_EQ(edges, 5);
    EXPECT_EQ(lcdsim::pin_level(kTpInt), 1);
}

TEST(Touch, TwoFingersCarryTheirIds)
{
    const int fd = open_touch();
    // The id sits in the high half of the y high byte: the expected 0x11 is id 1 together with the
    // leading 1 of 0x1df.
    lcdsim::queue_touch2(0, 0, 0, 319, 479);
    delay(1);
    // x 0 -> raw 319 = 0x13f; x 319 -> raw 0; y 479 = 0x1df; second id 1.
    EXPECT_EQ(read_registers(fd, 0x02, 13), (std::vector<int>{2, 0x01, 0x3F, 0x00, 0x00, 0x18, 0x30,
                                                              0x00, 0x00, 0x11, 0xDF, 0x18, 0x30}));
}

TEST(Touch, NoReportsWhileInResetOrBooting)
{
    open_touch();
    ASSERT_EQ(wiringPiISR(kTpInt, INT_EDGE_FALLING, record_report), 0);
    digitalWrite(kTpRst, 0);
    // Falls due while the controller is held in reset. Reset is released at 50 and the boot ends
    // at 200, where the finger still down gives its first report; the delays end at 215, leaving
    // room for one more at 210.
    lcdsim::queue_touch(10, 100, 100);
    delay(50);
    digitalWrite(kTpRst, 1);  // boots until 200
    delay(165);
    std::lock_guard<std::mutex> lock(seen_mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].at_ms, 200u);
    EXPECT_EQ(seen[1].at_ms, 210u);
}

TEST(Touch, ReportPeriodIsSettable)
{
    open_touch();
    ASSERT_EQ(wiringPiISR(kTpInt, INT_EDGE_FALLING, record_report), 0);
    lcdsim::set_report_period(25);
    lcdsim::queue_touch(0, 1, 1);
    // Reports at 0, 25 and 50 fit in 60 ms; the next would come at 75.
    delay(60);
    std::lock_guard<std::mutex> lock(seen_mutex);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].at_ms, 50u);
}

// Expected results of a start-up with one fault set: gpio, spi and i2c for the three set-up calls,
// read for the ID byte or -1. Success is 0 for gpio and spi, and 3 for i2c.
struct InjectCase {
    lcdsim::Fault fault;
    int gpio, spi, i2c, read;
};

TEST(Faults, EachInjectedFaultFailsItsCall)
{
    const InjectCase cases[] = {
        {lcdsim::Fault::gpio, -1, 0, 3, 0x11},
        {lcdsim::Fault::spi, 0, -1, 3, 0x11},
        {lcdsim::Fault::i2c, 0, 0, -1, -1},
        {lcdsim::Fault::i2c_read, 0, 0, 3, -1},
    };
    for (const InjectCase &c : cases) {
        lcdsim::reset();
        lcdsim::inject(c.fault);
        EXPECT_EQ(wiringPiSetupGpio(), c.gpio);
        EXPECT_EQ(wiringPiSPISetup(0, 40000000) < 0 ? -1 : 0, c.spi);
        const int fd = wiringPiI2CSetup(0x38);
        // A valid descriptor is folded into 3, as its real number is no part of the check.
        EXPECT_EQ(fd < 0 ? -1 : 3, c.i2c);
        wiringPiI2CWrite(fd, 0xA8);
        EXPECT_EQ(wiringPiI2CRead(fd), c.read);
        EXPECT_EQ(lcdsim::trace().back(), c.read < 0 ? "0 i2c-read nack" : "0 i2c-read 11");
    }
}

std::atomic<int> pulses{0};
void count_pulse() { pulses.fetch_add(1); }

TEST(Interrupt, EdgesFromAnotherThreadEachRunTheCallback)
{
    open_touch();
    ASSERT_EQ(wiringPiISR(kTpInt, INT_EDGE_FALLING, count_pulse), 0);
    constexpr int kPulses = 2000;
    std::thread flood([] {
        for (int i = 0; i < kPulses; ++i)
            lcdsim::pulse_touch_interrupt();
    });
    const int fd = wiringPiI2CSetup(0x38);
    // Bus reads and emulated time go on while the other thread may still be raising edges;
    // register 0x02 must stay 0, as a bare pulse brings no touch. Half the callbacks end the loop,
    // and the rest are waited for below.
    while (pulses.load() < kPulses / 2) {
        EXPECT_EQ(read_registers(fd, 0x02, 1), std::vector<int>{0});
        delay(1);
    }
    flood.join();
    // Only after the join have all 2000 edges been raised, so this wait covers the last of them.
    lcdsim::wait_for_interrupts();
    EXPECT_EQ(pulses.load(), kPulses);
}

std::atomic<int> slow_calls{0};
// Slow enough that the edges pile up on the interrupt thread.
void count_slowly()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    slow_calls.fetch_add(1);
}

TEST(Interrupt, WaitForInterruptsReturnsOnceEveryQueuedCallbackHasReturned)
{
    open_touch();
    lcdsim::wait_for_interrupts();  // nothing queued yet
    ASSERT_EQ(wiringPiISR(kTpInt, INT_EDGE_FALLING, count_slowly), 0);
    constexpr int kPulses = 40;
    std::thread other([] {
        for (int i = 0; i < kPulses / 2; ++i)
            lcdsim::pulse_touch_interrupt();
        lcdsim::wait_for_interrupts();
        // At least 20, not exactly 20: callbacks for the main thread's edges may have run by now
        // too.
        EXPECT_GE(slow_calls.load(), kPulses / 2) << "waited on the pulsing thread";
    });
    for (int i = 0; i < kPulses / 2; ++i)
        lcdsim::pulse_touch_interrupt();
    other.join();
    lcdsim::wait_for_interrupts();
    EXPECT_EQ(slow_calls.load(), kPulses);
}

TEST(Interrupt, ResetDropsTheRegistration)
{
    open_touch();
    wiringPiISR(kTpInt, INT_EDGE_FALLING, [] { first_calls.fetch_add(1); });
    lcdsim::queue_touch(0, 1, 1);
    // A zero delay moves no time but delivers what is due at the current millisecond.
    delay(0);
    EXPECT_EQ(first_calls.load(), 1);
    lcdsim::reset();
    wiringPiISR(kTpInt, INT_EDGE_FALLING, [] { second_calls.fetch_add(1); });
    lcdsim::queue_touch(0, 1, 1);
    delay(0);
    EXPECT_EQ(second_calls.load(), 1);
    EXPECT_EQ(first_calls.load(), 1);
}

// The edge value is passed to wiringPiISR; traced is the word expected in its trace line, and
// message the complete text on stderr, newline included.
struct EdgeCase {
    int edge;
    const char *traced;
    std::string message;
};

void PrintTo(const EdgeCase &c, std::ostream *out) { *out << "edge " << c.edge; }

class UnemulatedEdge : public testing::TestWithParam<EdgeCase> {};

// Only TP_INT's falling edges exist in the model: any other edge type is
// refused, with a line that says so, instead of never calling back. An
// earlier falling-edge registration stays.
TEST_P(UnemulatedEdge, IsRefusedAndKeepsTheFallingRegistration)
{
    open_touch();
    ASSERT_EQ(wiringPiISR(kTpInt, INT_EDGE_FALLING, [] { first_calls.fetch_add(1); }), 0);
    // Removes the lines of the accepted registration, so the trace compared below holds the
    // refused call alone.
    lcdsim::clear_trace();
    testing::internal::CaptureStderr();
    EXPECT_EQ(wiringPiISR(kTpInt, GetParam().edge, [] { second_calls.fetch_add(1); }), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().message);
    EXPECT_EQ(lcdsim::trace(),
              (std::vector<std::string>{std::string("0 isr 4 ") + GetParam().traced}));
    lcdsim::queue_touch(0, 1, 1);
    delay(30);
    lcdsim::wait_for_interrupts();
    const std::vector<std::string> lines = lcdsim::trace();
    const auto edges = std::count_if(lines.begin(), lines.end(), [](const std::string &line) {
        return line.ends_with(" edge 4 falling");
    });
    EXPECT_GT(edges, 0);
    // Compared with the edges in the trace rather than a fixed number, so the test doesn't depend
    // on the report period.
    EXPECT_EQ(first_calls.load(), edges);
    EXPECT_EQ(second_calls.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, UnemulatedEdge,
    testing::Values(EdgeCase{INT_EDGE_SETUP, "setup",
                             "lcdsim: wiringPiISR: GPIO 4: edge type 0 (setup) is not emulated; "
                             "use INT_EDGE_FALLING\n"},
                    EdgeCase{INT_EDGE_RISING, "rising",
                             "lcdsim: wiringPiISR: GPIO 4: edge type 2 (rising) is not emulated; "
                             "use INT_EDGE_FALLING\n"},
                    EdgeCase{INT_EDGE_BOTH, "both",
                             "lcdsim: wiringPiISR: GPIO 4: edge type 3 (both) is not emulated; "
                             "use INT_EDGE_FALLING\n"},
                    EdgeCase{7, "other",
                             "lcdsim: wiringPiISR: GPIO 4: edge type 7 (unknown) is not "
                             "emulated; use INT_EDGE_FALLING\n"},
                    EdgeCase{-1, "other",
                             "lcdsim: wiringPiISR: GPIO 4: edge type -1 (unknown) is not "
                             "emulated; use INT_EDGE_FALLING\n"}),
    [](const testing::TestParamInfo<EdgeCase> &info) {
        // Numbered by index: two cases share the word "other", and a minus sign is not allowed in
        // a test name.
        return "type_" + std::to_string(info.index);
    });

TEST(Interrupt, InjectedIsrFaultRefusesTheRegistration)
{
    open_touch();
    lcdsim::inject(lcdsim::Fault::isr);
    EXPECT_EQ(wiringPiISR(kTpInt, INT_EDGE_FALLING, [] { first_calls.fetch_add(1); }), -1);
    lcdsim::queue_touch(0, 1, 1);
    delay(30);
    lcdsim::wait_for_interrupts();
    EXPECT_EQ(first_calls.load(), 0);
    // The fault goes with reset(), as every injected fault does.
    lcdsim::reset();
    EXPECT_EQ(wiringPiISR(kTpInt, INT_EDGE_FALLING, [] { first_calls.fetch_add(1); }), 0);
}

TEST(Interrupt, RisingEdgeRegistrationSeesNoFallingEdges)
{
    open_touch();
    wiringPiISR(kTpInt, INT_EDGE_RISING, [] { first_calls.fetch_add(1); });
    lcdsim::queue_touch(0, 1, 1);
    delay(30);
    EXPECT_EQ(first_calls.load(), 0);
}

}  // namespace
