#include "DEV_Config.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform.h"
#include "platform_ext.h"

uint32_t fd = 0;

namespace {

constexpr uint16_t kModeInput = 0;
constexpr uint16_t kModeOutput = 1;

// What DEV_Backlight_Power(true) brings back.
uint16_t backlight = DEV_BACKLIGHT_START;

// False from the first failed SPI write or flush on (DEV_SPI_Ok).
bool spi_ok = true;

void spi_result(int result)
{
    if (result < 0)
        spi_ok = false;
}

// The module's lines, in the order they are set up.
constexpr struct {
    uint16_t pin, mode;
} kModulePins[] = {{LCD_CS, kModeOutput}, {LCD_RST, kModeOutput}, {LCD_DC, kModeOutput},
                   {LCD_BL, kModeOutput}, {TP_INT, kModeInput},   {TP_RST, kModeOutput}};

// The first pin that could not be had (another driver or program holds
// it), or -1 when all are set up.
int DEV_GPIO_Init()
{
    for (const auto &line : kModulePins) {
        DEV_GPIO_Mode(line.pin, line.mode);
        if (!lcdkit_pins_ok())
            return line.pin;
    }
    DEV_Digital_Write(LCD_CS, 1);
    // Full backlight until the PWM takes the pin over.
    DEV_Digital_Write(LCD_BL, 1);
    return -1;
}

}  // namespace

uint8_t DEV_ModuleInit(void)
{
    if (wiringPiSetupGpio() < 0) {
        std::puts("Debug : set wiringPi lib failed\t!!! \r");
        return 1;
    }
    std::puts("Debug : set wiringPi lib success  !!! \r");

    if (const int pin = DEV_GPIO_Init(); pin >= 0) {
        std::printf("Debug : set GPIO %d failed !!! \r\n", pin);
        return 1;
    }
    if (wiringPiSPISetup(DEV_SPI_CHANNEL, DEV_SPI_CLOCK_HZ) < 0) {
        std::printf("Debug : open SPI channel %d failed !!! \r\n", DEV_SPI_CHANNEL);
        return 1;
    }
    spi_ok = true;  // a new start: what failed before it is over
    pinMode(LCD_BL, PWM_OUTPUT);
    backlight = DEV_BACKLIGHT_START;  // a new start forgets the last run's value
    pwmWrite(LCD_BL, DEV_BACKLIGHT_START);
    if (!DEV_I2C_Init(DEV_TOUCH_I2C_ADDRESS)) {
        std::printf("Debug : open I2C device 0x%02x failed !!! \r\n", DEV_TOUCH_I2C_ADDRESS);
        return 1;
    }
    return 0;
}

void DEV_ModuleExit(void) { DEV_SPI_Flush(); }

void DEV_GPIO_Mode(uint16_t Pin, uint16_t Mode)
{
    if (Mode == kModeInput) {
        pinMode(Pin, INPUT);
        pullUpDnControl(Pin, PUD_UP);
    } else {
        pinMode(Pin, OUTPUT);
    }
}

void DEV_Digital_Write(uint16_t Pin, uint8_t Value) { digitalWrite(Pin, Value); }

uint8_t DEV_Digital_Read(uint16_t Pin) { return static_cast<uint8_t>(digitalRead(Pin)); }

void DEV_SetBacklight(uint16_t Value)
{
    backlight = Value;
    pwmWrite(LCD_BL, Value);
}

void DEV_Delay_ms(uint32_t xms) { delay(xms); }

// Write-only transfers: nothing comes back to overwrite the caller's
// bytes, and the backend may queue them into one ioctl.
void DEV_SPI_WriteByte(uint8_t Value) { spi_result(lcdkit_spi_write(DEV_SPI_CHANNEL, &Value, 1)); }

void DEV_SPI_Write_nByte(const uint8_t *pData, uint32_t Len)
{
    // The backend owns the limit (spidev's bufsiz, which a user may raise).
    const size_t limit = lcdkit_spi_max_transfer(DEV_SPI_CHANNEL);
    for (uint32_t sent = 0; sent < Len;) {
        const auto chunk = static_cast<uint32_t>(std::min<size_t>(Len - sent, limit));
        spi_result(lcdkit_spi_write(DEV_SPI_CHANNEL, pData + sent, chunk));
        sent += chunk;
    }
}

void DEV_SPI_Flush(void) { spi_result(lcdkit_spi_flush(DEV_SPI_CHANNEL)); }

bool DEV_SPI_Ok(void) { return spi_ok; }

uint32_t DEV_SPI_Max_Transfer(void)
{
    const size_t limit = lcdkit_spi_max_transfer(DEV_SPI_CHANNEL);
    return static_cast<uint32_t>(std::min<size_t>(limit, UINT32_MAX));
}

bool DEV_I2C_Init(uint8_t Add)
{
    std::puts("WIRINGPI I2C Device\r");
    const int handle = wiringPiI2CSetup(Add);
    fd = static_cast<uint32_t>(handle);
    return handle >= 0;
}

// One transaction: the controller cannot start a new report between the
// high and low byte of a coordinate.
bool I2C_Read_nByte(uint8_t Reg_addr, uint8_t *value, uint32_t Length)
{
    return lcdkit_i2c_read_reg(static_cast<int>(fd), Reg_addr, value, Length) == 0;
}

bool I2C_Write_nByte(uint16_t Reg_addr, const uint8_t *value, uint32_t Length)
{
    const int handle = static_cast<int>(fd);
    if (wiringPiI2CWriteReg8(handle, Reg_addr >> 8, Reg_addr & 0xff) < 0)
        return false;
    for (uint32_t i = 0; i < Length; ++i) {
        if (wiringPiI2CWrite(handle, value[i]) < 0)
            return false;
    }
    return true;
}

void DEV_Backlight_Power(bool on) { pwmWrite(LCD_BL, on ? backlight : 0); }

uint32_t DEV_Millis(void) { return millis(); }
