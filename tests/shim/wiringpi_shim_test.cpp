// The wiringPi shim: each write is one wiringPiSPIDataRW of the same bytes,
// and the caller's buffer survives the bytes that call receives. The
// emulated module plays wiringPi; it overwrites a buffer with 0xff.
#include "lcdsim.h"
#include "platform.h"
#include "platform_ext.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

void start()
{
    lcdsim::reset();
    wiringPiSetupGpio();
    ASSERT_GE(wiringPiSPISetup(0, 40000000), 0);
    digitalWrite(25, 1);
    lcdsim::clear_trace();
}

TEST(WiringPiShim, EachWriteIsOneTransferFromACopy)
{
    start();
    const unsigned char data[3] = {0x2a, 0x00, 0x0a};
    EXPECT_EQ(lcdkit_spi_write(0, data, 3), 3);
    EXPECT_EQ(lcdkit_spi_write(0, data, 1), 1);
    EXPECT_EQ(lcdkit_spi_flush(0), 0);
    EXPECT_EQ(lcdsim::trace(),
              (std::vector<std::string>{"0 spi 0 dc=1 3 2a 00 0a", "0 spi 0 dc=1 1 2a"}));
    EXPECT_EQ(data[0], 0x2a);
    EXPECT_EQ(data[1], 0x00);
    EXPECT_EQ(data[2], 0x0a);
}

TEST(WiringPiShim, LimitIsSpidevsAndLongerWritesAreRefused)
{
    start();
    const size_t limit = lcdkit_spi_max_transfer(0);
    if (!std::filesystem::exists("/sys/module/spidev/parameters/bufsiz")) {
        EXPECT_EQ(limit, 4096u);
    }
    EXPECT_EQ(limit % 128, 0u);
    std::vector<unsigned char> data(limit + 1, 0x11);
    EXPECT_EQ(lcdkit_spi_write(0, data.data(), limit + 1), -1);
    EXPECT_TRUE(lcdsim::trace().empty());
    EXPECT_EQ(lcdkit_spi_write(0, data.data(), limit), static_cast<int>(limit));
    EXPECT_EQ(lcdsim::trace().size(), 1u);
}

TEST(WiringPiShim, FailedTransferIsAFailedWrite)
{
    lcdsim::reset();  // no channel open
    const unsigned char byte = 0;
    EXPECT_EQ(lcdkit_spi_write(0, &byte, 1), -1);
}

// wiringPi has no combined transaction: the register, then a read a byte.
TEST(WiringPiShim, RegisterReadIsOneWriteThenOneReadAByte)
{
    start();
    const int fd = wiringPiI2CSetup(0x38);
    lcdsim::set_touch_registers(0x02, {0x01, 0x12, 0x34});
    lcdsim::clear_trace();
    unsigned char value[3] = {};
    EXPECT_EQ(lcdkit_i2c_read_reg(fd, 0x02, value, 3), 0);
    EXPECT_EQ(lcdsim::trace(), (std::vector<std::string>{"0 i2c-write 02", "0 i2c-read 01",
                                                         "0 i2c-read 12", "0 i2c-read 34"}));
    EXPECT_EQ(value[2], 0x34);
    lcdsim::inject(lcdsim::Fault::i2c_read);
    EXPECT_EQ(lcdkit_i2c_read_reg(fd, 0x02, value, 1), -1);
}

TEST(WiringPiShim, PinsAreTakenAsFine) { EXPECT_EQ(lcdkit_pins_ok(), 1); }

}  // namespace
