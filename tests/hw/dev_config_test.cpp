// Hardware access layer against the emulated module: start-up, pins, SPI
// and I2C transactions as they appear on the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "bus_trace.h"
#include "captured_output.h"
#include "emulated_module.h"
#include "lcdsim.h"
#include "platform.h"

using hwtest::events;
using testsupport::quietly;
using testsupport::stdout_of;

namespace {

// Takes its place in stdout once the GPIO library has started. The spi, i2c and refused-pin cases
// below expect it ahead of their error line, while the gpio case expects a failure line instead.
// The match is exact, down to the double blank and the closing \r\n.
constexpr char kSuccessLine[] = "Debug : set wiringPi lib success  !!! \r\n";
constexpr char kI2cLine[] = "WIRINGPI I2C Device\r\n";

// The fixture resets the emulator but does not start the module, so a test can inject a fault or
// capture the output before DEV_ModuleInit runs. Tests that need a running module call
// start_module_quietly, which resets again and leaves the trace empty.
class DevConfig : public testing::Test {
protected:
    void SetUp() override { lcdsim::reset(); }
};

TEST_F(DevConfig, StartUpSetsPinsBusesAndBacklightInOrder)
{
    uint8_t result = 0;
    const std::string output = stdout_of([&] { result = DEV_ModuleInit(); });

    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, std::string(kSuccessLine) + kI2cLine);
    // The whole trace is compared, so order counts as much as content. Pin 18 appears twice: first
    // as a plain output driven high, then, after SPI is open, switched to PWM at 512. The I2C
    // address is written in hex without a prefix, so 38 is 0x38.
    const std::vector<std::string> expected = {
        "mode 8 out",  "mode 27 out", "mode 25 out", "mode 18 out", "mode 4 in",
        "pull 4 up",   "mode 17 out", "write 8 1",   "write 18 1",  "spi-open 0 40000000",
        "mode 18 pwm", "pwm 18 512",  "i2c-open 38",
    };
    EXPECT_EQ(events(), expected);
    // The cast lets a negative handle fail the check even if fd is held in an unsigned type, where
    // a comparison with 0 would hold for each value.
    EXPECT_GE(static_cast<int>(fd), 0);
}

struct StartFailure {
    const char *name;
    lcdsim::Fault fault;
    std::string output;
    const char *last_event;  // nothing after it reaches the bus
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. It makes a failure show the case name instead of a dump of the object's bytes.
void PrintTo(const StartFailure &failure, std::ostream *out) { *out << failure.name; }

class DevConfigFailure : public DevConfig, public testing::WithParamInterface<StartFailure> {};

TEST_P(DevConfigFailure, PrintsWhatFailedAndReturnsOne)
{
    const StartFailure &failure = GetParam();
    // The fault has to be in place before DEV_ModuleInit, and after SetUp has reset the emulator.
    lcdsim::inject(failure.fault);

    uint8_t result = 0;
    const std::string output = stdout_of([&] { result = DEV_ModuleInit(); });

    EXPECT_EQ(result, 1);
    EXPECT_EQ(output, failure.output);
    const std::vector<std::string> trace = events();
    // Null stands for a start-up that ends before it touches a pin. In the other branch the ASSERT
    // guards back(), which is undefined on an empty vector.
    if (failure.last_event == nullptr) {
        EXPECT_TRUE(trace.empty());
    } else {
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), failure.last_event);
    }
}

// Each expected output holds the lines of the steps that passed, then the error. The failed open
// is itself traced, which is why the last event of the spi and i2c cases is the very call that
// fails.
INSTANTIATE_TEST_SUITE_P(
    Faults, DevConfigFailure,
    testing::Values(StartFailure{"gpio", lcdsim::Fault::gpio,
                                 "Debug : set wiringPi lib failed\t!!! \r\n", nullptr},
                    StartFailure{"spi", lcdsim::Fault::spi,
                                 std::string(kSuccessLine) +
                                     "Debug : open SPI channel 0 failed !!! \r\n",
                                 "spi-open 0 40000000"},
                    StartFailure{"i2c", lcdsim::Fault::i2c,
                                 std::string(kSuccessLine) + kI2cLine +
                                     "Debug : open I2C device 0x38 failed !!! \r\n",
                                 "i2c-open 38"}),
    [](const testing::TestParamInfo<StartFailure> &info) { return std::string(info.param.name); });

// A line that another driver or program holds ends the start-up at that pin.
TEST_F(DevConfig, PinThatCannotBeHadFailsTheStartUp)
{
    // Pin 25 is the third to be configured, after 8 and 27. Its mode call is traced although it is
    // refused, and then nothing follows: no mode for pin 18 and no SPI open.
    lcdsim::refuse_pin(25);
    uint8_t result = 0;
    const std::string output = stdout_of([&] { result = DEV_ModuleInit(); });

    EXPECT_EQ(result, 1);
    EXPECT_EQ(output, std::string(kSuccessLine) + "Debug : set GPIO 25 failed !!! \r\n");
    EXPECT_EQ(events(), (std::vector<std::string>{"mode 8 out", "mode 27 out", "mode 25 out"}));
}

struct ModeCase {
    uint16_t mode;
    std::vector<std::string> events;
};

void PrintTo(const ModeCase &c, std::ostream *out) { *out << "mode " << c.mode; }

class DevGpioMode : public DevConfig, public testing::WithParamInterface<ModeCase> {};

TEST_P(DevGpioMode, ZeroIsInputWithPullUpAnythingElsePlainOutput)
{
    hwtest::start_module_quietly();
    // Start-up does not configure pin 22, and its own events are already cleared, so the trace
    // holds just what this call does.
    DEV_GPIO_Mode(22, GetParam().mode);
    EXPECT_EQ(events(), GetParam().events);
}

// 1 and 0xFFFF are the ends of the non-zero range of a uint16_t. Only 0 adds a pull-up event after
// the mode.
INSTANTIATE_TEST_SUITE_P(Modes, DevGpioMode,
                         testing::Values(ModeCase{0, {"mode 22 in", "pull 22 up"}},
                                         ModeCase{1, {"mode 22 out"}}, ModeCase{2, {"mode 22 out"}},
                                         ModeCase{0xFFFF, {"mode 22 out"}}),
                         [](const testing::TestParamInfo<ModeCase> &info) {
                             return "mode_" + std::to_string(info.param.mode);
                         });

TEST_F(DevConfig, DigitalWriteAndReadPassLevels)
{
    hwtest::start_module_quietly();
    DEV_Digital_Write(LCD_RST, 0);
    DEV_Digital_Write(LCD_RST, 1);
    EXPECT_EQ(DEV_Digital_Read(TP_INT), 1);  // pulled up, nothing touching
    EXPECT_EQ(events(), (std::vector<std::string>{"write 27 0", "write 27 1", "read 4 1"}));
}

TEST_F(DevConfig, SetBacklightPassesTheValueUnchanged)
{
    hwtest::start_module_quietly();
    // Start-up sets 512. 1024 and 65535 lie beyond 1023 and still arrive as given, so the layer
    // neither clamps nor scales; a caller has to keep to the range it wants.
    for (uint16_t value : {0, 1, 512, 1023, 1024, 65535})
        DEV_SetBacklight(value);
    EXPECT_EQ(events(), (std::vector<std::string>{"pwm 18 0", "pwm 18 1", "pwm 18 512",
                                                  "pwm 18 1023", "pwm 18 1024", "pwm 18 65535"}));
}

TEST_F(DevConfig, DelayAdvancesTheClockByItsArgument)
{
    hwtest::start_module_quietly();
    // The clock is compared as a difference because start-up may already have moved it.
    const uint64_t before = lcdsim::now_ms();
    DEV_Delay_ms(1234);
    EXPECT_EQ(lcdsim::now_ms() - before, 1234u);
    EXPECT_EQ(events(), std::vector<std::string>{"delay 1234"});
}

TEST_F(DevConfig, WriteByteIsOneOneByteTransfer)
{
    hwtest::start_module_quietly();
    DEV_Digital_Write(LCD_DC, 0);
    DEV_SPI_WriteByte(0xA5);
    EXPECT_EQ(events(), (std::vector<std::string>{"write 25 0", "spi 0 dc=0 1 a5"}));
}

TEST_F(DevConfig, TransfersOverwriteTheirBufferButWriteNByteKeepsTheCallers)
{
    hwtest::start_module_quietly();
    DEV_Digital_Write(LCD_DC, 0);

    // What makes the copy necessary: the received bytes replace the sent ones.
    std::array<uint8_t, 4> raw = {0x5A, 0x5A, 0x5A, 0x5A};
    wiringPiSPIDataRW(0, raw.data(), raw.size());
    // If the bus echoed the sent bytes, the check on the caller's buffer below would pass even
    // without a copy, so the test stops here in that case.
    ASSERT_NE(raw, (std::array<uint8_t, 4>{0x5A, 0x5A, 0x5A, 0x5A}))
        << "the emulated SPI bus gives nothing back";

    std::array<uint8_t, 4> data = {0x5A, 0x5A, 0x5A, 0x5A};
    DEV_SPI_Write_nByte(data.data(), data.size());
    EXPECT_EQ(data, (std::array<uint8_t, 4>{0x5A, 0x5A, 0x5A, 0x5A}));
    EXPECT_EQ(events().back(), "spi 0 dc=0 4 5a 5a 5a 5a");
}

// Up to 4096 bytes go in one transfer; longer blocks in 4096-byte pieces.
TEST_F(DevConfig, WriteNByteSplitsOnlyPast4096Bytes)
{
    hwtest::start_module_quietly();
    DEV_Digital_Write(LCD_DC, 0);
    std::vector<uint8_t> data(4096 + 4096 + 3);
    std::iota(data.begin(), data.end(), uint8_t{0});
    // The expected pieces are cut from this copy rather than from data, so a changed caller's
    // buffer cannot alter the expectation. The last check compares the two.
    const std::vector<uint8_t> original = data;

    // 1, 640 and 4096 bytes give one transfer each, 4097 gives 4096 + 1, and 8195 gives 4096 +
    // 4096 + 3: eight transfers after the D/C write.
    for (uint32_t length : {1u, 640u, 4096u, 4097u, 8195u})
        DEV_SPI_Write_nByte(data.data(), length);

    auto piece = [&](std::size_t from, std::size_t length) {
        return hwtest::spi_event(
            0, std::vector<uint8_t>(original.begin() + from, original.begin() + from + length));
    };
    const std::vector<std::string> expected = {
        "write 25 0",   piece(0, 1),    piece(0, 640),     piece(0, 4096), piece(0, 4096),
        piece(4096, 1), piece(0, 4096), piece(4096, 4096), piece(8192, 3),
    };
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(data, original);
}

TEST_F(DevConfig, SpiIsOkWhileEveryWriteAndFlushSucceeds)
{
    hwtest::start_module_quietly();
    const std::vector<uint8_t> data(4096 + 3, 0x5A);
    DEV_SPI_WriteByte(0xA5);
    DEV_SPI_Write_nByte(data.data(), data.size());
    // A flush can fail by itself, as the flush case below shows, so it comes before the status is
    // read.
    DEV_SPI_Flush();
    EXPECT_TRUE(DEV_SPI_Ok());
}

// Each SPI call of the layer on a channel that did not open.
struct SpiFailureCase {
    const char *name;
    void (*call)();
};

void PrintTo(const SpiFailureCase &c, std::ostream *out) { *out << c.name; }

class DevSpiFailure : public DevConfig, public testing::WithParamInterface<SpiFailureCase> {};

TEST_P(DevSpiFailure, FailedCallTurnsSpiOkFalseForGood)
{
    lcdsim::inject(lcdsim::Fault::spi);
    uint8_t result = 0;
    quietly([&] { result = DEV_ModuleInit(); });
    ASSERT_EQ(result, 1);
    // A channel that fails to open does not yet clear the status. Checking that here ties the
    // false below to the call under test.
    ASSERT_TRUE(DEV_SPI_Ok()) << "start-up writes nothing on SPI";

    GetParam().call();
    EXPECT_FALSE(DEV_SPI_Ok());

    // The channel opens after all; the failure is not forgotten.
    lcdsim::clear_faults();
    // The channel is opened directly, without a second DEV_ModuleInit, so the status checked at
    // the end is the one carried over from the failed call.
    ASSERT_GE(wiringPiSPISetup(DEV_SPI_CHANNEL, DEV_SPI_CLOCK_HZ), 0);
    DEV_SPI_WriteByte(0xA5);
    DEV_SPI_Flush();
    EXPECT_EQ(events().back(), "spi 0 dc=1 1 a5");
    EXPECT_FALSE(DEV_SPI_Ok());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DevSpiFailure,
    testing::Values(SpiFailureCase{"write_byte", [] { DEV_SPI_WriteByte(0xA5); }},
                    SpiFailureCase{"write_n_byte",
                                   [] {
                                       const std::array<uint8_t, 3> data = {1, 2, 3};
                                       DEV_SPI_Write_nByte(data.data(), data.size());
                                   }},
                    SpiFailureCase{"flush", [] { DEV_SPI_Flush(); }}),
    [](const testing::TestParamInfo<SpiFailureCase> &info) {
        return std::string(info.param.name);
    });

class DevI2c : public DevConfig {
protected:
    // This replaces DevConfig::SetUp without calling it, since start_module_quietly does the reset
    // itself.
    void SetUp() override { hwtest::start_module_quietly(); }
};

TEST_F(DevI2c, ReadIsOneTransactionOfTheRegisterAndTheBytes)
{
    lcdsim::set_touch_registers(0x02, {0x01, 0x12, 0x34, 0x05, 0x67});
    // One byte longer than the read: the sixth 0xEE has to survive, which shows that nothing is
    // stored past the requested length.
    std::array<uint8_t, 6> value = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

    EXPECT_TRUE(I2C_Read_nByte(0x02, value.data(), 5));

    EXPECT_EQ(value, (std::array<uint8_t, 6>{0x01, 0x12, 0x34, 0x05, 0x67, 0xEE}));
    EXPECT_EQ(events(), (std::vector<std::string>{"i2c-read-reg 02 01 12 34 05 67"}));
}

TEST_F(DevI2c, ReadOfLengthZeroWritesTheRegisterAndReadsNothing)
{
    // With length 0 the call still addresses the device and reports success, but the trace line
    // ends at the register and the value keeps its fill.
    uint8_t value = 0xEE;
    EXPECT_TRUE(I2C_Read_nByte(0xA8, &value, 0));
    EXPECT_EQ(value, 0xEE);
    EXPECT_EQ(events(), std::vector<std::string>{"i2c-read-reg a8"});
}

TEST_F(DevI2c, FailedReadIsReportedAndNotStored)
{
    // Injected after start-up, so opening the device succeeds and just the reads fail.
    lcdsim::inject(lcdsim::Fault::i2c_read);
    std::array<uint8_t, 2> value = {0xEE, 0xEE};
    EXPECT_FALSE(I2C_Read_nByte(0x02, value.data(), 2));
    EXPECT_EQ(value, (std::array<uint8_t, 2>{0xEE, 0xEE}));
}

TEST_F(DevI2c, WriteSendsTheRegisterHighByteFirstThenTheBytes)
{
    const std::array<uint8_t, 2> value = {0x7F, 0x80};
    // The write sends a two-byte register, 0x1234 as 12 34, and then each data byte in a write of
    // its own. The read above puts a single register byte on the bus.
    EXPECT_TRUE(I2C_Write_nByte(0x1234, value.data(), value.size()));
    EXPECT_EQ(events(),
              (std::vector<std::string>{"i2c-write 12 34", "i2c-write 7f", "i2c-write 80"}));
}

}  // namespace
