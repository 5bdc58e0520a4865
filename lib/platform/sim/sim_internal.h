/*
 * Shared between the units of the emulated module; not for its users.
 * One lock guards all emulated hardware: every entry point, from platform.h
 * or the control API, holds it through a ModuleAccess, and the functions below
 * expect it held unless they say otherwise.
 */
#ifndef LCDKIT_SIM_INTERNAL_H
#define LCDKIT_SIM_INTERNAL_H

#include "lcdsim.h"

#include <cstdarg>
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lcdsim::detail {

// The module's wiring (BCM numbers) and buses.
constexpr int kPinCount = 64;
constexpr int kPinLcdCs = 8;
constexpr int kPinLcdRst = 27;
constexpr int kPinLcdDc = 25;
constexpr int kPinLcdBl = 18;
constexpr int kPinTpInt = 4;
constexpr int kPinTpRst = 17;
constexpr int kPanelSpiChannel = 0;

using Lock = std::unique_lock<std::mutex>;

std::mutex &state_mutex();

class ModuleAccess {
public:
    // Reads the environment on the first call of the process. From a signal
    // handler that interrupted a call into the module on the same thread it
    // ends the process with a line saying so, as waiting would never end.
    ModuleAccess();
    ~ModuleAccess();
    ModuleAccess(const ModuleAccess &) = delete;
    ModuleAccess &operator=(const ModuleAccess &) = delete;
    Lock &lock() { return lock_; }

private:
    Lock lock_;
    Lock *outer_;  // this thread's access it is nested in (the one a signal interrupted)
};

// A signal handler on this thread interrupted a call into the module that
// holds the lock; the call resumes only once the handler returns.
bool in_interrupted_call();
// exit() from a signal handler that interrupted a call into the module
// (Ctrl-C during a flush): that call never resumes, and its lock is this
// thread's own to release.
void release_interrupted_call();

// Every model back to its power-on state (control.cpp).
void power_on();

// ---- configuration and fault injection (config.cpp)
bool realtime();
bool failing(Fault fault);
void set_failing(Fault fault);
void clear_failures();

// ---- the run's end (run_end.cpp)
struct RunEnd {
    std::optional<uint64_t> run_ms;      // LCDSIM_RUN_MS as given (0: no end)
    std::optional<uint64_t> default_ms;  // without it: after the touch script, or none
    std::string default_reason;          // what the default end follows, for its line
    std::string png_path;                // LCDSIM_PNG, written on the way out
};
// Once, when the environment has been read; windowed: the live window is open.
void begin_run(RunEnd end, bool windowed);
// Emulated time at which the run ends, if it does.
std::optional<uint64_t> run_end_ms();
// Ends the run once its end is due; a default end says so in one line.
void end_run_if_due(Lock &lock);
// A test drives the module: the environment's touch script and the default
// run end no longer apply, and the trace and the panel's commands are kept.
void take_over();
// Ends the process through exit(); releases the lock first.
[[noreturn]] void end_run(Lock &lock, int status = 0);
// Exit status of a run that ended well but lost its PNG or trace.
constexpr int kLostOutputStatus = 3;
// The live window was closed by the person (or destroyed): the run ends with
// status 0, or with the program's own once it has returned. Without the
// module's lock.
void window_closed_by_person();
// The program's exit status while its window stays open after it returned.
std::optional<int> returned_status();

// ---- settings as text (settings.cpp): false with a message, never an exit
// Emulated times and the run's end: at most a day, so a run always ends.
constexpr uint64_t kLongestRunMs = 86'400'000;
// At most 40 bytes of text, for a message; anything but printable ASCII as \xNN.
std::string printable(std::string_view text);
// A file's path for a message: escaped as printable does, but whole.
std::string printable_path(std::string_view path);
enum class Whole { ok, not_a_number, too_large };
// A whole number of at most max; any run of digits is a number.
Whole parse_whole(std::string_view text, uint64_t max, uint64_t *value);
// Milliseconds of emulated time: at most kLongestRunMs.
Whole parse_ms(std::string_view text, uint64_t *ms);
bool parse_run_ms(std::string_view text, uint64_t *ms, std::string *error);
bool parse_switch(std::string_view text, bool *on, std::string *error);
bool parse_faults(std::string_view text, std::array<bool, kFaultCount> *failing,
                  std::string *error);

// ---- clock (clock.cpp)
// Emulated time in whole milliseconds and in nanoseconds.
uint64_t now();
uint64_t now_ns();
// Saturates at the end of time.
uint64_t ms_to_ns(uint64_t ms);
// The emulated time ms from now; in real time at least ms of real time away,
// after the bus time still owed.
uint64_t deadline_after_ns(uint64_t ms);
void reset_clock();
// Virtual time jumps there; real time sleeps there with the lock released,
// or less when woken: callers look again at what is due.
void advance_to_ns(Lock &lock, uint64_t ns);
// Wakes the delay sleeping in real time (new touches are due).
void wake_delays();
// Bus time: the virtual clock moves on; in real time the program sleeps it
// off once a millisecond or more is owed, with the lock released.
void spend(Lock &lock, uint64_t ns);

// ---- bus-time model (bus_time.cpp)
// With a board, each call charges what it costs the Pi as our Linux backend
// makes it; without one nothing is charged. The batch mirrors the Linux
// backend's queue of write-only transfers.
bool bus_timed();
void set_bus_model_locked(const BusModel &model);
const BusModel &bus_model_locked();
// The largest write-only transfer, from the model's spidev bufsiz.
size_t bus_max_transfer();
void bus_time_power_on();
// A write-only transfer joins the queue (a new ioctl when it does not fit).
void bus_time_spi_write(Lock &lock, uint32_t speed_hz, size_t len);
// A full-duplex transfer: its own ioctls, one per bufsiz.
void bus_time_spi_read_write(Lock &lock, uint32_t speed_hz, size_t len);
// Whatever the Linux backend sends the queue before: the next write starts
// a new ioctl.
void bus_time_flush();
void bus_time_gpio_call(Lock &lock);
// One I2C transaction of len bytes after the address byte.
void bus_time_i2c(Lock &lock, size_t len);
// One transaction that writes a register number and, after a repeated
// start, reads len bytes.
void bus_time_i2c_read_register(Lock &lock, size_t len);

// ---- trace (trace.cpp)
// Whether trace lines go anywhere (a file, or kept for a test): without,
// nothing is formatted.
bool tracing();
// printf into a string of any length.
std::string vformat(const char *format, va_list args);
void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// "<head> <b0> <b1> ..." with the bytes in two-digit hex.
void trace_bytes(const char *head, const uint8_t *data, size_t len);
bool open_trace_file(const std::string &path, std::string *error);
// The file of a start that failed after it was opened.
void close_trace_file();
// Writes out what is buffered; false once a write has failed, which is said
// on standard error once, and the trace is lost from there on.
bool flush_trace();
// From now on trace lines are kept for trace(), as a test takes over.
void keep_trace_lines();
void clear_trace_lines();

// ---- PNG (png.cpp)
// Whether write_png(path) can succeed, tested without touching the file.
bool png_writable(const std::string &path, std::string *error);
// Under a file-size limit (ulimit -f) an output that grows too large fails
// with EFBIG, said in one line, instead of SIGXFSZ killing the process; a
// handler of the program's own stays.
void ignore_file_size_signal();

// ---- GPIO lines and SPI channels (bus.cpp)
void gpio_power_on();
void refuse_line(int pin);
// lcdsim::raise_during_transfer.
void arm_raise(int signal, uint64_t after_bytes);
// False once a refused line was set up or written.
bool pins_ok();
bool pin_level_of(int pin);
// The touch controller driving TP_INT (open drain against the pull-up).
void drive_touch_interrupt(bool level);

bool spi_channel_open(int channel);
// The clock the program asked for at wiringPiSPISetup; 0 while not open.
uint32_t spi_speed_hz(int channel);
// One transfer as the panel sees it, traced; false for a channel that is
// not open.
bool spi_transfer(int channel, const uint8_t *data, size_t len);
// lcdkit_i2c_read_reg on the touch model, traced and charged as one
// transaction; false (data untouched) when nothing answers.
bool i2c_read_register(Lock &lock, int fd, uint8_t reg, uint8_t *data, size_t len);

// ---- interrupt thread (interrupt.cpp)
// A callback for the falling edges of pin, the only edges emulated.
void register_isr(int pin, void (*function)());
// Queues the callback registered for a falling edge of pin; 0 when none is.
uint64_t queue_falling_edge(int pin);
// Waits, lock released, until the callback of that ticket has returned.
void wait_for_edge(Lock &lock, uint64_t ticket);
// The ticket of the edge queued last; 0 before the first.
uint64_t last_queued_edge();
void reset_interrupts();

// ---- ST7796 model (st7796_model.cpp)
void panel_power_on();
void panel_reset_line(bool level);
// The backlight behind the glass: off, the glass is dark whatever it shows.
void panel_backlight(bool lit);
void panel_transfer(bool dc, const uint8_t *data, size_t len);
// From now on every command is kept for commands(); before, only the one
// in progress, so that a long run does not grow.
void record_commands();
// Read without the module's lock, by the live window: a count that moves
// whenever the picture may have changed (pixels, reset, sleep, display,
// inversion, MADCTL), and the Memory Writes so far.
uint64_t panel_generation();
uint64_t panel_memory_writes();

// ---- touch script (touch_script.cpp)
struct TouchEvent {
    uint64_t at_ms;
    int fingers;  // 0: all lifted
    uint16_t x[2], y[2];
    int line = 0;  // in the script's text, from 1; 0 for events from elsewhere
};
bool parse_touch_script(const std::string &text, std::vector<TouchEvent> *events,
                        std::string *error);
std::vector<TouchEvent> builtin_touch_script();

// ---- lost touches (lost_touches.cpp)
// Watches the environment's script, read from path, for touches the program
// never read; one line on standard error when there are.
void watch_touch_script(const std::string &path, const std::vector<TouchEvent> &script);
void stop_watching_touch_script();
// The program read a register of the touch report (0x02 on); only the
// first read counts.
void note_touch_report_read();
// The run ends: at its run end or by the program's exit.
void note_run_end();

// ---- FT6336U model (ft6336u_model.cpp)
void touch_power_on();
void touch_reset_line(bool level);
// One register byte, or negative while the controller does not answer.
int touch_read();
// The bytes of one write transaction; false while it does not answer.
bool touch_write(const uint8_t *data, size_t len);
void queue_touch_events(const std::vector<TouchEvent> &events);
void drop_touch_events();
std::optional<uint64_t> touch_next_event_ms();
uint32_t touch_report_period_ms();
// Makes the reports due at now(); may release the lock while a callback runs.
void touch_run_due(Lock &lock);
// Falling edge on TP_INT; with wait, returns once the callback has run.
void touch_interrupt_edge(Lock &lock, bool wait);

}  // namespace lcdsim::detail

#endif
