/*
 * The GPIO, SPI, I2C, PWM, delay and interrupt calls the hardware access
 * layer is built on. Names, arguments and meanings are those of wiringPi,
 * so a real wiringPi links in place of our backends. Two implementations:
 * linux/ (kernel interfaces, for the Pi) and sim/ (the emulated module).
 */
#ifndef LCDKIT_PLATFORM_H
#define LCDKIT_PLATFORM_H

#ifdef __cplusplus
extern "C" {
#endif

/* pinMode modes */
enum { INPUT = 0, OUTPUT = 1, PWM_OUTPUT = 2 };
/* pullUpDnControl */
enum { PUD_OFF = 0, PUD_DOWN = 1, PUD_UP = 2 };
/* wiringPiISR edge types */
enum { INT_EDGE_SETUP = 0, INT_EDGE_FALLING = 1, INT_EDGE_RISING = 2, INT_EDGE_BOTH = 3 };

/* Starts GPIO access with BCM pin numbers; negative on failure. */
int wiringPiSetupGpio(void);

void pinMode(int pin, int mode);
void pullUpDnControl(int pin, int pud);
void digitalWrite(int pin, int value);
int digitalRead(int pin);
void pwmWrite(int pin, int value);

/* Sleeps at least howLong milliseconds. */
void delay(unsigned int howLong);
/* Milliseconds since the program started GPIO access (wiringPiSetupGpio),
 * wrapping at 2^32. */
unsigned int millis(void);

/* Opens SPI channel (chip select) at speed Hz; negative on failure. */
int wiringPiSPISetup(int channel, int speed);
/* One full-duplex transfer of len bytes with chip select held; the bytes
 * received overwrite data. Negative on failure. */
int wiringPiSPIDataRW(int channel, unsigned char *data, int len);

/* Opens the board's I2C bus for the 7-bit address; returns the handle for
 * the calls below, negative on failure. */
int wiringPiI2CSetup(const int devId);
/* One read transaction of one byte: the byte, or negative on failure. */
int wiringPiI2CRead(int fd);
/* One write transaction of one byte; negative on failure. */
int wiringPiI2CWrite(int fd, int data);
/* One write transaction of the two bytes reg, data; negative on failure. */
int wiringPiI2CWriteReg8(int fd, int reg, int data);

/* Calls function on a thread of the backend at each edge of pin. */
int wiringPiISR(int pin, int edgeType, void (*function)(void));

#ifdef __cplusplus
}
#endif

#endif
