// Starts a program from a test the way the suite runs: through
// LCDKIT_RUN_PREFIX (qemu-user when cross compiling, which does not follow
// exec), with the emulator's settings of the test alone.
#ifndef LCDKIT_TESTS_SUPPORT_CHILD_PROCESS_H
#define LCDKIT_TESTS_SUPPORT_CHILD_PROCESS_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct ChildOptions {
    std::vector<std::string> arguments;
    // NAME=value entries added to the test's environment, from which every
    // inherited LCDSIM_* setting and every entry of a NAME set here are dropped.
    std::vector<std::string> environment;
    // Asked with the standard output so far; true kills the program.
    std::function<bool(const std::string &out)> stop_when;
    // Past it the program is killed and the test fails.
    std::chrono::seconds deadline{60};
    // The directory it starts in; empty: the test's own.
    std::string working_directory;
};

struct ChildRun {
    int status = -1;  // exit status; -1 when it did not exit by itself
    int signal = 0;   // the signal that ended it (SIGKILL when killed here)
    std::string out, err;
};

// Runs program to its end, or until stop_when or the deadline kills it;
// a program that cannot be started or outlives the deadline fails the
// test.
ChildRun run_child(const std::string &program, const ChildOptions &options = {});

}  // namespace testsupport

#endif
