/*
 * Runs a program with both output streams on pipes, gathers what it writes and reports how it
 * ended. Argument and environment strings are built first, then the pipes, then the child is
 * spawned. The parent gives up its write ends and polls the read ends until both reach end of
 * file, the caller's predicate says stop, or the deadline passes. A child that was started is
 * reaped before the result is returned; one that was not leaves the result at its defaults.
 */
#include "child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

extern char **environ;

namespace testsupport {
namespace {

// Splits at white space alone and knows no quoting. A blank text gives no words, and the program
// itself then becomes argv[0].
std::vector<std::string> split_words(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The pointers reach into strings, which has to outlive them and stay unchanged meanwhile. The
// closing null ends the array for posix_spawnp.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> out;
    for (std::string &s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> child_environment(const std::vector<std::string> &settings)
{
    // A setting of the test replaces the inherited one of its name.
    const auto set_here = [&](const char *entry) {
        for (const std::string &s : settings) {
            // The length takes in the '=': for PATH=/x it is 5, so an inherited PATH=/y matches
            // and PATHS=/y does not. Without a '=' find gives npos, the sum wraps to 0 and the
            // setting replaces nothing.
            const std::size_t name = s.find('=') + 1;
            if (name > 0 && std::strncmp(entry, s.c_str(), name) == 0)
                return true;
        }
        return false;
    };
    std::vector<std::string> env;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "LCDSIM_", 7) != 0 && !set_here(*entry))
            env.emplace_back(*entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// Both ends close on exec: only the child's dup2 copies stay open in it.
bool open_pipe(int ends[2])
{
    if (pipe2(ends, O_CLOEXEC) == 0)
        return true;
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return false;
}

}  // namespace

ChildRun run_child(const std::string &program, const ChildOptions &options)
{
    std::vector<std::string> args = split_words(LCDKIT_RUN_PREFIX);
    args.push_back(program);
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> env = child_environment(options.environment);
    const std::vector<char *> argv = pointers(args), envp = pointers(env);

    ChildRun run;
    int out[2], err[2];
    if (!open_pipe(out))
        return run;
    if (!open_pipe(err)) {
        close(out[0]);
        close(out[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!options.working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copies of the write ends have to go, or read would not see end of file once the
    // child has ended.
    close(out[1]);
    close(err[1]);
    // posix_spawnp returns its error number instead of leaving it in errno.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
        close(out[0]);
        close(err[0]);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *texts[2] = {&run.out, &run.err};
    bool killed = false;
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        if (options.stop_when && options.stop_when(run.out)) {
            killed = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << program << " did not end within " << options.deadline.count()
                          << " s; standard output so far:\n"
                          << run.out << "\nstandard error so far:\n"
                          << run.err;
            killed = true;
            break;
        }
        // A timeout or an interrupted poll goes round again, where the time left is measured
        // afresh.
        if (poll(streams, 2, static_cast<int>(left.count())) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // A hang-up sets revents without being asked for, so the read that finds end of file
            // still takes place.
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(streams[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(streams[i].fd);
                streams[i].fd = -1;  // poll skips it from now on
            }
        }
    }
    if (killed)
        kill(pid, SIGKILL);
    for (const pollfd &stream : streams) {
        if (stream.fd >= 0)
            close(stream.fd);
    }
    int status = 0;
    // Needed after a kill as well: it reaps the child and fetches the status that says SIGKILL
    // ended it.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

}  // namespace testsupport
