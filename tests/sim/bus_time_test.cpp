// The bus-time model: the times it charges, worked out by hand from its
// constants (Pi 3: 40 MHz, 200 ns a byte; 15 us an ioctl, 2 us a transfer,
// 3 us a GPIO call, 15 us an I2C transaction and 10 us a bit).
#include "platform_ext.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace {

using lcdsim::Board;

lcdsim::BusModel board(Board b, size_t bufsiz = 4096)
{
    lcdsim::BusModel model;
    model.board = b;
    model.spi_bufsiz = bufsiz;
    return model;
}

// Power-on with the buses open and the model set; set-up calls cost nothing.
// The bytes go to a panel that takes them as data without a command (a
// fault on standard error that does not matter here).
int start(const lcdsim::BusModel &model)
{
    simtest::open_buses();
    const int fd = wiringPiI2CSetup(lcdsim::kTouchAddress);
    lcdsim::set_bus_model(model);
    lcdsim::clear_trace();
    return fd;
}

void write_bytes(size_t len, int times = 1)
{
    const std::vector<unsigned char> data(len, 0x5a);
    for (int i = 0; i < times; ++i)
        ASSERT_EQ(lcdkit_spi_write(0, data.data(), len), static_cast<int>(len));
}

TEST(BusTime, BoardsRunTheSmallestEvenDividerOfTheirSpiClock)
{
    struct Case {
        Board board;
        uint32_t requested, runs;
    } cases[] = {
        {Board::pi3, 40'000'000, 40'000'000},  // 400 MHz / 10
        {Board::pi4, 40'000'000, 35'714'285},  // 500 MHz / 14
        {Board::pi5, 40'000'000, 33'333'333},  // 200 MHz / 6
        {Board::pi3, 3'000'000, 2'985'074},    // 400 MHz / 134
        {Board::pi3, 500'000'000, 200'000'000}, {Board::pi3, 1, 400'000'000 / 65536},
        {Board::none, 40'000'000, 40'000'000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lcdsim::spi_clock_hz(c.board, c.requested), c.runs) << c.requested;
}

TEST(BusTime, EachBoardChargesWireTimeAtItsClock)
{
    const struct {
        Board board;
        uint64_t us;  // one ioctl of one 1000-byte transfer
    } cases[] = {
        {Board::pi3, 15 + 2 + 200}, {Board::pi4, 15 + 2 + 224}, {Board::pi5, 15 + 2 + 240}};
    for (const auto &c : cases) {
        start(board(c.board));
        std::vector<unsigned char> data(1000);
        ASSERT_EQ(wiringPiSPIDataRW(0, data.data(), 1000), 1000);
        EXPECT_EQ(lcdsim::now_us(), c.us) << static_cast<int>(c.board);
    }
}

TEST(BusTime, TraceCarriesMillisecondsToTheMicrosecond)
{
    start(board(Board::pi3));
    write_bytes(1, 3);  // one ioctl: 15 + 3 x (2 + 0.2)
    digitalWrite(simtest::kLcdDc, 0);
    unsigned char cmd = 0x2c;
    wiringPiSPIDataRW(0, &cmd, 1);
    write_bytes(4095);  // 15 + 2 + 819
    const std::vector<std::string> want = {
        "0.017 spi 0 dc=1 1 5a", "0.019 spi 0 dc=1 1 5a", "0.021 spi 0 dc=1 1 5a",
        "0.024 write 25 0",      "0.041 spi 0 dc=0 1 2c",
    };
    std::vector<std::string> lines = lcdsim::trace();
    ASSERT_EQ(lines.size(), want.size() + 1);
    EXPECT_EQ(lines.back().rfind("0.877 spi 0 dc=0 4095 5a 5a", 0), 0u);
    lines.pop_back();
    EXPECT_EQ(lines, want);
    EXPECT_EQ(lcdsim::now_us(), 877u);
    EXPECT_EQ(lcdsim::now_ms(), 0u);
}

TEST(BusTime, WriteOnlyTransfersBatchAsSpidevTakesThem)
{
    // Five bytes are polled, nine clocks each: 1.125 us on the wire, 3.125 us a transfer.
    constexpr uint64_t kFiveNs = 3125;
    const struct {
        size_t bufsiz;
        int kernel_bits;
        std::vector<std::pair<size_t, int>> writes;  // length, how many
        uint64_t us;
    } cases[] = {
        {4096, 64, {{5, 32}}, 15 + 32 * kFiveNs / 1000},         // 32 x 128 reserved = 4096
        {4096, 64, {{5, 33}}, 2 * 15 + 33 * kFiveNs / 1000},     // the 33rd needs a second ioctl
        {4096, 32, {{5, 64}}, 15 + 64 * kFiveNs / 1000},         // 64 x 64 on a 32-bit kernel
        {4096, 32, {{5, 65}}, 2 * 15 + 65 * kFiveNs / 1000},     //
        {4096, 64, {{2000, 2}}, 15 + 2 * 402},                   // 2 x 2048
        {4096, 64, {{2000, 3}}, 2 * 15 + 3 * 402},               //
        {4096, 64, {{4095, 1}, {5, 1}}, 2 * 15 + 821 + 3},       // 4095 reserves all 4096
        {65536, 64, {{5, 511}}, 15 + 511 * kFiveNs / 1000},      // 511 transfers at most
        {65536, 64, {{5, 512}}, 2 * 15 + 512 * kFiveNs / 1000},  //
        {65536, 64, {{65536, 1}}, 15 + 2 + 13107},               // 13107.2 us on the wire
    };
    for (const auto &c : cases) {
        lcdsim::BusModel model = board(Board::pi3, c.bufsiz);
        model.kernel_bits = c.kernel_bits;
        start(model);
        for (const auto &[len, times] : c.writes)
            write_bytes(len, times);
        EXPECT_EQ(lcdsim::now_us(), c.us) << c.bufsiz << " " << c.writes.size();
    }
}

// spi-bcm2835 polls a transfer shorter than its clock over 300,000 bytes
// (133 at the Pi 3's 40 MHz, 119 at the Pi 4's 35.7 MHz), a clock's pause
// after each byte, and sends longer ones by DMA without; the RP1's
// controller does not pause.
TEST(BusTime, ShortTransfersTakeNineClocksAByteOnBcm2835)
{
    const struct {
        Board board;
        size_t len;
        uint64_t ns;  // on the wire
    } cases[] = {
        {Board::pi3, 132, 132 * 9 * 25}, {Board::pi3, 133, 133 * 8 * 25},
        {Board::pi4, 118, 118 * 9 * 28}, {Board::pi4, 119, 119 * 8 * 28},
        {Board::pi5, 132, 132 * 8 * 30}, {Board::pi5, 133, 133 * 8 * 30},
    };
    for (const auto &c : cases) {
        lcdsim::BusModel model = board(c.board);
        model.spi_call_us = model.spi_transfer_us = 0;
        start(model);
        write_bytes(c.len);
        EXPECT_EQ(lcdsim::now_us(), c.ns / 1000) << static_cast<int>(c.board) << " " << c.len;
    }
}

// The three ways spi-bcm2835 sends a transfer: below a slower clock's
// polling limit (66 bytes at 20 MHz) and DMA's 96 bytes the ones between go
// from its interrupt, at nine clocks a byte. Out of turbo it keeps the
// limit it worked out at the full clock.
TEST(BusTime, Bcm2835PollsInterruptsOrUsesDmaByLengthAndClock)
{
    namespace pi = lcdkit::pi_bus;
    const struct {
        uint64_t requested_hz;
        size_t len;
        pi::SpiMode mode;
        uint64_t clock_ns;
        unsigned clocks;  // a byte
    } cases[] = {
        {40'000'000, 132, pi::SpiMode::polled, 25, 9},
        {40'000'000, 133, pi::SpiMode::dma, 25, 8},
        {20'000'000, 65, pi::SpiMode::polled, 50, 9},
        {20'000'000, 66, pi::SpiMode::interrupt, 50, 9},
        {20'000'000, 95, pi::SpiMode::interrupt, 50, 9},
        {20'000'000, 96, pi::SpiMode::dma, 50, 8},
    };
    for (const auto &c : cases) {
        for (bool full_speed : {true, false}) {
            const pi::SpiTiming timing = pi::spi_timing(Board::pi3, c.requested_hz, full_speed);
            EXPECT_EQ(pi::spi_mode(timing, c.len), c.mode) << c.requested_hz << " " << c.len;
            if (full_speed) {
                EXPECT_EQ(pi::spi_wire_ns(timing, c.len), c.len * c.clocks * c.clock_ns)
                    << c.requested_hz << " " << c.len;
            }
        }
    }
}

// Out of turbo the core clock drops and spi-bcm2835 keeps its divider: the
// Pi 3 runs 25 MHz, the Pi 4 14.3 MHz, and I2C drops with them.
TEST(BusTime, CoreOutOfTurboSlowsTheBcm2835Buses)
{
    const struct {
        Board board;
        uint32_t spi_hz;
        uint64_t i2c_read_us;  // 20 bits and 15 us
    } cases[] = {
        {Board::pi3, 25'000'000, 15 + 320},  // 62.5 kHz
        {Board::pi4, 14'285'714, 15 + 500},  // 40 kHz
        {Board::pi5, 33'333'333, 15 + 200},  // the RP1 keeps its clock
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lcdsim::spi_clock_hz(c.board, 40'000'000, false), c.spi_hz);
        lcdsim::BusModel model = board(c.board);
        model.core_full_speed = false;
        const int fd = start(model);
        wiringPiI2CRead(fd);
        EXPECT_EQ(lcdsim::now_us(), c.i2c_read_us) << static_cast<int>(c.board);
    }
}

TEST(BusTime, TransfersLargerThanBufsizAreRefusedAndReadWriteSplits)
{
    start(board(Board::pi3, 4096));
    EXPECT_EQ(lcdkit_spi_max_transfer(0), 4096u);
    std::vector<unsigned char> data(10000);
    EXPECT_EQ(lcdkit_spi_write(0, data.data(), 4097), -1);
    EXPECT_EQ(lcdsim::now_us(), 0u);
    ASSERT_EQ(wiringPiSPIDataRW(0, data.data(), 10000), 10000);
    EXPECT_EQ(lcdsim::now_us(), 3 * (15 + 2) + 2000u);  // three ioctls

    start(board(Board::pi3, 4000));  // not a multiple of the 128 bytes a transfer reserves
    EXPECT_EQ(lcdkit_spi_max_transfer(0), 3968u);
}

TEST(BusTime, QueueIsSentBeforeEveryOtherCall)
{
    const struct {
        const char *name;
        std::function<void(int fd)> call;
        uint64_t us;
    } cases[] = {
        {"flush", [](int) { lcdkit_spi_flush(0); }, 0},
        {"read", [](int) { digitalRead(simtest::kTpInt); }, 3},
        {"mode", [](int) { pinMode(simtest::kLcdDc, OUTPUT); }, 3},
        {"pull", [](int) { pullUpDnControl(simtest::kTpInt, PUD_UP); }, 3},
        {"pwm", [](int) { pwmWrite(18, 512); }, 3},
        {"delay", [](int) { delay(1); }, 1000},
        {"i2c", [](int fd) { wiringPiI2CRead(fd); }, 15 + 200},
        {"read-write",
         [](int) {
             unsigned char b[5] = {};
             wiringPiSPIDataRW(0, b, 5);
         },
         15 + 2 + 1},
    };
    for (const auto &c : cases) {
        const int fd = start(board(Board::pi3));
        write_bytes(5);
        c.call(fd);
        write_bytes(5);
        EXPECT_EQ(lcdsim::now_us(), 2 * (15 + 3) + c.us) << c.name;
    }
}

TEST(BusTime, WriteThatKeepsTheLevelCostsNothingAndKeepsTheQueue)
{
    start(board(Board::pi3));
    pinMode(simtest::kLcdDc, OUTPUT);  // the Linux backend requests it at level 0
    digitalWrite(simtest::kLcdDc, 0);
    EXPECT_EQ(lcdsim::now_us(), 3u);
    digitalWrite(simtest::kLcdDc, 1);
    EXPECT_EQ(lcdsim::now_us(), 6u);
    write_bytes(5);
    digitalWrite(simtest::kLcdDc, 1);
    write_bytes(5);  // the same ioctl
    EXPECT_EQ(lcdsim::now_us(), 6 + 15 + 2 * 3u);
    digitalWrite(simtest::kLcdDc, 0);
    write_bytes(5);  // sent after the level change: an ioctl of its own
    EXPECT_EQ(lcdsim::now_us(), 6 + 15 + 2 * 3 + 3 + 15 + 3u);
    // Every write is in the trace, with or without a call on the Pi.
    EXPECT_EQ(lcdsim::trace().size(), 8u);
}

TEST(BusTime, I2cTransactionsTakeTheirTimeAtOneHundredKilohertz)
{
    const int fd = start(board(Board::pi3));
    wiringPiI2CRead(fd);  // start, address, one byte, stop: 20 bits
    EXPECT_EQ(lcdsim::now_us(), 15 + 200u);
    wiringPiI2CWrite(fd, 0x02);
    EXPECT_EQ(lcdsim::now_us(), 2 * (15 + 200u));
    wiringPiI2CWriteReg8(fd, 0xa4, 0x01);  // 29 bits
    EXPECT_EQ(lcdsim::now_us(), 2 * (15 + 200u) + 15 + 290);
}

TEST(BusTime, DelayStartsAfterTheBusTime)
{
    start(board(Board::pi3));
    write_bytes(5);
    delay(10);
    EXPECT_EQ(lcdsim::now_us(), 10'018u);
    EXPECT_EQ(lcdsim::trace().back(), "0.018 delay 10");
}

TEST(BusTime, CostsComeFromTheModel)
{
    lcdsim::BusModel model = board(Board::pi3);
    model.spi_call_us = 40;
    model.spi_transfer_us = 0;
    model.gpio_call_us = 10;
    model.i2c_call_us = 1;
    const int fd = start(model);
    write_bytes(5, 2);
    digitalRead(simtest::kTpInt);
    wiringPiI2CRead(fd);
    EXPECT_EQ(lcdsim::now_us(), 40 + 2 + 10 + 1 + 200u);
}

TEST(BusTime, WithoutABoardTimeMovesWithDelaysOnly)
{
    const int fd = start(lcdsim::BusModel{});
    write_bytes(4096, 3);
    std::vector<unsigned char> data(10000);
    wiringPiSPIDataRW(0, data.data(), 10000);
    digitalWrite(simtest::kLcdDc, 0);
    wiringPiI2CRead(fd);
    EXPECT_EQ(lcdsim::now_us(), 0u);
    delay(3);
    EXPECT_EQ(lcdsim::now_us(), 3000u);
    for (const std::string &line : lcdsim::trace())
        EXPECT_TRUE(line.starts_with("0 ") || line.starts_with("3 ")) << line;
}

// In child processes: the emulator reads the environment at its first call.
class BusTimeEnvironment : public testing::Test {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style,
                       std::string(LCDKIT_RUN_PREFIX).empty() ? "threadsafe" : "fast");
    }
};

TEST_F(BusTimeEnvironment, VariablesSetTheModel)
{
    EXPECT_EXIT(
        {
            setenv("LCDSIM_BOARD", "pi4", 1);
            setenv("LCDSIM_SPI_CALL_US", "20", 1);
            setenv("LCDSIM_SPI_TRANSFER_US", "1", 1);
            setenv("LCDSIM_GPIO_CALL_US", "0", 1);
            setenv("LCDSIM_I2C_CALL_US", "7", 1);
            setenv("LCDSIM_SPI_BUFSIZ", "65536", 1);
            setenv("LCDSIM_CORE_CLOCK", "idle", 1);
            setenv("LCDSIM_KERNEL_BITS", "32", 1);
            const lcdsim::BusModel m = lcdsim::bus_model();
            const bool ok = m.board == Board::pi4 && m.spi_call_us == 20 &&
                            m.spi_transfer_us == 1 && m.gpio_call_us == 0 && m.i2c_call_us == 7 &&
                            m.spi_bufsiz == 65536 && !m.core_full_speed && m.kernel_bits == 32 &&
                            lcdkit_spi_max_transfer(0) == 65536;
            std::_Exit(ok ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

TEST_F(BusTimeEnvironment, RealtimeSleepsTheBusTime)
{
    EXPECT_EXIT(
        {
            setenv("LCDSIM_BOARD", "pi3", 1);
            setenv("LCDSIM_REALTIME", "1", 1);
            setenv("LCDSIM_RUN_MS", "0", 1);
            wiringPiSPISetup(0, 40000000);
            const auto begin = std::chrono::steady_clock::now();
            write_bytes(4095, 300);  // 300 ioctls of 836 us: 250.8 ms
            const auto took = std::chrono::steady_clock::now() - begin;
            // Less than a millisecond may still be owed.
            std::_Exit(took >= std::chrono::microseconds(249'800) ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace
