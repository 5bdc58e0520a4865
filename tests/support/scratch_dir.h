// Files a test writes and reads back.
#ifndef LCDKIT_TESTS_SUPPORT_SCRATCH_DIR_H
#define LCDKIT_TESTS_SUPPORT_SCRATCH_DIR_H

#include <filesystem>
#include <string>

namespace testsupport {

// The whole file; empty when it cannot be read.
std::string read_file(const std::string &path);

// A new directory of its own in the test's temporary directory, removed
// with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    std::string path(const std::string &relative = "") const;
    // Writes the file, and the directories above it; returns its path.
    std::string file(const std::string &relative, const std::string &content = "") const;
    std::string read(const std::string &relative) const { return read_file(path(relative)); }

private:
    std::filesystem::path root_;
};

}  // namespace testsupport

#endif
