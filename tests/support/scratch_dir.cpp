/*
 * Gives a test a uniquely named directory to write in and read from, made by the constructor and
 * deleted with its contents by the destructor.
 */
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScratchDir::ScratchDir()
{
    // mkdtemp overwrites the six X in place, so pattern holds the real name afterwards.
    std::string pattern = testing::TempDir() + "lcdkit-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a directory like " + pattern + ": " +
                                 std::strerror(errno));
    root_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string ScratchDir::path(const std::string &relative) const
{
    return relative.empty() ? root_.string() : (root_ / relative).string();
}

std::string ScratchDir::file(const std::string &relative, const std::string &content) const
{
    const std::filesystem::path where = root_ / relative;
    std::filesystem::create_directories(where.parent_path());
    // The temporary stream closes at the end of this statement, before the path is returned.
    std::ofstream(where, std::ios::binary) << content;
    return where.string();
}

}  // namespace testsupport
