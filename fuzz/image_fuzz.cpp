// Fuzzes GUI_ReadPng or GUI_ReadJpeg (IMAGE_FUZZ_READER). As for the BMP
// target, every input is a memory file reached through /proc, and the image
// is sized exactly so that AddressSanitizer catches a write past it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GUI_Images.h"
#include "GUI_Paint.h"

namespace {

constexpr uint16_t kWidth = 40;
constexpr uint16_t kHeight = 30;

int input_file()
{
    static const int fd = [] {
        const int memory = memfd_create("lcdkit_image_fuzz", MFD_CLOEXEC);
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
    // The last byte picks rotation, depth and a position near the edges.
    const uint8_t pick = size > 0 ? data[size - 1] : 0;
    const auto rotate = static_cast<uint16_t>(90 * (pick & 3));
    const uint16_t depth = pick & 4 ? 1 : 16;
    const auto at = static_cast<uint16_t>(pick & 8 ? kHeight - 3 : 0);
    std::vector<uint16_t> image(size_t{kWidth} * kHeight);
    Paint_NewImage(image.data(), kWidth, kHeight, rotate, 0, depth);
    const uint8_t result = IMAGE_FUZZ_READER(path.c_str(), at, at);
    if (result > GUI_IMAGE_TOO_LARGE) {
        abort();  // not one of the results the header names
    }
    return 0;
}
