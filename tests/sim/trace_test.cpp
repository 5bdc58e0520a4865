// The bus trace, line by line.
#include "sim_test_util.h"

#include <gtest/gtest.h>

namespace {

// Runs a fixed sequence of pin, SPI, I2C, delay and interrupt calls and compares the entire trace
// with the expected lines, so both their wording and their order are pinned. The empty callback is
// there only because a registration needs a function.
void ignore_edge() {}

TEST(Trace, EveryCallInTheDocumentedFormat)
{
    lcdsim::reset();
    wiringPiSetupGpio();
    pinMode(8, OUTPUT);
    pinMode(4, INPUT);
    pinMode(18, PWM_OUTPUT);
    pullUpDnControl(4, PUD_UP);
    digitalWrite(8, 1);
    digitalWrite(25, 0);
    digitalRead(4);
    pwmWrite(18, 512);
    delay(12);
    wiringPiSPISetup(0, 40000000);
    unsigned char cmd = 0x2A;
    wiringPiSPIDataRW(0, &cmd, 1);
    digitalWrite(25, 1);
    unsigned char window[4] = {0x00, 0x0A, 0x01, 0x3F};
    wiringPiSPIDataRW(0, window, 4);
    // An empty transfer is traced too, with length 0 and no bytes.
    wiringPiSPIDataRW(0, window, 0);
    const int fd = wiringPiI2CSetup(0x38);
    wiringPiI2CWrite(fd, 0xA8);
    wiringPiI2CRead(fd);
    wiringPiI2CWriteReg8(fd, 0xA4, 0x01);
    wiringPiISR(4, INT_EDGE_FALLING, ignore_edge);
    // Due at 20, just as the coming delay of 8 ends, counted from 12. A delay line carries the
    // time at which the delay begins, hence "12 delay 8" ahead of "20 edge 4 falling".
    lcdsim::queue_touch(20, 5, 5);
    delay(8);
    // Puts the touch controller in reset, so the next read is refused.
    digitalWrite(17, 0);
    wiringPiI2CRead(fd);
    const std::vector<std::string> want = {
        "0 mode 8 out",
        "0 mode 4 in",
        "0 mode 18 pwm",
        "0 pull 4 up",
        "0 write 8 1",
        "0 write 25 0",
        "0 read 4 1",
        "0 pwm 18 512",
        "0 delay 12",
        "12 spi-open 0 40000000",
        "12 spi 0 dc=0 1 2a",
        "12 write 25 1",
        "12 spi 0 dc=1 4 00 0a 01 3f",
        "12 spi 0 dc=1 0",
        "12 i2c-open 38",
        "12 i2c-write a8",
        "12 i2c-read 11",
        "12 i2c-write a4 01",
        "12 isr 4 falling",
        "12 delay 8",
        "20 edge 4 falling",
        "20 write 17 0",
        "20 i2c-read nack",
    };
    EXPECT_EQ(lcdsim::trace(), want);
    lcdsim::clear_trace();
    EXPECT_TRUE(lcdsim::trace().empty());
}

}  // namespace
