/*
 * Checks the path by name, opens it, then checks the descriptor before handing over a stream.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace regular_file {

Opened open(const char *path)
{
    struct stat named;
    if (stat(path, &named) != 0) {
        return {Opened::kCannotOpen, nullptr};
    }
    if (!S_ISREG(named.st_mode)) {
        return {Opened::kNotRegular, nullptr};
    }
    // Should the path have become a FIFO since stat, O_NONBLOCK keeps this from waiting for a
    // writer.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {Opened::kCannotOpen, nullptr};
    }
    struct stat st;
    const bool same_file = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                           st.st_dev == named.st_dev && st.st_ino == named.st_ino;
    File file{same_file ? fdopen(fd, "rb") : nullptr};
    if (!file) {
        // No stream took over fd, so nothing else would close it.
        close(fd);
        return {Opened::kNotRegular, nullptr};
    }
    return {Opened::kOpened, std::move(file), static_cast<uint64_t>(st.st_size)};
}

}  // namespace regular_file
