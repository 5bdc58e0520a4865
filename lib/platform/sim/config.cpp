// The emulated hardware's configuration: environment variables, read once
// at the first call into the emulator, and the faults injected on demand.
#include "sim_internal.h"
#include "window.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace lcdsim::detail {
namespace {

struct Config {
    bool realtime = false;
    bool failing[4] = {};
    std::optional<uint64_t> run_ms;       // LCDSIM_RUN_MS as given (0: no end)
    std::optional<uint64_t> default_end;  // end of the environment's script + 100 ms
    std::string png_path;
};

Config &config()
{
    static auto *c = new Config;  // never destroyed: the interrupt thread may outlive main
    return *c;
}

constexpr uint64_t kRunTailMs = 100;

[[noreturn]] void bad_environment(const std::string &message)
{
    std::fprintf(stderr, "lcdsim: %s\n", message.c_str());
    std::exit(2);
}

// Unset and empty are the same: not configured.
const char *variable(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

uint64_t parse_run_ms(const char *text)
{
    uint64_t value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || value > (UINT64_MAX - 9) / 10)
            bad_environment(
                std::string("LCDSIM_RUN_MS: expected emulated milliseconds (0 or more), got \"") +
                text + "\"");
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    return value;
}

void parse_failures(const char *text, Config &c)
{
    static constexpr struct {
        const char *name;
        Fault fault;
    } kNames[] = {{"gpio", Fault::gpio},
                  {"spi", Fault::spi},
                  {"i2c", Fault::i2c},
                  {"i2c-read", Fault::i2c_read}};
    const std::string list = text;
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, comma - start);
        bool known = false;
        for (const auto &entry : kNames) {
            if (item == entry.name) {
                c.failing[static_cast<int>(entry.fault)] = true;
                known = true;
            }
        }
        if (!known)
            bad_environment("LCDSIM_FAIL: unknown fault \"" + item +
                            "\" (use gpio, spi, i2c or i2c-read)");
        start = comma + 1;
    }
}

std::vector<TouchEvent> read_touch_script(const char *path)
{
    std::ifstream file(path);
    if (!file)
        bad_environment(std::string("LCDSIM_TOUCHES: cannot read ") + path + ": " +
                        std::strerror(errno));
    std::stringstream text;
    text << file.rdbuf();
    if (file.bad())
        bad_environment(std::string("LCDSIM_TOUCHES: cannot read ") + path);
    std::vector<TouchEvent> events;
    std::string error;
    if (!parse_touch_script(text.str(), &events, &error))
        bad_environment(std::string("LCDSIM_TOUCHES: ") + path + ": " + error);
    return events;
}

void write_png_at_exit()
{
    std::string error;
    if (!write_png(config().png_path, &error))
        std::fprintf(stderr, "lcdsim: LCDSIM_PNG: %s\n", error.c_str());
}

// LCDSIM_WINDOW=1: the live window's scale (0: fit the screen), when this
// build has a window.
std::optional<int> window_scale()
{
    const char *value = variable("LCDSIM_WINDOW");
    if (!value)
        return std::nullopt;
    if (std::strcmp(value, "1") != 0 && std::strcmp(value, "0") != 0)
        bad_environment(std::string("LCDSIM_WINDOW: expected 1 or 0, got \"") + value + "\"");
    if (value[0] == '0')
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
// setting ends the run at once instead of at its end.
void load_environment()
{
    Config parsed;
    if (const char *value = variable("LCDSIM_REALTIME")) {
        if (std::strcmp(value, "1") != 0 && std::strcmp(value, "0") != 0)
            bad_environment(std::string("LCDSIM_REALTIME: expected 1 or 0, got \"") + value + "\"");
        parsed.realtime = value[0] == '1';
    }
    if (const char *value = variable("LCDSIM_FAIL"))
        parse_failures(value, parsed);
    if (const char *value = variable("LCDSIM_RUN_MS"))
        parsed.run_ms = parse_run_ms(value);
    // With the window the person at it decides: real time, no built-in
    // script, no end but LCDSIM_RUN_MS.
    const std::optional<int> window = window_scale();
    const char *script_path = variable("LCDSIM_TOUCHES");
    std::vector<TouchEvent> script = script_path ? read_touch_script(script_path)
                                     : window    ? std::vector<TouchEvent>{}
                                                 : builtin_touch_script();
    if (window) {
        parsed.realtime = true;
    } else {
        // A script's last time may be anything up to 2^64 - 1: saturate.
        const uint64_t last = script.empty() ? 0 : script.back().at_ms;
        parsed.default_end = last > UINT64_MAX - kRunTailMs ? UINT64_MAX : last + kRunTailMs;
    }
    if (const char *value = variable("LCDSIM_PNG")) {
        // Fail now rather than after the whole run.
        if (std::FILE *probe = std::fopen(value, "wb"))
            std::fclose(probe);
        else
            bad_environment(std::string("LCDSIM_PNG: cannot write ") + value + ": " +
                            std::strerror(errno));
        parsed.png_path = value;
    }

    Lock lock(state_mutex());
    if (const char *value = variable("LCDSIM_TRACE")) {
        std::string error;
        if (!open_trace_file(value, &error)) {
            lock.unlock();
            bad_environment("LCDSIM_TRACE: " + error);
        }
    }
    // Last of what can fail: once open, the window stays open at exit.
    if (window) {
        std::string error;
        if (!open_window(*window, &error)) {
            lock.unlock();
            bad_environment("LCDSIM_WINDOW: SDL cannot open a window: " + error);
        }
    }
    power_on();
    config() = parsed;
    queue_touch_events(script);
    if (!parsed.png_path.empty())
        std::atexit(write_png_at_exit);
}

bool taken_over = false;

}  // namespace

std::mutex &state_mutex()
{
    static auto *mutex = new std::mutex;  // never destroyed: the interrupt thread may outlive main
    return *mutex;
}

ModuleAccess::ModuleAccess()
{
    static std::once_flag loaded;
    std::call_once(loaded, load_environment);
    lock_ = Lock(state_mutex());
}

bool realtime() { return config().realtime; }
bool failing(Fault fault) { return config().failing[static_cast<int>(fault)]; }
void set_failing(Fault fault) { config().failing[static_cast<int>(fault)] = true; }

void clear_failures()
{
    for (bool &f : config().failing)
        f = false;
}

std::optional<uint64_t> run_end_ms()
{
    const Config &c = config();
    if (c.run_ms)
        return *c.run_ms == 0 ? std::nullopt : c.run_ms;
    return taken_over ? std::nullopt : c.default_end;
}

void take_over()
{
    if (taken_over)
        return;
    taken_over = true;
    drop_touch_events();
    keep_trace_lines();
}

void end_run(Lock &lock)
{
    flush_trace();
    lock.unlock();
    close_window();
    std::exit(0);
}

}  // namespace lcdsim::detail
