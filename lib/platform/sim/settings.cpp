// The values of the emulator's settings as text: environment variables and
// touch-script numbers. They report, never exit, so they can be fuzzed.
#include "sim_internal.h"

#include <algorithm>

namespace lcdsim::detail {
namespace {

// LCDSIM_FAIL's names, one per fault.
constexpr struct {
    const char *name;
    Fault fault;
} kFaultNames[] = {{"gpio", Fault::gpio},
                   {"spi", Fault::spi},
                   {"i2c", Fault::i2c},
                   {"i2c-read", Fault::i2c_read},
                   {"isr", Fault::isr}};
// A new Fault without a name here stops the build. Only the count is checked; the order is free,
// as parse_faults looks entries up by name.
static_assert(std::size(kFaultNames) == kFaultCount);

constexpr size_t kShownBytes = 40;

// "gpio, spi, i2c, i2c-read or isr"
std::string fault_names()
{
    std::string names;
    for (size_t i = 0; i < std::size(kFaultNames); ++i) {
        // The separator goes before each name: nothing before the first, " or " before the last, a
        // comma before the others.
        names += i == 0 ? "" : i + 1 == std::size(kFaultNames) ? " or " : ", ";
        names += kFaultNames[i].name;
    }
    return names;
}

// Printable ASCII as it is, every other byte (and the backslash) as \xNN.
std::string escaped(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        // Plain char may be signed, and a negative value would index outside kHex. Byte 0xC3 gives
        // 12 and 3, so \xc3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += c;
        } else {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0x0F];
        }
    }
    return shown;
}

}  // namespace

std::string printable(std::string_view text)
{
    // Cut before escaping, so the limit counts bytes of the input: 40 unprintable ones still show
    // as 160 characters.
    std::string shown = escaped(text.substr(0, kShownBytes));
    if (text.size() > kShownBytes)
        shown += "...";
    return shown;
}

std::string printable_path(std::string_view path) { return escaped(path); }

// Writes *value only on Whole::ok. The caller's max must leave room for (max + 1) * 10 + 9 in 64
// bits, or the saturation wraps. With max 86400000, "99999999999" sticks at 86400001 and is
// too_large.
Whole parse_whole(std::string_view text, uint64_t max, uint64_t *value)
{
    if (text.empty())
        return Whole::not_a_number;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return Whole::not_a_number;
        // Saturates past the limit, so any run of digits stays a number.
        v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c - '0'), max + 1);
    }
    if (v > max)
        return Whole::too_large;
    *value = v;
    return Whole::ok;
}

Whole parse_ms(std::string_view text, uint64_t *ms) { return parse_whole(text, kLongestRunMs, ms); }

// Zero is accepted here; run_end_ms() takes it as a run without an end.
bool parse_run_ms(std::string_view text, uint64_t *ms, std::string *error)
{
    switch (parse_ms(text, ms)) {
    case Whole::ok:
        return true;
    case Whole::not_a_number:
        *error = "expected emulated milliseconds (0 or more), got \"" + printable(text) + "\"";
        return false;
    case Whole::too_large:
        *error = printable(text) + " ms is more than a day (" + std::to_string(kLongestRunMs) +
                 " at most)";
        return false;
    }
    return false;
}

bool parse_switch(std::string_view text, bool *on, std::string *error)
{
    // Compared as whole text, so "01", " 1" and an empty string are refused.
    if (text != "1" && text != "0") {
        *error = "expected 1 or 0, got \"" + printable(text) + "\"";
        return false;
    }
    *on = text == "1";
    return true;
}

bool parse_faults(std::string_view text, std::array<bool, kFaultCount> *failing, std::string *error)
{
    // Filled apart from *failing, so an unknown name after good ones changes nothing there. On
    // success the whole set is replaced: faults not named become false.
    std::array<bool, kFaultCount> parsed{};
    // With <=, the empty item after a trailing comma is still looked up and refused: "spi," has
    // size 4 and start reaches 4. For "spi" start becomes 4, past size 3, and the loop ends.
    for (size_t start = 0; start <= text.size();) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        const auto *entry = std::find_if(std::begin(kFaultNames), std::end(kFaultNames),
                                         [&](const auto &e) { return item == e.name; });
        if (entry == std::end(kFaultNames)) {
            *error = "unknown fault \"" + printable(item) + "\" (use " + fault_names() + ")";
            return false;
        }
        parsed[static_cast<size_t>(entry->fault)] = true;
        start = comma + 1;
    }
    *failing = parsed;
    return true;
}

}  // namespace lcdsim::detail
