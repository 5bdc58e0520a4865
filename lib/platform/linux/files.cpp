// Device roots and the file and directory helpers that the units share.
#include "backend_internal.h"
#include "linux_backend.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace lcdkit::linux_hw {

namespace {

// Holds the two root directories that device and sysfs paths are built from, and does the small
// file work on such paths. The roots are plain globals without a lock, so they must be set before
// other threads read them. Reading and writing hand failures back through errno or a return value
// and print nothing, which leaves the reporting to the caller.
std::string g_dev_dir = "/dev";
std::string g_sys_dir = "/sys";

// The number N of prefix + "N", if name is one.
std::optional<unsigned> entry_number(std::string_view name, std::string_view prefix)
{
    // A bare prefix is no entry: "gpiochip" gives nothing, "gpiochip10" gives 10.
    if (!name.starts_with(prefix) || name.size() == prefix.size())
        return std::nullopt;
    unsigned number = 0;
    const char *last = name.data() + name.size();
    const auto [end, ec] = std::from_chars(name.data() + prefix.size(), last, number);
    // Trailing characters ("gpiochip1a") and numbers too large for unsigned are both rejected.
    if (ec != std::errc{} || end != last)
        return std::nullopt;
    return number;
}

}  // namespace

void set_roots(std::string dev, std::string sys)
{
    g_dev_dir = std::move(dev);
    g_sys_dir = std::move(sys);
}
const std::string &dev_dir() { return g_dev_dir; }
const std::string &sys_dir() { return g_sys_dir; }

std::optional<std::string> read_file(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buf[256];
    ssize_t n;
    // A signal caught while reading (a FIFO, a slow sysfs attribute) is no error.
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            text.append(buf, static_cast<std::size_t>(n));
    }
    // close may overwrite errno, so the read's error is kept and put back for the caller.
    const int err = errno;
    ::close(fd);
    if (n < 0) {
        errno = err;
        return std::nullopt;
    }
    // An empty file gives an empty string, which differs from the nullopt of a failure.
    return text;
}

int write_file(const std::string &path, const std::string &text)
{
    // Without O_CREAT a missing attribute gives ENOENT instead of a new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const ssize_t n = ::write(fd, text.data(), text.size());
    // A short write is not continued, since the rest would reach sysfs as a separate value; it
    // counts as EIO.
    int err = n < 0 ? errno : (static_cast<std::size_t>(n) == text.size() ? 0 : EIO);
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

std::vector<std::string> list_numbered_entries(const std::string &dir, std::string_view prefix)
{
    std::vector<std::pair<unsigned, std::string>> found;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *entry = ::readdir(d)) {
            if (const auto number = entry_number(entry->d_name, prefix))
                found.emplace_back(*number, entry->d_name);
        }
        ::closedir(d);
    }
    // Sorting by the number puts gpiochip2 before gpiochip10, which sorting by name would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto &[number, name] : found)
        paths.push_back(dir + "/" + name);
    return paths;
}

}  // namespace lcdkit::linux_hw
