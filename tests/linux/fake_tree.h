// A directory tree in a scratch directory that stands in for /dev or /sys;
// removed with the fixture.
#ifndef LCDKIT_TESTS_FAKE_TREE_H
#define LCDKIT_TESTS_FAKE_TREE_H

#include <filesystem>
#include <string>

#include "scratch_dir.h"

class FakeTree : public testsupport::ScratchDir {
public:
    void dir(const std::string &relative) const
    {
        std::filesystem::create_directories(path(relative));
    }
    void symlink(const std::string &target, const std::string &relative) const
    {
        const std::filesystem::path link = path(relative);
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_directory_symlink(target, link);
    }
};

#endif
