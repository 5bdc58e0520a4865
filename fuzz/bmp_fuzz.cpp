// Fuzzes GUI_ReadBmp. The loader takes a path, so every input is written to a
// file first: a memory file, reached through /proc, since rewriting a file on
// disk for every input spends most of the time waiting for the disk. The
// image is sized exactly, so that AddressSanitizer catches any write past it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GUI_BMP.h"
#include "GUI_Paint.h"

namespace {

constexpr uint16_t kWidth = 40;
constexpr uint16_t kHeight = 30;

int input_file()
{
    static const int fd = [] {
        const int memory = memfd_create("lcdkit_bmp_fuzz", MFD_CLOEXEC);
        if (memory < 0) {
            perror("memfd_create");
            abort();
        }
        return memory;
    }();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = input_file();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        perror(path.c_str());
        abort();
    }
    // The last byte picks rotation and depth, so that clipping is tried in
    // every direction and both pixel formats are written.
    const uint8_t pick = size > 0 ? data[size - 1] : 0;
    const auto rotate = static_cast<uint16_t>(90 * (pick & 3));
    const uint16_t depth = pick & 4 ? 1 : 16;
    std::vector<uint16_t> image(size_t{kWidth} * kHeight);
    Paint_NewImage(image.data(), kWidth, kHeight, rotate, 0, depth);
    const uint8_t result = GUI_ReadBmp(path.c_str());
    if (result > GUI_BMP_TRUNCATED) {
        abort();  // not one of the results the header names
    }
    return 0;
}
