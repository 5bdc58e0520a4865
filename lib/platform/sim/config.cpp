// The emulated hardware's configuration: environment variables, read once
// at the first call into the emulator, and the faults injected on demand.
#include "error_text.h"
#include "sim_internal.h"
#include "spi_batch.h"
#include "touch_gestures.h"
#include "window.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lcdsim::detail {
namespace {

struct Config {
    bool realtime = false;
    std::array<bool, kFaultCount> failing{};
    BusModel bus;
};

Config &config()
{
    static auto *c = new Config;  // never destroyed: the interrupt thread may outlive main
    return *c;
}

constexpr uint64_t kRunTailMs = 100;
// After a user's own script: the gesture recogniser knows a tap only once
// no second one came within the double click's gap.
constexpr uint64_t kUserScriptTailMs = TOUCH_DOUBLE_CLICK_GAP_MS + kRunTailMs;

// The lock of the call into the module this thread is in, if any.
thread_local Lock *t_access = nullptr;

// A wrong setting, carried up to load_environment, which reports it.
struct BadSetting {
    std::string message;
};

[[noreturn]] void bad_environment(const std::string &message) { throw BadSetting{message}; }

// Unset and empty are the same: not configured.
const char *variable(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::size_t index_of(Fault fault) { return static_cast<std::size_t>(fault); }

// A whole number from min to max; the message names what is expected.
uint64_t parse_number(const char *name, const char *text, uint64_t min, uint64_t max,
                      const char *expected)
{
    uint64_t value = 0;
    if (parse_whole(text, max, &value) != Whole::ok || value < min)
        bad_environment(std::string(name) + ": expected " + expected + ", got \"" +
                        printable(text) + "\"");
    return value;
}

constexpr uint64_t kMaxCallUs = 1'000'000;
// spidev reserves at least this for a transfer (128 on a 64-bit kernel).
constexpr uint64_t kMinBufsiz = lcdkit::spi_batch::kAlign64BitKernel;
constexpr uint64_t kMaxBufsiz = 1u << 30;

void parse_bus_model(BusModel &bus)
{
    if (const char *value = variable("LCDSIM_BOARD")) {
        static constexpr struct {
            const char *name;
            Board board;
        } kBoards[] = {{"pi3", Board::pi3}, {"pi4", Board::pi4}, {"pi5", Board::pi5}};
        const auto *found =
            std::find_if(std::begin(kBoards), std::end(kBoards),
                         [&](const auto &b) { return std::strcmp(b.name, value) == 0; });
        if (found == std::end(kBoards))
            bad_environment(std::string("LCDSIM_BOARD: unknown board \"") + printable(value) +
                            "\" (use pi3, pi4 or pi5)");
        bus.board = found->board;
    }
    static constexpr struct {
        const char *name;
        uint32_t BusModel::*field;
    } kCosts[] = {{"LCDSIM_SPI_CALL_US", &BusModel::spi_call_us},
                  {"LCDSIM_SPI_TRANSFER_US", &BusModel::spi_transfer_us},
                  {"LCDSIM_GPIO_CALL_US", &BusModel::gpio_call_us},
                  {"LCDSIM_I2C_CALL_US", &BusModel::i2c_call_us}};
    for (const auto &cost : kCosts) {
        if (const char *value = variable(cost.name))
            bus.*cost.field = static_cast<uint32_t>(
                parse_number(cost.name, value, 0, kMaxCallUs, "microseconds (0 to 1000000)"));
    }
    if (const char *value = variable("LCDSIM_SPI_BUFSIZ")) {
        bus.spi_bufsiz =
            static_cast<size_t>(parse_number("LCDSIM_SPI_BUFSIZ", value, kMinBufsiz, kMaxBufsiz,
                                             "spidev's bufsiz in bytes (128 to 1073741824)"));
    }
    if (const char *value = variable("LCDSIM_CORE_CLOCK")) {
        if (std::strcmp(value, "full") != 0 && std::strcmp(value, "idle") != 0)
            bad_environment(std::string("LCDSIM_CORE_CLOCK: expected full or idle, got \"") +
                            printable(value) + "\"");
        bus.core_full_speed = std::strcmp(value, "full") == 0;
    }
    if (const char *value = variable("LCDSIM_KERNEL_BITS")) {
        if (std::strcmp(value, "32") != 0 && std::strcmp(value, "64") != 0)
            bad_environment(std::string("LCDSIM_KERNEL_BITS: expected 32 or 64, got \"") +
                            printable(value) + "\"");
        bus.kernel_bits = std::strcmp(value, "64") == 0 ? 64 : 32;
    }
}

struct ProgramDefault {
    std::string touch_script;
    std::optional<uint64_t> run_ms;
};

// Filled by static initialisers, before anything else reads the environment.
std::optional<ProgramDefault> &program_default()
{
    static std::optional<ProgramDefault> defaults;
    return defaults;
}

std::vector<TouchEvent> default_touch_script()
{
    if (!program_default())
        return builtin_touch_script();
    std::vector<TouchEvent> events;
    std::string error;
    if (!parse_touch_script(program_default()->touch_script, &events, &error))
        bad_environment("the program's default touch script: " + error);
    return events;
}

constexpr size_t kLongestScript = size_t{64} << 20;

// A regular file or a pipe (LCDSIM_TOUCHES=<(generate-script)); a FIFO that
// no program writes reads as empty rather than waiting for one.
std::string read_script_text(const char *path)
{
    const std::string name = "LCDSIM_TOUCHES: " + printable_path(path);
    struct stat st;
    if (stat(path, &st) != 0)
        bad_environment("LCDSIM_TOUCHES: cannot read " + printable_path(path) + ": " +
                        lcdkit::error_text(errno));
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        bad_environment(name + " is " + (S_ISDIR(st.st_mode) ? "a directory" : "a device") +
                        ", not a touch script file");
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 || fcntl(fd, F_SETFL, 0) != 0)
        bad_environment("LCDSIM_TOUCHES: cannot read " + printable_path(path) + ": " +
                        lcdkit::error_text(errno));
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            bad_environment("LCDSIM_TOUCHES: cannot read " + printable_path(path) + ": " +
                            lcdkit::error_text(errno));
        if (got == 0)
            break;
        if (text.size() + static_cast<size_t>(got) > kLongestScript)
            bad_environment(name + " is longer than 64 MiB, too long for a touch script");
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

std::vector<TouchEvent> read_touch_script(const char *path)
{
    std::vector<TouchEvent> events;
    std::string error;
    if (!parse_touch_script(read_script_text(path), &events, &error))
        bad_environment("LCDSIM_TOUCHES: " + printable_path(path) + ": " + error);
    return events;
}

bool same_file(const char *a, const char *b)
{
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && S_ISREG(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// An output that would be written over another setting's file (the same
// file, or a link to it).
[[noreturn]] void refuse_shared_file(const char *variable, const std::string &output,
                                     const char *other_variable)
{
    bad_environment(std::string(variable) + ": " + printable_path(output) + " is the " +
                    other_variable + " file too; give each a file of its own");
}

// LCDSIM_WINDOW=1: the live window's scale (0: fit the screen), when this
// build has a window.
std::optional<int> window_scale()
{
    const char *value = variable("LCDSIM_WINDOW");
    if (!value)
        return std::nullopt;
    bool on = false;
    if (std::string error; !parse_switch(value, &on, &error))
        bad_environment("LCDSIM_WINDOW: " + error);
    if (!on)
        return std::nullopt;
    int scale = 0;
    if (const char *text = variable("LCDSIM_WINDOW_SCALE")) {
        std::string error;
        const std::optional<int> parsed = parse_window_scale(text, &error);
        if (!parsed)
            bad_environment(error);
        scale = *parsed;
    }
    if (!window_available()) {
        std::fprintf(stderr, "lcdsim: LCDSIM_WINDOW: this build has no window (built without SDL2: "
                             "tools/install-deps.sh window installs it, then build again with "
                             "LCDKIT_WITH_SDL2 on); running without\n");
        return std::nullopt;
    }
    return scale;
}

// Everything that can fail is checked before the emulator starts, so a bad
// setting ends the run at once instead of at its end. Throws BadSetting
// with nothing started.
void load_environment()
{
    Config parsed;
    std::string error;
    if (const char *value = variable("LCDSIM_REALTIME");
        value && !parse_switch(value, &parsed.realtime, &error))
        bad_environment("LCDSIM_REALTIME: " + error);
    if (const char *value = variable("LCDSIM_FAIL");
        value && !parse_faults(value, &parsed.failing, &error))
        bad_environment("LCDSIM_FAIL: " + error);
    RunEnd end;
    if (const char *value = variable("LCDSIM_RUN_MS")) {
        uint64_t ms = 0;
        if (!parse_run_ms(value, &ms, &error))
            bad_environment("LCDSIM_RUN_MS: " + error);
        end.run_ms = ms;
    }
    parse_bus_model(parsed.bus);
    // With the window the person at it decides: real time, no default
    // script, no end but LCDSIM_RUN_MS.
    const std::optional<int> window = window_scale();
    const char *script_path = variable("LCDSIM_TOUCHES");
    std::vector<TouchEvent> script = script_path ? read_touch_script(script_path)
                                     : window    ? std::vector<TouchEvent>{}
                                                 : default_touch_script();
    if (window) {
        parsed.realtime = true;
    } else if (!script_path && program_default() && program_default()->run_ms) {
        const uint64_t run_ms = *program_default()->run_ms;
        if (run_ms != 0)
            end.default_ms = run_ms;
        end.default_reason = "the program's own end";
    } else {
        // A script's times are at most a day.
        const uint64_t last = script.empty() ? 0 : script.back().at_ms;
        const uint64_t tail = script_path ? kUserScriptTailMs : kRunTailMs;
        end.default_ms = last + tail;
        end.default_reason = std::to_string(tail) + " ms after the last line of " +
                             (script_path         ? std::string("LCDSIM_TOUCHES")
                              : program_default() ? std::string("the program's touch script")
                                                  : std::string("the built-in touch script"));
    }
    if (const char *value = variable("LCDSIM_PNG")) {
        // Fail now rather than after the whole run, and leave the file alone.
        if (!png_writable(value, &error))
            bad_environment("LCDSIM_PNG: " + error);
        end.png_path = value;
    }

    // The script is the user's own and is read again while the run lasts.
    if (script_path) {
        if (const char *value = variable("LCDSIM_TRACE"); value && same_file(value, script_path))
            refuse_shared_file("LCDSIM_TRACE", value, "LCDSIM_TOUCHES");
        if (!end.png_path.empty() && same_file(end.png_path.c_str(), script_path))
            refuse_shared_file("LCDSIM_PNG", end.png_path, "LCDSIM_TOUCHES");
    }

    Lock lock(state_mutex());
    if (const char *value = variable("LCDSIM_TRACE")) {
        if (!open_trace_file(value, &error))
            bad_environment("LCDSIM_TRACE: " + error);
        // The picture would replace the trace at the end.
        if (!end.png_path.empty() && same_file(end.png_path.c_str(), value)) {
            close_trace_file();
            refuse_shared_file("LCDSIM_PNG", end.png_path, "LCDSIM_TRACE");
        }
    }
    // Last of what can fail.
    if (window && !open_window(*window, end.png_path, &error)) {
        close_trace_file();
        bad_environment("LCDSIM_WINDOW: SDL cannot open a window: " + error);
    }
    power_on();
    config() = parsed;
    set_bus_model_locked(parsed.bus);
    queue_touch_events(script);
    if (script_path)
        watch_touch_script(script_path, script);
    begin_run(std::move(end), window.has_value());
}

// The settings are read once they are good: a failed start leaves nothing
// behind, so a caller that reports the message may start again.
std::optional<std::string> load_once()
{
    static std::atomic<bool> loaded{false};
    if (loaded.load(std::memory_order_acquire))
        return std::nullopt;
    static auto *loading = new std::mutex;  // never destroyed, as the state's
    const std::lock_guard lock(*loading);
    if (loaded.load(std::memory_order_relaxed))
        return std::nullopt;
    try {
        load_environment();
    } catch (const BadSetting &bad) {
        return bad.message;
    }
    loaded.store(true, std::memory_order_release);
    return std::nullopt;
}

[[noreturn]] void refuse_interrupted_call()
{
    static constexpr char kMessage[] =
        "lcdsim: a signal handler called into the module while the call it interrupted was "
        "still running; set a flag in the handler and act on it in the program's loop (see the "
        "README: Ending on a signal)\n";
    (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    std::abort();
}

}  // namespace

std::mutex &state_mutex()
{
    static auto *mutex = new std::mutex;  // never destroyed: the interrupt thread may outlive main
    return *mutex;
}

ModuleAccess::ModuleAccess() : outer_(t_access)
{
    if (const std::optional<std::string> bad = load_once()) {
        std::fprintf(stderr, "lcdsim: %s\n", bad->c_str());
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no state of ours is destroyed at exit
        std::exit(2);
    }
    if (in_interrupted_call())
        refuse_interrupted_call();
    lock_ = Lock(state_mutex());
    t_access = &lock_;
}

ModuleAccess::~ModuleAccess() { t_access = outer_; }

// A call waiting with the lock released (a delay in real time) is no
// obstacle: the handler takes the lock as any call does.
bool in_interrupted_call() { return t_access != nullptr && t_access->owns_lock(); }

void release_interrupted_call()
{
    if (in_interrupted_call()) {
        t_access->unlock();
        t_access = nullptr;
    }
}

bool realtime() { return config().realtime; }
bool failing(Fault fault) { return config().failing.at(index_of(fault)); }
void set_failing(Fault fault) { config().failing.at(index_of(fault)) = true; }
void clear_failures() { config().failing.fill(false); }

}  // namespace lcdsim::detail

namespace lcdsim {

bool start(std::string *error)
{
    if (std::optional<std::string> bad = detail::load_once()) {
        *error = std::move(*bad);
        return false;
    }
    return true;
}

void set_program_default(std::string touch_script, std::optional<uint64_t> run_ms)
{
    detail::program_default() = detail::ProgramDefault{std::move(touch_script), run_ms};
}

}  // namespace lcdsim
