/*
 * Control API of the emulated display module, for tests and tools.
 * The emulator itself implements platform.h; this header adds what a test
 * needs to drive it and look inside. C++ only.
 */
#ifndef LCDKIT_LCDSIM_H
#define LCDKIT_LCDSIM_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pi_bus.h"

namespace lcdsim {

constexpr int kPanelWidth = 320;
constexpr int kPanelHeight = 480;
constexpr uint8_t kTouchAddress = 0x38;

// Reads the LCDSIM_* settings and starts the module, as the first call
// into it does, but a wrong setting gives false and its message instead of
// ending the process with status 2; nothing is started then, and a later
// call reads the settings again. True at once once started.
bool start(std::string *error);

// Back to power-on: clock 0, frame memory 0, both controllers in their
// power-on state, no touches queued, no faults, trace empty, interrupt
// registration dropped. The environment variables are not read again.
void reset();

// Emulated time in milliseconds since power-on (or the last reset()).
uint64_t now_ms();

// ---- a program's own default ----
// A program that shows something of its own (a clock, a gesture demo)
// replaces the built-in touch script, which draws the touch demo's figure,
// and the run end that follows it: by default the run ends 100 ms after the
// script's last line; run_ms, if given, is the emulated time at which it
// ends instead (0: never). LCDSIM_TOUCHES and LCDSIM_RUN_MS still win.
// Call it before the program's first call into the emulator: from a static
// initialiser of a source file linked into the program's _sim build only,
// so the Pi build stays free of the emulator. A script with an error ends
// the run at start with status 2 and a line naming it.
void set_program_default(std::string touch_script, std::optional<uint64_t> run_ms = {});

// ---- ST7796 ----
struct PanelState {
    bool in_reset;  // reset line held low
    bool sleeping;  // until Sleep Out
    bool display_on;
    bool inverted;
    uint8_t madctl;
    uint8_t colmod;
    uint16_t x_start, x_end, y_start, y_end;  // current address window
    bool ram_write;                           // a Memory Write is open
    uint32_t faults;                          // protocol faults counted so far
};
PanelState panel();

// Frame memory as written, RGB565, row-major, kPanelWidth * kPanelHeight.
std::vector<uint16_t> frame();
uint16_t pixel(int x, int y);

// What a viewer sees: BGR order, inversion, sleep and display-off applied,
// and dark with the backlight off (LCD_BL written 0 or PWM value 0).
uint16_t glass(int x, int y);

// Every command the controller received, in order, with its parameter
// bytes (pixel data of Memory Write is not included). Kept from the first
// reset() or touch call on, as the trace is: before, only the command in
// progress.
struct Command {
    uint8_t cmd;
    std::vector<uint8_t> params;
};
std::vector<Command> commands();

// One line per protocol fault, in order.
std::vector<std::string> fault_log();

// ---- FT6336U ----
// Panel coordinates; the model stores the raw x mirrored (319 - x).
void queue_touch(uint64_t at_ms, uint16_t x, uint16_t y);
void queue_touch2(uint64_t at_ms, uint16_t x, uint16_t y, uint16_t x2, uint16_t y2);
void queue_lift(uint64_t at_ms);
// The touch-script format; false with a message naming the line on error.
bool load_touch_script(const std::string &text, std::string *error);
// Overwrites raw registers from reg onward (counts above 2, raw x past 319,
// the ID byte at 0xA8 ...). Queued touches rewrite 0x02.. when they fire.
void set_touch_registers(uint8_t reg, const std::vector<uint8_t> &bytes);
// One falling edge on TP_INT now, from any thread; the registered callback
// runs on the emulator's interrupt thread, and this does not wait for it.
void pulse_touch_interrupt();
// Returns once the callback of every edge queued so far (pulsed or from a
// report) has returned; edges dropped by reset() count as handled.
// Callable from any thread but the interrupt thread, which would wait for
// itself.
void wait_for_interrupts();

// ---- faults ----
// isr: wiringPiISR refuses, as on a Pi where another driver holds TP_INT.
enum class Fault { gpio, spi, i2c, i2c_read, isr };
// How many faults there are: one more than the last enumerator.
constexpr std::size_t kFaultCount = static_cast<std::size_t>(Fault::isr) + 1;
void inject(Fault fault);
// Ends every fault, injected or from LCDSIM_FAIL; refused pins stay refused.
void clear_faults();
// The pin is held by another program: setting it up and writing it fail
// (lcdkit_pins_ok() turns 0), as a refused line request does on the Pi.
void refuse_pin(int pin);
// Raises signal once, on the thread whose SPI transfer brings the data
// bytes (D/C high) sent from now on to after_bytes or more, right after the
// panel took them and with the module still in that call: a Ctrl-C in the
// middle of a flush, at the same byte every run. reset() disarms it.
void raise_during_transfer(int signal, uint64_t after_bytes);

// ---- trace ----
// Bus trace lines in the documented format, without newlines. Kept from the
// first reset() or touch call on: a program run by itself keeps none in
// memory (LCDSIM_TRACE writes them to a file).
std::vector<std::string> trace();
void clear_trace();

// ---- bus-time model ----
// What a Raspberry Pi spends on the bus, so that a PC tells how fast a
// screen updates on the Pi. With a board every call advances the clock by
// its cost there, as our Linux backend makes the calls: wire time at the
// SPI clock the board runs for the requested one (nine clocks a byte in the
// Pi 3's and 4's transfers that spi-bcm2835 polls or sends from its
// interrupt, not by DMA: lcdkit::pi_bus::spi_mode), a cost
// per SPI ioctl and per transfer inside it (write-only transfers are
// batched into one ioctl as that backend queues them, each reserving its
// length rounded up to the kernel's alignment), per GPIO call (a write that
// leaves the level unchanged makes none) and per I2C transaction beside its
// time at 100 kHz. Out of turbo the Pi 3's and 4's core clock drops, and
// with it the SPI and I2C clocks. Board::none, the default, charges
// nothing: time moves with delays only. LCDSIM_BOARD, LCDSIM_CORE_CLOCK
// (full or idle), LCDSIM_KERNEL_BITS (32 or 64), LCDSIM_SPI_CALL_US,
// LCDSIM_SPI_TRANSFER_US, LCDSIM_GPIO_CALL_US, LCDSIM_I2C_CALL_US and
// LCDSIM_SPI_BUFSIZ set it at start; reset() keeps it.
using Board = lcdkit::pi_bus::Board;
struct BusModel {
    Board board = Board::none;
    uint32_t spi_call_us = lcdkit::pi_bus::CallCosts{}.spi_call_us;          // per SPI ioctl
    uint32_t spi_transfer_us = lcdkit::pi_bus::CallCosts{}.spi_transfer_us;  // per transfer
    uint32_t gpio_call_us =
        lcdkit::pi_bus::CallCosts{}.gpio_call_us;                    // per GPIO ioctl or PWM write
    uint32_t i2c_call_us = lcdkit::pi_bus::CallCosts{}.i2c_call_us;  // per I2C transaction
    // spidev's bufsiz, which limits a transfer and a batch
    size_t spi_bufsiz = lcdkit::pi_bus::kSpidevDefaultBufsiz;
    // The core clock held at full speed (force_turbo=1 or core_freq_min in
    // config.txt); false: dropped out of turbo, as under light load.
    bool core_full_speed = true;
    int kernel_bits = 64;  // 32: spidev aligns each transfer to 64 bytes, not 128
};
BusModel bus_model();
// Takes effect at once: the next call is charged by it.
void set_bus_model(const BusModel &model);
// The SPI clock a board runs for requested_hz: its SPI source clock over
// the smallest even divider that does not exceed the request (worked out
// for the full clock), at full speed or out of turbo.
uint32_t spi_clock_hz(Board board, uint32_t requested_hz, bool core_full_speed = true);
// Emulated time in microseconds.
uint64_t now_us();

// ---- output ----
// The glass as an RGB PNG; false with a message on error.
bool write_png(const std::string &path, std::string *error);

// ---- additions ----
// Power-on state: both controllers out of reset and ready (the module has
// been powered long before the program starts); the ST7796 asleep, display
// off, inversion off, MADCTL 0, COLMOD 0x66 (18 bits per pixel), window
// 0..319 x 0..479; every GPIO line high (the module pulls its reset lines
// and TP_INT up); FT6336U registers 0 except 0xA4 = 1 (trigger mode), the
// ID byte and the point records 0x03..0x0E = 0xff (no point). reset()
// also closes the SPI channels and I2C handles the program opened: the Pi
// starts over too.
//
// The ST7796's minimum waits: 5 ms from reset release (or Software Reset)
// and from Sleep In / Sleep Out to the next command; 120 ms between Sleep
// Out and Sleep In either way. A command sent earlier is carried out and
// counted as a fault; bytes sent while the reset line is low are ignored
// and counted.
//
// The first reset(), queue_touch*(), queue_lift() or load_touch_script()
// of a process takes the module over from the environment: the touch script
// of LCDSIM_TOUCHES (or the built-in one) is dropped and the run no longer
// ends by itself unless LCDSIM_RUN_MS is set.

// After TP_RST rises the FT6336U NACKs every transfer for this long.
constexpr uint64_t kTouchBootMs = 150;
constexpr uint8_t kTouchId = 0x11;  // register 0xA8 at power-on
constexpr uint32_t kDefaultReportPeriodMs = 10;

// What glass() shows, for the whole panel, row-major.
std::vector<uint16_t> glass_frame();
// One FT6336U register, read without a bus transaction.
uint8_t touch_register(uint8_t reg);
// Time between two reports while fingers are down (1 ms at least).
void set_report_period(uint32_t ms);
// The level of a GPIO line as the Pi would read it (TP_INT included).
int pin_level(int pin);

}  // namespace lcdsim

#endif
