// Opening the picture files that the loaders read. Internal to lcdkit and
// its optional image library; not installed.
#ifndef LCDKIT_GUI_REGULAR_FILE_H
#define LCDKIT_GUI_REGULAR_FILE_H

#include <cstdint>
#include <cstdio>
#include <memory>

namespace regular_file {

struct FileCloser {
    void operator()(FILE *file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct Opened {
    enum Status { kOpened, kCannotOpen, kNotRegular } status;
    File file;          // open for reading when kOpened
    uint64_t size = 0;  // bytes, when kOpened
};

// A path that is not a regular file (a FIFO would block in open, a device
// may act on it) is not opened; the file opened is the one examined.
Opened open(const char *path);

}  // namespace regular_file

#endif
