// FT6336U touch driver against the emulated module: reset, identification,
// interrupt flag and the I2C transactions of each report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "bus_trace.h"
#include "captured_output.h"
#include "emulated_module.h"
#include "ft6336u.h"
#include "lcdsim.h"
#include "st7796.h"

// headers_c.c
extern "C" bool c_paint_touch(touch_data_t *touch);
// C linkage lets this C++ test link to functions compiled as C. The last test compares the
// returned handle with fd to show that both languages see the same variable.
extern "C" uint32_t c_touch_handle(void);

using hwtest::events;
using testsupport::quietly;
using testsupport::stdout_of;

namespace {

// Both values lie far outside the 320 x 480 panel, so a coordinate stored by the driver cannot
// pass for an untouched one. The count below is likewise far from the 0 to 2 that the driver
// stores in these tests.
constexpr touch_coords_t kUntouched = {0xDEAD, 0xBEEF};
constexpr uint16_t kUntouchedCount = 0x5555;

touch_data_t untouched_record() { return {{kUntouched, kUntouched}, kUntouchedCount}; }

// Bus events of one register read: one transaction.
std::vector<std::string> read_events(uint8_t reg, const std::vector<uint8_t> &bytes)
{
    // Register 0x02 with the byte 0x01 becomes "i2c-read-reg 02 01". With no bytes the line ends
    // at the register, without a trailing blank.
    return {"i2c-read-reg " + hwtest::hex({reg}) + (bytes.empty() ? "" : " " + hwtest::hex(bytes))};
}

// The first list is taken by value, so it can be extended and returned while the caller's stays as
// it was. Its main use is a read of the count followed by a read of the points.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The module is started but ft6336u_init is not called, so each test picks the mode: without it
// get_touch_data reads at each call, and after it a read needs the flag set, unless the interrupt
// was refused.
class Ft6336u : public testing::Test {
protected:
    void SetUp() override { hwtest::start_module_quietly(); }

    // Interrupt mode, with the initial read that the set flag causes done.
    void init_and_drain()
    {
        quietly(ft6336u_init);
        touch_data_t record;
        // Init leaves the flag set, so this call reads once and clears it. Without it, the first
        // call in a test would read even with no edge, and the tests that depend on an edge would
        // prove nothing.
        get_touch_data(&record);
        lcdsim::clear_trace();
    }

    // A falling edge whose callback has run when this returns.
    static void report_edge()
    {
        lcdsim::pulse_touch_interrupt();
        // Without the wait, get_touch_data could run before the callback has set the flag and
        // return false.
        lcdsim::wait_for_interrupts();
    }
};

TEST_F(Ft6336u, ResetPulseHoldsThenWaitsForBoot)
{
    ft6336u_touch_rst();
    EXPECT_EQ(events(),
              (std::vector<std::string>{"write 17 0", "delay 100", "write 17 1", "delay 200"}));
}

TEST_F(Ft6336u, InitResetsReadsTheIdAndRegistersTheInterrupt)
{
    lcdsim::set_touch_registers(0xA8, {0x11});
    const std::string output = stdout_of(ft6336u_init);

    EXPECT_EQ(output, "Debug : ft6336u id:11\r\n");
    // The id is read only after the reset pulse and its 200 ms wait, and the interrupt is
    // registered last.
    const std::vector<std::string> expected = {
        "write 17 0", "delay 100", "write 17 1", "delay 200", "i2c-read-reg a8 11", "isr 4 falling",
    };
    EXPECT_EQ(events(), expected);
}

struct IdCase {
    uint8_t id;
    std::string output;
};

// The cast is needed because a uint8_t would be streamed as a character, not as a number.
void PrintTo(const IdCase &c, std::ostream *out) { *out << "id " << int(c.id); }

class Ft6336uId : public Ft6336u, public testing::WithParamInterface<IdCase> {};

TEST_P(Ft6336uId, PrintsANonZeroIdInLowerCaseHex)
{
    lcdsim::set_touch_registers(0xA8, {GetParam().id});
    EXPECT_EQ(stdout_of(ft6336u_init), GetParam().output);
}

// Zero prints no line at all. The hex has no leading zero, so 0x0A appears as "a".
INSTANTIATE_TEST_SUITE_P(Ids, Ft6336uId,
                         testing::Values(IdCase{0x00, ""}, IdCase{0x0A, "Debug : ft6336u id:a\r\n"},
                                         IdCase{0x11, "Debug : ft6336u id:11\r\n"},
                                         IdCase{0xFF, "Debug : ft6336u id:ff\r\n"}),
                         [](const testing::TestParamInfo<IdCase> &info) {
                             return "id_" + std::to_string(info.param.id);
                         });

TEST_F(Ft6336u, FailedIdReadPrintsNothingAndInitGoesOn)
{
    lcdsim::inject(lcdsim::Fault::i2c_read);
    EXPECT_EQ(stdout_of(ft6336u_init), "");
    // The id is only reported: failing to read it does not keep the driver from registering the
    // interrupt.
    EXPECT_EQ(events().back(), "isr 4 falling");
}

TEST_F(Ft6336u, BeforeInitEveryCallReads)
{
    ft6336u_touch_rst();
    // From register 0x02 on: the count, then x high, x low, y high and y low, with two more bytes
    // to a point. The driver mirrors x, so 0x000A becomes 319 - 10 = 309, while y is taken as it
    // is: 0x0014 is 20.
    lcdsim::set_touch_registers(0x02, {0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x00});
    lcdsim::clear_trace();

    const std::vector<std::string> one_read =
        concat(read_events(0x02, {0x01}), read_events(0x03, {0x00, 0x0A, 0x00, 0x14, 0x00, 0x00}));
    for (int call = 0; call < 3; ++call) {
        touch_data_t record = untouched_record();
        EXPECT_TRUE(get_touch_data(&record));
        EXPECT_EQ(record.touch_num, 1);
        EXPECT_EQ(record.coords[0].x, 309);
        EXPECT_EQ(record.coords[0].y, 20);
        EXPECT_EQ(events(), one_read) << "call " << call;
        lcdsim::clear_trace();
    }
}

struct ModeCase {
    const char *name;
    bool isr_refused;
    // Its length also sets how many calls the test makes.
    std::vector<bool> reads;  // whether each call before any edge reads
};

void PrintTo(const ModeCase &c, std::ostream *out) { *out << c.name; }

class Ft6336uMode : public Ft6336u, public testing::WithParamInterface<ModeCase> {};

// With the interrupt, only the first call and each edge read the controller;
// when wiringPiISR refuses, the driver polls: every call reads.
TEST_P(Ft6336uMode, ReadsOnlyWhenAReportMayBeThere)
{
    // The refusal must be in place before init, which is where the interrupt is registered.
    if (GetParam().isr_refused)
        lcdsim::inject(lcdsim::Fault::isr);
    quietly(ft6336u_init);
    // The attempt is traced even when it is refused, so this line is the same in both modes.
    EXPECT_EQ(events().back(), "isr 4 falling");
    lcdsim::set_touch_registers(0x02, {0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x00});
    const std::vector<std::string> one_read =
        concat(read_events(0x02, {0x01}), read_events(0x03, {0x00, 0x0A, 0x00, 0x14, 0x00, 0x00}));

    for (std::size_t call = 0; call < GetParam().reads.size(); ++call) {
        lcdsim::clear_trace();
        touch_data_t record = untouched_record();
        const bool reads = GetParam().reads[call];
        EXPECT_EQ(get_touch_data(&record), reads) << "call " << call;
        EXPECT_EQ(record.coords[0].x, reads ? 309 : kUntouched.x) << "call " << call;
        // A call that does not read returns false, leaves the record alone and puts nothing on the
        // bus.
        EXPECT_EQ(events(), reads ? one_read : std::vector<std::string>{}) << "call " << call;
    }
    // An edge (a callback where one is registered) gives one read either way.
    report_edge();
    lcdsim::clear_trace();
    touch_data_t record = untouched_record();
    EXPECT_TRUE(get_touch_data(&record));
    EXPECT_EQ(events(), one_read);
}

INSTANTIATE_TEST_SUITE_P(Modes, Ft6336uMode,
                         testing::Values(ModeCase{"interrupt", false, {true, false, false}},
                                         ModeCase{"polling", true, {true, true, true}}),
                         [](const testing::TestParamInfo<ModeCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Ft6336u, FirstCallAfterInitReadsWithoutAnEdge)
{
    quietly(ft6336u_init);
    // The far corner of the panel: raw x 0 gives 319 - 0 = 319, and y 0x01DF is 479.
    lcdsim::set_touch_registers(0x02, {0x01, 0x00, 0x00, 0x01, 0xDF, 0x00, 0x00});
    lcdsim::clear_trace();

    touch_data_t record = untouched_record();
    EXPECT_TRUE(get_touch_data(&record));
    EXPECT_EQ(record.coords[0].x, 319);
    EXPECT_EQ(record.coords[0].y, 479);
    EXPECT_EQ(events(), concat(read_events(0x02, {0x01}),
                               read_events(0x03, {0x00, 0x00, 0x01, 0xDF, 0x00, 0x00})));
}

TEST_F(Ft6336u, WithTheFlagClearNothingIsReadAndTheRecordIsKept)
{
    init_and_drain();
    // A point is waiting in the registers but no edge announces it. A mistaken read would store
    // 309, 20 and show up in the checks below.
    lcdsim::set_touch_registers(0x02, {0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x00});
    lcdsim::clear_trace();

    touch_data_t record = untouched_record();
    EXPECT_FALSE(get_touch_data(&record));
    EXPECT_EQ(record.touch_num, kUntouchedCount);
    EXPECT_EQ(record.coords[0].x, kUntouched.x);
    EXPECT_EQ(record.coords[1].y, kUntouched.y);
    EXPECT_TRUE(events().empty()) << testing::PrintToString(events());
}

TEST_F(Ft6336u, EdgesBeforeACallMergeIntoOneRead)
{
    // The edges set one flag rather than adding to a count, so the first call takes the report and
    // the second finds nothing. The registers are filled after the edges, as their content matters
    // only when the read happens.
    init_and_drain();
    for (int i = 0; i < 3; ++i)
        lcdsim::pulse_touch_interrupt();
    lcdsim::wait_for_interrupts();
    lcdsim::set_touch_registers(0x02, {0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x00});

    touch_data_t record = untouched_record();
    EXPECT_TRUE(get_touch_data(&record));
    EXPECT_FALSE(get_touch_data(&record));
}

struct CountCase {
    const char *name;
    std::vector<uint8_t> registers;  // from 0x02 on
    bool result;
    uint16_t touch_num;
    std::vector<touch_coords_t> stored;  // the rest keeps kUntouched
    std::vector<std::string> bus;
};

void PrintTo(const CountCase &c, std::ostream *out) { *out << c.name; }

class Ft6336uReport : public Ft6336u, public testing::WithParamInterface<CountCase> {};

TEST_P(Ft6336uReport, ReadsOnlyTheReportedPoints)
{
    const CountCase &c = GetParam();
    init_and_drain();
    // init_and_drain has cleared the flag, so without this edge the call would not read at all.
    report_edge();
    lcdsim::set_touch_registers(0x02, c.registers);
    lcdsim::clear_trace();

    touch_data_t record = untouched_record();
    EXPECT_EQ(get_touch_data(&record), c.result);
    EXPECT_EQ(record.touch_num, c.touch_num);
    for (std::size_t k = 0; k < 2; ++k) {
        // Points beyond the stored list must still hold the fill, which shows that one reported
        // point leaves the second entry alone.
        const touch_coords_t want = k < c.stored.size() ? c.stored[k] : kUntouched;
        EXPECT_EQ(record.coords[k].x, want.x) << "point " << k;
        EXPECT_EQ(record.coords[k].y, want.y) << "point " << k;
    }
    EXPECT_EQ(events(), c.bus);
}

// The first point decodes to 309, 20. The second has raw x 0x013F, which is 319 and mirrors to 0,
// and y 0x01DF, which is 479.
const std::vector<uint8_t> kTwoPoints = {0x00, 0x0A, 0x00, 0x14, 0x00, 0x00,
                                         0x01, 0x3F, 0x01, 0xDF, 0x00, 0x00};

// Both points are present whatever the count says, so the number of bytes read can only follow
// from the count.
std::vector<uint8_t> with_count(uint8_t count)
{
    // Sized up front: GCC 12 for armhf warns falsely on an insert here.
    std::vector<uint8_t> out(1 + kTwoPoints.size());
    out[0] = count;
    std::copy(kTwoPoints.begin(), kTwoPoints.end(), out.begin() + 1);
    return out;
}

// Count 1 reads 6 more bytes and count 2 reads 12, in one transaction. For 0, 3 and 0xFF the read
// stops after the count: touch_num becomes 0, the coordinates stay and the result is false.
INSTANTIATE_TEST_SUITE_P(
    Counts, Ft6336uReport,
    testing::Values(CountCase{"none", with_count(0), false, 0, {}, read_events(0x02, {0x00})},
                    CountCase{"one",
                              with_count(1),
                              true,
                              1,
                              {{309, 20}},
                              concat(read_events(0x02, {0x01}),
                                     read_events(0x03, {0x00, 0x0A, 0x00, 0x14, 0x00, 0x00}))},
                    CountCase{"two",
                              with_count(2),
                              true,
                              2,
                              {{309, 20}, {0, 479}},
                              concat(read_events(0x02, {0x02}), read_events(0x03, kTwoPoints))},
                    CountCase{"three", with_count(3), false, 0, {}, read_events(0x02, {0x03})},
                    CountCase{"ff", with_count(0xFF), false, 0, {}, read_events(0x02, {0xFF})}),
    [](const testing::TestParamInfo<CountCase> &info) { return std::string(info.param.name); });

// One point waiting behind an edge, and every I2C read failing.
class Ft6336uFailedRead : public Ft6336u {
protected:
    // The order matters. The drain needs a working bus, because a failed read leaves the flag set;
    // with the fault injected earlier, the report would no longer be waiting on account of the
    // edge alone.
    void SetUp() override
    {
        Ft6336u::SetUp();
        init_and_drain();
        report_edge();
        lcdsim::set_touch_registers(0x02, with_count(1));
        lcdsim::inject(lcdsim::Fault::i2c_read);
    }
};

TEST_F(Ft6336uFailedRead, ReturnsFalseAndStoresNothing)
{
    touch_data_t record = untouched_record();
    EXPECT_FALSE(get_touch_data(&record));
    // A failed read leaves even the count alone, unlike a successful read of 0 or 3, which stores
    // 0.
    EXPECT_EQ(record.touch_num, kUntouchedCount);
    EXPECT_EQ(record.coords[0].x, kUntouched.x);
    EXPECT_EQ(record.coords[0].y, kUntouched.y);
}

TEST_F(Ft6336uFailedRead, IsTriedAgainAtTheNextPollWithoutAnEdge)
{
    touch_data_t record = untouched_record();
    EXPECT_FALSE(get_touch_data(&record));

    // No new edge: each poll reads while the bus fails...
    lcdsim::clear_trace();
    EXPECT_FALSE(get_touch_data(&record));
    // Only the count is tried: once that read fails, no read of the points follows.
    EXPECT_EQ(events(), std::vector<std::string>{"i2c-read-reg 02 nack"});

    // ... and the first that gets through takes the waiting report.
    lcdsim::clear_faults();
    lcdsim::clear_trace();
    // The edge from SetUp is still pending because the failed reads did not use it up. This
    // successful read does, so the next call returns false.
    EXPECT_TRUE(get_touch_data(&record));
    EXPECT_EQ(record.touch_num, 1);
    EXPECT_EQ(record.coords[0].x, 309);
    EXPECT_EQ(record.coords[0].y, 20);
    EXPECT_EQ(events(), concat(read_events(0x02, {0x01}),
                               read_events(0x03, {0x00, 0x0A, 0x00, 0x14, 0x00, 0x00})));
    EXPECT_FALSE(get_touch_data(&record)) << "the report was taken";
}

TEST_F(Ft6336u, QueuedTouchComesBackAtThePanelPoint)
{
    init_and_drain();
    const uint64_t at = lcdsim::now_ms() + 5;
    // The touch is due 5 ms ahead, and the 10 ms delay moves the emulated clock past it. Points
    // are given in panel coordinates: x comes back as 12, so the registers must hold the mirrored
    // 319 - 12 = 307.
    lcdsim::queue_touch2(at, 12, 34, 300, 400);
    DEV_Delay_ms(10);

    touch_data_t record = untouched_record();
    ASSERT_TRUE(get_touch_data(&record));
    EXPECT_EQ(record.touch_num, 2);
    EXPECT_EQ(record.coords[0].x, 12);
    EXPECT_EQ(record.coords[0].y, 34);
    EXPECT_EQ(record.coords[1].x, 300);
    EXPECT_EQ(record.coords[1].y, 400);
}

TEST_F(Ft6336u, HeadersServeACProgram)
{
    // The display has to be initialised for the pixel check. ft6336u_init is not called, so the
    // driver polls and no edge is needed.
    st7796_init();
    lcdsim::set_touch_registers(0x02, with_count(1));
    touch_data_t record = untouched_record();
    EXPECT_TRUE(c_paint_touch(&record));
    EXPECT_EQ(lcdsim::pixel(309, 20), 0xF800);
    EXPECT_EQ(c_touch_handle(), fd);
}

}  // namespace
