// A directory tree in a temporary directory that stands in for /dev or
// /sys; removed with the fixture.
#ifndef LCDKIT_TESTS_FAKE_TREE_H
#define LCDKIT_TESTS_FAKE_TREE_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class FakeTree {
public:
    FakeTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lcdkit-tree-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~FakeTree() { std::filesystem::remove_all(root_); }
    FakeTree(const FakeTree &) = delete;
    FakeTree &operator=(const FakeTree &) = delete;

    std::string path(const std::string &relative = "") const {
        return relative.empty() ? root_.string() : (root_ / relative).string();
    }
    void file(const std::string &relative, const std::string &content = "") const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }
    void dir(const std::string &relative) const { std::filesystem::create_directories(root_ / relative); }
    void symlink(const std::string &target, const std::string &relative) const {
        std::filesystem::create_directories((root_ / relative).parent_path());
        std::filesystem::create_directory_symlink(target, root_ / relative);
    }
    std::string read(const std::string &relative) const {
        std::ifstream in(root_ / relative, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::filesystem::path root_;
};

#endif
