// The ST7796 panel controller as the SPI byte stream drives it: reset, sleep,
// display and inversion state, MADCTL, COLMOD and memory writes into the
// 320 x 480 frame memory. Faults of the protocol are counted and logged.
#include "sim_internal.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace lcdsim::detail {
namespace {

namespace cmd {
constexpr uint8_t kNop = 0x00;
constexpr uint8_t kSoftwareReset = 0x01;
constexpr uint8_t kSleepIn = 0x10;
constexpr uint8_t kSleepOut = 0x11;
constexpr uint8_t kInversionOff = 0x20;
constexpr uint8_t kInversionOn = 0x21;
constexpr uint8_t kDisplayOff = 0x28;
constexpr uint8_t kDisplayOn = 0x29;
constexpr uint8_t kColumnAddressSet = 0x2A;
constexpr uint8_t kRowAddressSet = 0x2B;
constexpr uint8_t kMemoryWrite = 0x2C;
constexpr uint8_t kMemoryAccessControl = 0x36;
constexpr uint8_t kPixelFormat = 0x3A;
}  // namespace cmd

// MADCTL bits that change where a memory write lands.
constexpr uint8_t kMadctlMirrorRows = 0x80;     // MY
constexpr uint8_t kMadctlMirrorColumns = 0x40;  // MX
constexpr uint8_t kMadctlExchange = 0x20;       // MV
constexpr uint8_t kPixelFormatMask = 0x07;      // control interface format
constexpr uint8_t kPixelFormat16 = 0x05;

// The controller's documented minimum waits.
constexpr uint64_t kResetToCommandMs = 5;    // after reset release or Software Reset
constexpr uint64_t kSleepToCommandMs = 5;    // after Sleep In / Sleep Out
constexpr uint64_t kSleepToggleMs = 120;     // between Sleep Out and Sleep In, either way
constexpr uint8_t kColmodAfterReset = 0x66;  // 18 bits per pixel
constexpr size_t kVariableParams = SIZE_MAX;

constexpr size_t expected_params(uint8_t command)
{
    switch (command) {
    case cmd::kNop:
    case cmd::kSoftwareReset:
    case cmd::kSleepIn:
    case cmd::kSleepOut:
    case cmd::kInversionOff:
    case cmd::kInversionOn:
    case cmd::kDisplayOff:
    case cmd::kDisplayOn:
        return 0;
    case cmd::kMemoryAccessControl:
    case cmd::kPixelFormat:
        return 1;
    case cmd::kColumnAddressSet:
    case cmd::kRowAddressSet:
        return 4;
    default:
        return kVariableParams;  // recorded, not decoded
    }
}

struct Panel {
    std::vector<uint16_t> frame = std::vector<uint16_t>(kPanelWidth * kPanelHeight);
    std::vector<Command> commands;
    std::vector<std::string> fault_log;
    bool in_reset = false;
    // The last step after which the controller needs a while before the
    // next command.
    const char *busy_after = nullptr;
    uint64_t busy_since_ms = 0, busy_for_ms = 0;
    std::optional<uint64_t> last_sleep_change_ms;
    bool sleeping = true;
    bool display_on = false;
    bool inverted = false;
    uint8_t madctl = 0;
    uint8_t colmod = kColmodAfterReset;
    uint16_t x_start = 0, x_end = kPanelWidth - 1, y_start = 0, y_end = kPanelHeight - 1;
    // The command whose parameters are arriving.
    bool have_command = false;
    bool count_fault_logged = false;  // once per command
    // Memory Write state.
    bool ram_write = false;
    bool ram_fault_logged = false;
    int pending_high_byte = -1;
    uint32_t column = 0, row = 0;
};

Panel &panel_state()
{
    static auto *p = new Panel;  // never destroyed: the interrupt thread may outlive main
    return *p;
}

bool recording_commands = false;
// Read by the live window's thread without the module's lock.
std::atomic<uint64_t> generation{0};
std::atomic<uint64_t> memory_writes{0};

void picture_changed() { generation.fetch_add(1, std::memory_order_release); }

void fault(const char *format, ...) __attribute__((format(printf, 1, 2)));
void fault(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string line = std::to_string(now()) + " ms: " + vformat(format, args);
    va_end(args);
    panel_state().fault_log.push_back(line);
    // Also where a person running a program sees it: a fault is never silent.
    std::fprintf(stderr, "lcdsim: ST7796 fault at %s\n", line.c_str());
}

// What hardware reset and Software Reset set; the frame memory is kept.
void reset_registers(Panel &p)
{
    p.sleeping = true;
    p.display_on = false;
    p.inverted = false;
    p.madctl = 0;
    p.colmod = kColmodAfterReset;
    p.x_start = 0;
    p.x_end = kPanelWidth - 1;
    p.y_start = 0;
    p.y_end = kPanelHeight - 1;
    p.have_command = false;
    p.ram_write = false;
    p.pending_high_byte = -1;
    p.last_sleep_change_ms.reset();
}

uint16_t word_at(const std::vector<uint8_t> &bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The command that is ending: complain about parameters that never came.
void finish_command(Panel &p)
{
    if (p.ram_write && p.pending_high_byte >= 0)
        fault("Memory Write ended inside a pixel (odd number of data bytes)");
    p.ram_write = false;
    p.pending_high_byte = -1;
    if (!p.have_command)
        return;
    const Command &last = p.commands.back();
    const size_t expected = expected_params(last.cmd);
    if (expected != kVariableParams && last.params.size() < expected)
        fault("command 0x%02x takes %zu parameter byte(s), got %zu", last.cmd, expected,
              last.params.size());
    p.have_command = false;
}

void set_window(uint16_t *start, uint16_t *end, const std::vector<uint8_t> &params,
                const char *what)
{
    *start = word_at(params, 0);
    *end = word_at(params, 2);
    if (*start > *end)
        fault("%s start %u past its end %u", what, *start, *end);
}

void apply_parameters(Panel &p, const Command &c)
{
    switch (c.cmd) {
    case cmd::kMemoryAccessControl:
        p.madctl = c.params[0];
        break;
    case cmd::kPixelFormat:
        p.colmod = c.params[0];
        break;
    case cmd::kColumnAddressSet:
        set_window(&p.x_start, &p.x_end, c.params, "column");
        break;
    case cmd::kRowAddressSet:
        set_window(&p.y_start, &p.y_end, c.params, "row");
        break;
    default:
        break;
    }
}

void busy(Panel &p, const char *after, uint64_t for_ms)
{
    p.busy_after = after;
    p.busy_since_ms = now();
    p.busy_for_ms = for_ms;
}

void sleep_change(Panel &p, bool sleep)
{
    const uint64_t t = now();
    if (p.last_sleep_change_ms && t < *p.last_sleep_change_ms + kSleepToggleMs &&
        p.sleeping != sleep)
        fault("%s only %" PRIu64 " ms after %s (needs %" PRIu64 " ms)",
              sleep ? "Sleep In" : "Sleep Out", t - *p.last_sleep_change_ms,
              sleep ? "Sleep Out" : "Sleep In", kSleepToggleMs);
    if (p.sleeping != sleep)
        p.last_sleep_change_ms = t;
    p.sleeping = sleep;
    busy(p, sleep ? "Sleep In" : "Sleep Out", kSleepToCommandMs);
}

void command_byte(Panel &p, uint8_t command)
{
    finish_command(p);
    const uint64_t t = now();
    if (p.busy_after && t < p.busy_since_ms + p.busy_for_ms)
        fault("command 0x%02x %" PRIu64 " ms after %s (needs %" PRIu64 " ms)", command,
              t - p.busy_since_ms, p.busy_after, p.busy_for_ms);
    if (!recording_commands)
        p.commands.clear();  // only the command in progress
    p.commands.push_back({command, {}});
    p.have_command = true;
    p.count_fault_logged = false;
    switch (command) {
    case cmd::kSoftwareReset:
        reset_registers(p);
        busy(p, "Software Reset", kResetToCommandMs);
        break;
    case cmd::kSleepIn:
        sleep_change(p, true);
        break;
    case cmd::kSleepOut:
        sleep_change(p, false);
        break;
    case cmd::kInversionOff:
        p.inverted = false;
        break;
    case cmd::kInversionOn:
        p.inverted = true;
        break;
    case cmd::kDisplayOff:
        p.display_on = false;
        break;
    case cmd::kDisplayOn:
        p.display_on = true;
        break;
    case cmd::kMemoryWrite:
        memory_writes.fetch_add(1, std::memory_order_relaxed);
        p.ram_write = true;
        p.ram_fault_logged = false;
        p.column = p.x_start;
        p.row = p.y_start;
        break;
    default:
        break;
    }
}

void store_pixel(Panel &p, uint16_t color)
{
    const bool exchange = p.madctl & kMadctlExchange;
    uint32_t x = exchange ? p.row : p.column;
    uint32_t y = exchange ? p.column : p.row;
    // Addresses past the last column or row are not in the memory: dropped.
    if (x < kPanelWidth && y < kPanelHeight) {
        if (p.madctl & kMadctlMirrorColumns)
            x = kPanelWidth - 1 - x;
        if (p.madctl & kMadctlMirrorRows)
            y = kPanelHeight - 1 - y;
        p.frame[y * kPanelWidth + x] = color;
    }
    // After the window's last pixel the write goes on at its first.
    if (++p.column > p.x_end) {
        p.column = p.x_start;
        if (++p.row > p.y_end)
            p.row = p.y_start;
    }
}

// Eight pixels at a time as one vector value (SSE2, NEON, or word pieces
// where the target has none): the bytes come high byte first.
using PixelVector = uint16_t __attribute__((vector_size(16)));

void store_run(uint16_t *to, const uint8_t *bytes, size_t count)
{
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        PixelVector v;
        std::memcpy(&v, bytes + 2 * k, sizeof v);
        if constexpr (std::endian::native == std::endian::little)
            v = v << 8 | v >> 8;
        std::memcpy(to + k, &v, sizeof v);
    }
    for (; k < count; ++k)
        to[k] = static_cast<uint16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]);
}

void pixel_bytes(Panel &p, const uint8_t *data, size_t len)
{
    const bool format_ok = (p.colmod & kPixelFormatMask) == kPixelFormat16;
    if (!format_ok || p.x_start > p.x_end || p.y_start > p.y_end) {
        if (p.ram_fault_logged)
            return;
        p.ram_fault_logged = true;
        if (!format_ok)
            fault("pixel data while COLMOD is 0x%02x, not 16 bits per pixel: dropped", p.colmod);
        else
            fault("pixel data into a window whose start is past its end: dropped");
        return;
    }
    size_t i = 0;
    if (p.pending_high_byte >= 0 && len > 0) {
        store_pixel(p, static_cast<uint16_t>(p.pending_high_byte << 8 | data[0]));
        p.pending_high_byte = -1;
        i = 1;
    }
    // Without exchange or mirroring a row of the window lies in a row of
    // the memory: whole pairs go there as a run.
    const bool plain =
        (p.madctl & (kMadctlExchange | kMadctlMirrorColumns | kMadctlMirrorRows)) == 0;
    while (plain && len - i >= 2) {
        const size_t run = std::min<size_t>((len - i) / 2, p.x_end - p.column + 1);
        if (p.row < kPanelHeight && p.column < kPanelWidth) {
            uint16_t *to = &p.frame[p.row * kPanelWidth + p.column];
            const size_t inside = std::min<size_t>(run, kPanelWidth - p.column);
            store_run(to, data + i, inside);
        }
        i += 2 * run;
        p.column += static_cast<uint32_t>(run);
        if (p.column > p.x_end) {
            p.column = p.x_start;
            if (++p.row > p.y_end)
                p.row = p.y_start;
        }
    }
    for (; i < len; ++i) {
        if (p.pending_high_byte < 0) {
            p.pending_high_byte = data[i];
            continue;
        }
        store_pixel(p, static_cast<uint16_t>(p.pending_high_byte << 8 | data[i]));
        p.pending_high_byte = -1;
    }
}

void parameter_bytes(Panel &p, const uint8_t *data, size_t len)
{
    if (!p.have_command) {
        fault("%zu data byte(s) without a command", len);
        return;
    }
    Command &c = p.commands.back();
    const size_t expected = expected_params(c.cmd);
    for (size_t i = 0; i < len; ++i) {
        if (c.params.size() >= expected) {
            if (!p.count_fault_logged)
                fault("command 0x%02x takes %zu parameter byte(s), got more", c.cmd, expected);
            p.count_fault_logged = true;
        }
        c.params.push_back(data[i]);
        if (c.params.size() == expected)
            apply_parameters(p, c);
    }
}

}  // namespace

void panel_power_on()
{
    Panel &p = panel_state();
    p = Panel{};
    picture_changed();
}

void record_commands() { recording_commands = true; }

uint64_t panel_generation() { return generation.load(std::memory_order_acquire); }
uint64_t panel_memory_writes() { return memory_writes.load(std::memory_order_relaxed); }

void panel_reset_line(bool level)
{
    Panel &p = panel_state();
    picture_changed();
    if (!level) {
        if (!p.in_reset)
            reset_registers(p);
        p.in_reset = true;
    } else if (p.in_reset) {
        p.in_reset = false;
        busy(p, "reset release", kResetToCommandMs);
    }
}

void panel_transfer(bool dc, const uint8_t *data, size_t len)
{
    Panel &p = panel_state();
    if (len == 0)
        return;
    picture_changed();
    if (p.in_reset) {
        fault("%zu byte(s) sent while the reset line is held low: ignored", len);
        return;
    }
    if (!dc) {
        for (size_t i = 0; i < len; ++i)
            command_byte(p, data[i]);
    } else if (p.ram_write) {
        pixel_bytes(p, data, len);
    } else {
        parameter_bytes(p, data, len);
    }
}

}  // namespace lcdsim::detail

namespace lcdsim {

using detail::panel_state;

PanelState panel()
{
    detail::ModuleAccess guard;
    const auto &p = panel_state();
    return {p.in_reset, p.sleeping, p.display_on, p.inverted,
            p.madctl,   p.colmod,   p.x_start,    p.x_end,
            p.y_start,  p.y_end,    p.ram_write,  static_cast<uint32_t>(p.fault_log.size())};
}

std::vector<uint16_t> frame()
{
    detail::ModuleAccess guard;
    return panel_state().frame;
}

namespace {

bool on_panel(int x, int y) { return x >= 0 && x < kPanelWidth && y >= 0 && y < kPanelHeight; }

// The glass is BGR-ordered and needs inversion: only with MADCTL's BGR bit
// and inversion on does it show the colours as written.
struct Glass {
    bool dark, swaps, inverts;  // red and blue swapped; every colour inverted
};

Glass glass_of(const detail::Panel &p)
{
    constexpr uint8_t kMadctlBgr = 0x08;
    return {p.in_reset || p.sleeping || !p.display_on, !(p.madctl & kMadctlBgr), !p.inverted};
}

uint16_t seen_through(uint16_t color, Glass glass)
{
    if (glass.dark)
        return 0;
    if (glass.swaps)
        color = static_cast<uint16_t>((color & 0x001F) << 11 | (color & 0x07E0) | (color >> 11));
    if (glass.inverts)
        color = static_cast<uint16_t>(~color);
    return color;
}

}  // namespace

uint16_t pixel(int x, int y)
{
    detail::ModuleAccess guard;
    return on_panel(x, y) ? panel_state().frame[static_cast<size_t>(y * kPanelWidth + x)] : 0;
}

uint16_t glass(int x, int y)
{
    detail::ModuleAccess guard;
    const auto &p = panel_state();
    return on_panel(x, y)
               ? seen_through(p.frame[static_cast<size_t>(y * kPanelWidth + x)], glass_of(p))
               : 0;
}

std::vector<uint16_t> glass_frame()
{
    detail::ModuleAccess guard;
    const auto &p = panel_state();
    std::vector<uint16_t> image = p.frame;
    const Glass glass = glass_of(p);
    // Mapped without the lock: the live window asks up to 60 times a
    // second, and the bus should not wait for it.
    guard.lock().unlock();
    for (uint16_t &color : image)
        color = seen_through(color, glass);
    return image;
}

std::vector<Command> commands()
{
    detail::ModuleAccess guard;
    return panel_state().commands;
}

std::vector<std::string> fault_log()
{
    detail::ModuleAccess guard;
    return panel_state().fault_log;
}

}  // namespace lcdsim
