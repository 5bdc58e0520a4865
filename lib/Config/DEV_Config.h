/*
 * Hardware access layer: the board wiring (BCM GPIO numbers, SPI channel
 * and clock, I2C address, backlight PWM) and the pin, bus and delay calls
 * the drivers are built on. The only code that touches the hardware.
 */
#ifndef LCDKIT_DEV_CONFIG_H
#define LCDKIT_DEV_CONFIG_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* BCM GPIO numbers */
enum {
    LCD_CS = 8, /* also chip select 0 of SPI channel 0 */
    LCD_RST = 27,
    LCD_DC = 25, /* low: command byte, high: data bytes */
    LCD_BL = 18, /* backlight, hardware PWM */
    TP_INT = 4,  /* touch interrupt, falling edge = new data */
    TP_RST = 17
};

enum {
    DEV_SPI_CHANNEL = 0,
    DEV_SPI_CLOCK_HZ = 40000000,
    DEV_TOUCH_I2C_ADDRESS = 0x38,
    DEV_BACKLIGHT_START = 512
};

/* Handle of the I2C device, as wiringPiI2CSetup returned it; 0 before. */
extern uint32_t fd;

/* 0 when GPIO, SPI, backlight and I2C are up; 1 after printing what failed. */
uint8_t DEV_ModuleInit(void);
/* Sends what is still queued; releases nothing: the system frees the
 * devices at process end. */
void DEV_ModuleExit(void);

/* Mode 0: input with pull-up; anything else: output. */
void DEV_GPIO_Mode(uint16_t Pin, uint16_t Mode);
void DEV_Digital_Write(uint16_t Pin, uint8_t Value);
uint8_t DEV_Digital_Read(uint16_t Pin);
/* PWM value of LCD_BL, unscaled. */
void DEV_SetBacklight(uint16_t Value);
void DEV_Delay_ms(uint32_t xms);

/* One one-byte transfer. */
void DEV_SPI_WriteByte(uint8_t Value);
/* Len bytes, one transfer per lcdkit_spi_max_transfer (spidev's bufsiz);
 * pData comes back unchanged. */
void DEV_SPI_Write_nByte(const uint8_t *pData, uint32_t Len);
/* The two calls above are write-only and may be queued by the backend;
 * this sends what is queued. Each driver call ends with it. */
void DEV_SPI_Flush(void);
/* True while every SPI write and flush since the last DEV_ModuleInit that
 * opened the channel has succeeded, false from the first that failed on: the drivers' calls return
 * nothing, so a caller asks here afterwards, as it asks lcdkit_pins_ok about the pins. */
bool DEV_SPI_Ok(void);
/* The largest block of one transfer (spidev's bufsiz on the Pi): a
 * DEV_SPI_Write_nByte of at most this many bytes is one transfer. */
uint32_t DEV_SPI_Max_Transfer(void);

/* Opens the I2C device and stores its handle in fd; false if that failed. */
bool DEV_I2C_Init(uint8_t Add);
/* Length bytes from consecutive registers from Reg_addr on into value;
 * false if a transaction failed (the bytes from there on are not stored). */
bool I2C_Read_nByte(uint8_t Reg_addr, uint8_t *value, uint32_t Length);
/* Register address high byte first in one transaction, then each of the
 * Length bytes in a one-byte transaction of its own; false on failure. The
 * wiringPi calls carry at most two bytes a transaction, so a device that
 * takes data only in the same transaction as its register address cannot be
 * written this way. */
bool I2C_Write_nByte(uint16_t Reg_addr, const uint8_t *value, uint32_t Length);

/* Backlight off, keeping the value last given to DEV_SetBacklight (else
 * DEV_BACKLIGHT_START), or back on at that value: the panel's sleep and
 * wake. */
void DEV_Backlight_Power(bool on);
/* Milliseconds from a fixed point, wrapping at 2^32 (millis()). */
uint32_t DEV_Millis(void);

#ifdef __cplusplus
}
#endif

#endif
