// Fuzzes the emulator's touch-script parser and the parsers of its settings'
// values. Whatever they are given, they either accept it with values in
// range or give one short printable message; never a crash or a hang.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim_internal.h"
#include "window.h"

namespace {

using namespace lcdsim::detail;

// A message fit for a terminal: printable ASCII, and short whatever the input.
void check_message(const std::string &message)
{
    if (message.empty() || message.size() > 400)
        abort();
    for (const char c : message) {
        if (c < 0x20 || c > 0x7E)
            abort();
    }
}

void check_script(const std::string &text)
{
    std::vector<TouchEvent> events;
    std::string error;
    if (!parse_touch_script(text, &events, &error)) {
        check_message(error);
        return;
    }
    uint64_t previous = 0;
    for (const TouchEvent &e : events) {
        if (e.at_ms < previous || e.at_ms > kLongestRunMs || e.fingers < 0 || e.fingers > 2)
            abort();
        for (int k = 0; k < e.fingers; ++k) {
            if (e.x[k] >= lcdsim::kPanelWidth || e.y[k] >= lcdsim::kPanelHeight)
                abort();
        }
        previous = e.at_ms;
    }
}

void check_values(const std::string &text)
{
    std::string error;
    uint64_t ms = 0;
    if (parse_run_ms(text, &ms, &error) ? ms > kLongestRunMs : (check_message(error), false))
        abort();
    bool on = false;
    if (!parse_switch(text, &on, &error))
        check_message(error);
    std::array<bool, lcdsim::kFaultCount> failing{};
    if (!parse_faults(text, &failing, &error))
        check_message(error);
    // LCDSIM_WINDOW is a switch, as above; LCDSIM_WINDOW_SCALE a factor.
    const std::optional<int> scale = parse_window_scale(text, &error);
    if (!scale)
        check_message(error);
    else if (*scale < 1 || *scale > kMaxWindowScale)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    check_script(text);
    // Environment values cannot hold a NUL byte: they end there.
    check_values(text.substr(0, text.find('\0')));
    return 0;
}
