#include "capture.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace lcdkit_py {
namespace {

// One stream redirected to a temporary file while it lives.
class Redirect {
public:
    explicit Redirect(int fd) : fd_(fd), file_(std::tmpfile()), saved_(dup(fd))
    {
        if (!file_ || saved_ < 0 || dup2(fileno(file_), fd_) < 0)
            throw std::runtime_error("lcdkit: cannot redirect the library's output");
    }
    Redirect(const Redirect &) = delete;
    Redirect &operator=(const Redirect &) = delete;
    ~Redirect()
    {
        restore();
        if (file_)
            std::fclose(file_);
    }

    // Puts the stream back and gives what was written, also writing it there.
    std::string finish()
    {
        restore();
        std::string text;
        std::rewind(file_);
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file_)) > 0;)
            text.append(buffer, got);
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t put = write(fd_, text.data() + done, text.size() - done);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        return text;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(fd_ == STDOUT_FILENO ? stdout : stderr);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

    int fd_;
    std::FILE *file_;
    int saved_;
};

// The capture in progress, if any: a run end of the emulator (exit()
// inside the call) plays it back on the way out, or it would be lost.
std::mutex active_mutex;
Redirect *active[2] = {nullptr, nullptr};

void play_back_at_exit()
{
    const std::lock_guard lock(active_mutex);
    std::fflush(nullptr);
    for (Redirect *&redirect : active) {
        if (redirect)
            redirect->finish();
        redirect = nullptr;
    }
}

class Active {
public:
    Active(Redirect &out, Redirect &err)
    {
        static const bool registered = std::atexit(play_back_at_exit) == 0;
        (void)registered;
        const std::lock_guard lock(active_mutex);
        active[0] = &out;
        active[1] = &err;
    }
    Active(const Active &) = delete;
    Active &operator=(const Active &) = delete;
    ~Active()
    {
        const std::lock_guard lock(active_mutex);
        active[0] = active[1] = nullptr;
    }
};

}  // namespace

std::string run_captured(const std::function<void()> &call)
{
    std::fflush(nullptr);
    Redirect out(STDOUT_FILENO);
    Redirect err(STDERR_FILENO);
    std::string text;
    {
        const Active playing_back_at_exit(out, err);
        call();
        std::fflush(nullptr);
        text = out.finish();
    }
    return text + err.finish();
}

}  // namespace lcdkit_py
