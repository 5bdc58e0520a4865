// What the C library prints while a call runs, kept for an exception's
// message and still printed where it always goes.
#ifndef LCDKIT_PYTHON_CAPTURE_H
#define LCDKIT_PYTHON_CAPTURE_H

#include <functional>
#include <string>

namespace lcdkit_py {

// Runs call with standard output and standard error going to temporary
// files, then writes each file's text to its own stream and returns both
// texts, standard output first. Files, not pipes: a long text cannot block.
std::string run_captured(const std::function<void()> &call);

}  // namespace lcdkit_py

#endif
