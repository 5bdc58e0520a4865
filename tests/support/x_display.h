// A program in the background and a display server of its own (Xvfb on
// the first free display, -displayfd), for tests that need an X server.
#ifndef LCDKIT_TESTS_SUPPORT_X_DISPLAY_H
#define LCDKIT_TESTS_SUPPORT_X_DISPLAY_H

// GoogleTest before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace testsupport {

using namespace std::chrono_literals;

// For anything these wait for.
inline constexpr auto kBackgroundPatience = 20s;

// A program started in the background, killed if the test leaves it running.
class Background {
public:
    Background(std::vector<std::string> argv, const std::vector<std::string> &settings,
               const std::string &directory = "")
    {
        std::vector<std::string> env;
        for (char **entry = environ; *entry; ++entry) {
            const std::string item = *entry;
            if (item.rfind("LCDSIM_", 0) != 0 && item.rfind("DISPLAY=", 0) != 0)
                env.push_back(item);
        }
        env.insert(env.end(), settings.begin(), settings.end());
        std::vector<char *> args, envp;
        for (std::string &a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        if (!directory.empty())
            posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        const int failed =
            posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(failed);
        }
    }
    ~Background()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    pid_t pid() const { return pid_; }

    struct End {
        int status = -1;  // exit status; -1 when it did not exit
        int signal = 0;   // the signal that ended it
    };
    // How the program ended; nothing when it did not within the patience.
    End wait_for_end()
    {
        const auto deadline = std::chrono::steady_clock::now() + kBackgroundPatience;
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                if (WIFEXITED(status))
                    return {WEXITSTATUS(status), 0};
                return {-1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
            }
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }
    int wait_for_exit() { return wait_for_end().status; }

    bool running()
    {
        int status = 0;
        return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
};

// Xvfb on the first free display number, which it names itself.
class VirtualDisplay {
public:
    // screen: Xvfb's WxHxD of screen 0.
    explicit VirtualDisplay(const std::string &screen = "1024x1024x24")
    {
        int fds[2];
        if (pipe(fds) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        server_ = std::make_unique<Background>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     screen, "-nolisten", "tcp"},
            std::vector<std::string>{});
        close(fds[1]);
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, static_cast<int>(kBackgroundPatience / 1ms)) == 1 &&
               read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty()) {
            ADD_FAILURE() << "the display server did not start: Xvfb named no display (is it "
                             "installed? tools/install-deps.sh window)";
            return;
        }
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        if (!display_)
            ADD_FAILURE() << "the display server did not start: cannot open display " << name_;
    }
    ~VirtualDisplay()
    {
        if (display_)
            XCloseDisplay(display_);
    }

    bool ok() const { return display_ != nullptr; }
    const std::string &name() const { return name_; }
    Display *x() const { return display_; }

private:
    std::unique_ptr<Background> server_;
    std::string name_;
    Display *display_ = nullptr;
};

}  // namespace testsupport

#endif
