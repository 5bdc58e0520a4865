/*
 * Control API of the emulated display module, for tests and tools.
 * The emulator itself implements platform.h; this header adds what a test
 * needs to drive it and look inside. C++ only.
 */
#ifndef LCDKIT_LCDSIM_H
#define LCDKIT_LCDSIM_H

#include <cstdint>
#include <string>
#include <vector>

namespace lcdsim {

constexpr int kPanelWidth = 320;
constexpr int kPanelHeight = 480;
constexpr uint8_t kTouchAddress = 0x38;

// Back to power-on: clock 0, frame memory 0, both controllers in their
// power-on state, no touches queued, no faults, trace empty, interrupt
// registration dropped. The environment variables are not read again.
void reset();

// Emulated time in milliseconds since power-on (or the last reset()).
uint64_t now_ms();

// ---- ST7796 ----
struct PanelState {
    bool in_reset;      // reset line held low
    bool sleeping;      // until Sleep Out
    bool display_on;
    bool inverted;
    uint8_t madctl;
    uint8_t colmod;
    uint16_t x_start, x_end, y_start, y_end;  // current address window
    bool ram_write;     // a Memory Write is open
    uint32_t faults;    // protocol faults counted so far
};
PanelState panel();

// Frame memory as written, RGB565, row-major, kPanelWidth * kPanelHeight.
std::vector<uint16_t> frame();
uint16_t pixel(int x, int y);

// What a viewer sees: BGR order, inversion, sleep and display-off applied.
uint16_t glass(int x, int y);

// Every command the controller received, in order, with its parameter
// bytes (pixel data of Memory Write is not included).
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
// runs on the emulator's interrupt thread.
void pulse_touch_interrupt();

// ---- faults ----
enum class Fault { gpio, spi, i2c, i2c_read };
void inject(Fault fault);

// ---- trace ----
// Bus trace lines in the documented format, without newlines.
std::vector<std::string> trace();
void clear_trace();

// ---- output ----
// The glass as an RGB PNG; false with a message on error.
bool write_png(const std::string &path, std::string *error);

}  // namespace lcdsim

#endif
