// What a piece of work prints, caught in this process through GoogleTest's
// capture. C's streams are flushed on both sides, so that nothing printed
// before leaks in and nothing printed inside is left behind.
#ifndef LCDKIT_TESTS_SUPPORT_CAPTURED_OUTPUT_H
#define LCDKIT_TESTS_SUPPORT_CAPTURED_OUTPUT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

namespace testsupport {

struct Output {
    std::string out, err;
};

// Standard output and standard error of work.
template <typename Work>
Output output_of(Work &&work)
{
    std::fflush(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::forward<Work>(work)();
    std::fflush(nullptr);
    Output output;
    output.out = testing::internal::GetCapturedStdout();
    output.err = testing::internal::GetCapturedStderr();
    return output;
}

// Standard output of work; its standard error goes on to the test's log.
template <typename Work>
std::string stdout_of(Work &&work)
{
    std::fflush(nullptr);
    testing::internal::CaptureStdout();
    std::forward<Work>(work)();
    std::fflush(nullptr);
    return testing::internal::GetCapturedStdout();
}

// Runs work with its standard output dropped.
template <typename Work>
void quietly(Work &&work)
{
    stdout_of(std::forward<Work>(work));
}

}  // namespace testsupport

#endif
