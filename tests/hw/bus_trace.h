// Helpers for reading the emulator's bus trace in tests.
#ifndef LCDKIT_TESTS_HW_BUS_TRACE_H
#define LCDKIT_TESTS_HW_BUS_TRACE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "lcdsim.h"

namespace hwtest {

// A trace line without its leading "<ms> ".
inline std::string event_of(const std::string &line)
{
    const std::size_t blank = line.find(' ');
    return blank == std::string::npos ? line : line.substr(blank + 1);
}

// The trace since the last clear, without times.
inline std::vector<std::string> events()
{
    std::vector<std::string> out;
    for (const std::string &line : lcdsim::trace())
        out.push_back(event_of(line));
    return out;
}

// Bytes as the trace writes them: two-digit lower-case hex, single blanks.
inline std::string hex(const std::vector<uint8_t> &bytes)
{
    std::string out;
    char digits[4];
    for (uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        if (!out.empty())
            out += ' ';
        out += digits;
    }
    return out;
}

inline std::string spi_event(int dc, const std::vector<uint8_t> &bytes)
{
    return "spi 0 dc=" + std::to_string(dc) + " " + std::to_string(bytes.size()) + " " + hex(bytes);
}

// What the panel driver puts on the bus for one command and its parameters
// sent one byte at a time: D/C set before every byte.
inline void append_command(std::vector<std::string> &out, uint8_t cmd,
                           std::initializer_list<uint8_t> params = {})
{
    out.push_back("write 25 0");
    out.push_back(spi_event(0, {cmd}));
    for (uint8_t param : params) {
        out.push_back("write 25 1");
        out.push_back(spi_event(1, {param}));
    }
}

// A block of data bytes in one transfer.
inline void append_block(std::vector<std::string> &out, const std::vector<uint8_t> &bytes)
{
    out.push_back("write 25 1");
    out.push_back(spi_event(1, bytes));
}

// Column and row address set with big-endian words, then Memory Write.
inline void append_window(std::vector<std::string> &out, uint16_t xs, uint16_t ys, uint16_t xe,
                          uint16_t ye)
{
    auto be = [](uint16_t start, uint16_t end) {
        return std::vector<uint8_t>{static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start),
                                    static_cast<uint8_t>(end >> 8), static_cast<uint8_t>(end)};
    };
    append_command(out, 0x2A);
    append_block(out, be(xs, xe));
    append_command(out, 0x2B);
    append_block(out, be(ys, ye));
    append_command(out, 0x2C);
}

}  // namespace hwtest

#endif
