// The bus trace: with LCDSIM_TRACE written to a file as the events happen
// (flushed at every delay and at exit), and kept in memory for trace() once
// a test drives the module, so a long interactive run does not grow.
#include "error_text.h"
#include "sim_internal.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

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
    std::string path;
    bool lost = false;
};

// One line for the first failed write; the file is given up.
void lose_file(Trace &t)
{
    std::fprintf(stderr, "lcdsim: LCDSIM_TRACE: cannot write %s: %s\n",
                 printable_path(t.path).c_str(),
                 lcdkit::error_text(errno != 0 ? errno : EIO).c_str());
    t.file.reset();
    t.lost = true;
}

Trace &trace_state()
{
    static auto *t = new Trace;  // never destroyed: the interrupt thread may outlive main
    return *t;
}

void add_line(std::string line)
{
    Trace &t = trace_state();
    if (t.file &&
        (std::fputs(line.c_str(), t.file.get()) < 0 || std::fputc('\n', t.file.get()) == EOF))
        lose_file(t);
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

std::string vformat(const char *format, va_list args)
{
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

bool tracing()
{
    const Trace &t = trace_state();
    return t.keep_lines || t.file;
}

void trace(const char *format, ...)
{
    if (!tracing())
        return;
    va_list args;
    va_start(args, format);
    std::string body = vformat(format, args);
    va_end(args);
    add_line(time_prefix() + body);
}

void trace_bytes(const char *head, const uint8_t *data, size_t len)
{
    if (!tracing())
        return;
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

// A child made by fork() inherits the file and what is buffered for it:
// flushed before the fork, so the child cannot write the parent's lines a
// second time, and given up in the child, whose run is not the module's.
void flush_before_fork()
{
    state_mutex().lock();
    if (Trace &t = trace_state(); t.file)
        std::fflush(t.file.get());
}
void after_fork_in_parent() { state_mutex().unlock(); }
void after_fork_in_child()
{
    trace_state().file.reset();
    state_mutex().unlock();
}

bool open_trace_file(const std::string &path, std::string *error)
{
    ignore_file_size_signal();
    static const bool watching_forks =
        pthread_atfork(flush_before_fork, after_fork_in_parent, after_fork_in_child) == 0;
    (void)watching_forks;
    // Without blocking: a named pipe nobody reads would hold up the start.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    std::FILE *file = fd >= 0 && fcntl(fd, F_SETFL, 0) == 0 ? fdopen(fd, "w") : nullptr;
    if (!file) {
        *error =
            "cannot write " + printable_path(path) + ": " +
            (errno == ENXIO ? "a named pipe that no program reads" : lcdkit::error_text(errno));
        if (fd >= 0)
            close(fd);
        return false;
    }
    Trace &t = trace_state();
    t.file.reset(file);
    t.path = path;
    return true;
}

void close_trace_file()
{
    Trace &t = trace_state();
    t.file.reset();
    t.path.clear();
}

bool flush_trace()
{
    Trace &t = trace_state();
    errno = 0;
    if (t.file && std::fflush(t.file.get()) != 0)
        lose_file(t);
    return !t.lost;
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
