/*
 * What the drivers use beyond wiringPi's calls. Both backends implement it;
 * a program linked against a real wiringPi links the shim library, which
 * builds these on plain wiringPi calls.
 */
#ifndef LCDKIT_PLATFORM_EXT_H
#define LCDKIT_PLATFORM_EXT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The largest block that one transfer on channel carries. */
size_t lcdkit_spi_max_transfer(int channel);

/* One write-only transfer of len bytes (at most lcdkit_spi_max_transfer)
 * with chip select held; data is read, never overwritten, and may be
 * reused as soon as the call returns. The backend may queue it: queued
 * transfers go out in order before any other SPI, GPIO, I2C or delay call,
 * and at lcdkit_spi_flush. Negative on failure (of this transfer or of an
 * earlier queued one). */
int lcdkit_spi_write(int channel, const unsigned char *data, size_t len);

/* Sends whatever is queued on channel; negative if a queued transfer
 * failed. */
int lcdkit_spi_flush(int channel);

/* One I2C transaction on the handle of wiringPiI2CSetup: the register
 * number written, a repeated start, then len bytes read into data (with
 * len 0, the write alone). The device cannot change the bytes between
 * them, as it may between transactions. 0 on success, negative on failure
 * (data then holds what was read, if anything). On a real wiringPi, which
 * has no such call, one write and len one-byte reads. */
int lcdkit_i2c_read_reg(int fd, unsigned char reg, unsigned char *data, size_t len);

/* 1 while every pin request and level change so far has succeeded, 0 once
 * one has failed (the backend has said why on standard error). GPIO 8 held
 * by spidev as SPI's chip select is no failure. On a real wiringPi, which
 * reports no such failure, always 1. */
int lcdkit_pins_ok(void);

#ifdef __cplusplus
}
#endif

#endif
