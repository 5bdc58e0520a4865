// Panel sleep and wake against the emulated module: the bytes, D/C levels
// and delays on the bus, the waits the controller needs, the backlight, and
// the glass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "bus_trace.h"
#include "emulated_module.h"
#include "lcdsim.h"
#include "st7796.h"

using hwtest::append_command;
using hwtest::events;

namespace {

// Each test starts with the panel awake, one lit pixel at (10, 20) and an empty trace. The
// parameterised wake tests inherit this.
class St7796Power : public testing::Test {
protected:
    void SetUp() override
    {
        hwtest::start_module_quietly();
        st7796_init();
        st7796_draw_rectangle(10, 20, 10, 20, 0x07E0);
        // Drops the events of the start-up and of the pixel, so that events() holds only what the
        // test itself causes.
        lcdsim::clear_trace();
    }

    // Runs after each test here, so a fault logged by the emulator fails a test whose own
    // expectations all held. Comparing the whole log prints its entries.
    void TearDown() override { EXPECT_EQ(lcdsim::fault_log(), std::vector<std::string>{}); }
};

// The trace of a sleep with no wait due. When one is due it falls between the two commands, so
// SleepRightAfterAWakeWaitsOutThe120Ms builds its own list.
std::vector<std::string> sleep_events()
{
    std::vector<std::string> expected;
    append_command(expected, 0x28);
    append_command(expected, 0x10);
    expected.push_back("pwm 18 0");
    return expected;
}

// Sleep Out after the rest of the 120 ms, if any, then 5 ms, Display On and
// the backlight at value.
std::vector<std::string> wake_events(uint32_t wait_ms, uint16_t value)
{
    std::vector<std::string> expected;
    // With nothing left to wait, the trace must hold no delay event at all, not a "delay 0".
    if (wait_ms > 0)
        expected.push_back("delay " + std::to_string(wait_ms));
    append_command(expected, 0x11);
    expected.push_back("delay 5");
    append_command(expected, 0x29);
    expected.push_back("pwm 18 " + std::to_string(value));
    return expected;
}

TEST_F(St7796Power, SleepSendsDisplayOffSleepInAndTurnsTheBacklightOff)
{
    const uint64_t start = lcdsim::now_ms();
    st7796_sleep();
    EXPECT_EQ(events(), sleep_events());
    EXPECT_EQ(lcdsim::now_ms(), start);  // nothing to wait for after init
    const lcdsim::PanelState panel = lcdsim::panel();
    EXPECT_TRUE(panel.sleeping);
    EXPECT_FALSE(panel.display_on);
    EXPECT_EQ(lcdsim::pixel(10, 20), 0x07E0);  // the frame memory keeps its pixels
    // The pixel is still in frame memory but the glass reads 0, as the display is off.
    EXPECT_EQ(lcdsim::glass(10, 20), 0);
}

struct WakeCase {
    const char *name;
    uint32_t asleep_ms;  // between st7796_sleep and st7796_wake
    uint32_t wait_ms;    // what st7796_wake must still wait
};

void PrintTo(const WakeCase &c, std::ostream *os) { *os << c.name; }

class St7796Wake : public St7796Power, public testing::WithParamInterface<WakeCase> {};

// After 30 ms asleep, for example, the wake waits 120 - 30 = 90 ms and then 5 ms, so the clock
// moves on by 95.
TEST_P(St7796Wake, WaitsOutTheRestOf120MsThenWakesWithTheBacklightAtItsStartValue)
{
    const WakeCase &c = GetParam();
    st7796_sleep();
    if (c.asleep_ms > 0)
        DEV_Delay_ms(c.asleep_ms);
    // Removes the sleep's events and the test's own delay, which would otherwise look like a wait
    // made by st7796_wake.
    lcdsim::clear_trace();
    const uint64_t start = lcdsim::now_ms();
    st7796_wake();
    EXPECT_EQ(events(), wake_events(c.wait_ms, DEV_BACKLIGHT_START));
    EXPECT_EQ(lcdsim::now_ms() - start, c.wait_ms + 5);
    EXPECT_FALSE(lcdsim::panel().sleeping);
    EXPECT_TRUE(lcdsim::panel().display_on);
    EXPECT_EQ(lcdsim::glass(10, 20), 0x07E0);
}

// 119 and 120 sit on either side of the limit. The hour checks that a sleep far longer than 120 ms
// leaves a wait of 0, where a plain unsigned 120 - asleep_ms would wrap.
INSTANTIATE_TEST_SUITE_P(St7796Power, St7796Wake,
                         testing::Values(WakeCase{"at_once", 0, 120}, WakeCase{"after_30", 30, 90},
                                         WakeCase{"after_119", 119, 1},
                                         WakeCase{"after_120", 120, 0},
                                         WakeCase{"after_an_hour", 3'600'000, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// The sleep itself writes 0 to the backlight, so the 300 has to be remembered across it.
TEST_F(St7796Power, WakeBringsBackTheLastBacklightValue)
{
    DEV_SetBacklight(300);
    st7796_sleep();
    DEV_Delay_ms(500);
    lcdsim::clear_trace();
    st7796_wake();
    EXPECT_EQ(events(), wake_events(0, 300));
}

TEST_F(St7796Power, SleepRightAfterAWakeWaitsOutThe120Ms)
{
    st7796_sleep();
    // Longer than 120 ms, so the wake sends Sleep Out without a wait first.
    DEV_Delay_ms(200);
    st7796_wake();  // Sleep Out, then 5 ms
    DEV_Delay_ms(15);
    lcdsim::clear_trace();
    const uint64_t start = lcdsim::now_ms();
    st7796_sleep();
    std::vector<std::string> expected;
    append_command(expected, 0x28);
    // The 120 ms count from Sleep Out, not from the return of st7796_wake. Display Off goes out
    // before the wait, and only Sleep In is held back.
    expected.push_back("delay 100");  // 120 - 5 - 15
    append_command(expected, 0x10);
    expected.push_back("pwm 18 0");
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(lcdsim::now_ms() - start, 100u);
}

}  // namespace
