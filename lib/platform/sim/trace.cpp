// The bus trace: with LCDSIM_TRACE written to a file as the events happen
// (flushed at every delay and at exit), and kept in memory for trace() once
// a test drives the module, so a long interactive run does not grow.
#include "sim_internal.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace lcdsim::detail {
namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

struct Trace {
    bool keep_lines = false;
    std::vector<std::string> lines;
    std::unique_ptr<std::FILE, FileCloser> file;
};

Trace &trace_state()
{
    static auto *t = new Trace;  // never destroyed: the interrupt thread may outlive main
    return *t;
}

void add_line(std::string line)
{
    Trace &t = trace_state();
    if (t.file) {
        std::fputs(line.c_str(), t.file.get());
        std::fputc('\n', t.file.get());
    }
    if (t.keep_lines)
        t.lines.push_back(std::move(line));
}

// Whole milliseconds, or with a board to the microsecond.
std::string time_prefix()
{
    char prefix[32];
    if (bus_timed()) {
        const uint64_t us = now_ns() / 1000;
        std::snprintf(prefix, sizeof prefix, "%" PRIu64 ".%03" PRIu64 " ", us / 1000, us % 1000);
    } else {
        std::snprintf(prefix, sizeof prefix, "%" PRIu64 " ", now());
    }
    return prefix;
}

}  // namespace

void trace(const char *format, ...)
{
    char body[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    add_line(time_prefix() + body);
}

void trace_bytes(const char *head, const uint8_t *data, size_t len)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string line = time_prefix() + head;
    line.reserve(line.size() + 3 * len);
    for (size_t i = 0; i < len; ++i) {
        line += ' ';
        line += kHex[data[i] >> 4];
        line += kHex[data[i] & 0x0F];
    }
    add_line(std::move(line));
}

bool open_trace_file(const std::string &path, std::string *error)
{
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (!file) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    trace_state().file.reset(file);
    return true;
}

void flush_trace()
{
    if (auto &file = trace_state().file)
        std::fflush(file.get());
}

void keep_trace_lines() { trace_state().keep_lines = true; }

void clear_trace_lines() { trace_state().lines.clear(); }

}  // namespace lcdsim::detail

namespace lcdsim {

std::vector<std::string> trace()
{
    detail::ModuleAccess guard;
    return detail::trace_state().lines;
}

void clear_trace()
{
    detail::ModuleAccess guard;
    detail::clear_trace_lines();
}

}  // namespace lcdsim
