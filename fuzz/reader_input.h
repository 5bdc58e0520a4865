// Shared by the image readers' fuzz targets. The readers take a path, so
// every input is written to a file first: a memory file, reached through
// /proc, since rewriting a file on disk for every input spends most of the
// time waiting for the disk. The image is sized exactly, so that
// AddressSanitizer catches any write past it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GUI_Paint.h"

namespace reader_input {

constexpr uint16_t kWidth = 40;
constexpr uint16_t kHeight = 30;

// Replaces the memory file's contents with the input; returns its path.
inline const char *write_input(const uint8_t *data, size_t size)
{
    static const int fd = [] {
        const int memory = memfd_create("lcdkit_reader_fuzz", MFD_CLOEXEC);
        if (memory < 0) {
            perror("memfd_create");
            abort();
        }
        return memory;
    }();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        perror(path.c_str());
        abort();
    }
    return path.c_str();
}

// The last byte of the input; it picks how the image is drawn into.
inline uint8_t pick_byte(const uint8_t *data, size_t size) { return size > 0 ? data[size - 1] : 0; }

// Selects a new Paint image of kWidth x kHeight, its rotation and depth from
// the pick, so that clipping is tried in every direction and both pixel
// formats are written. The caller keeps the pixels alive while drawing.
inline std::vector<uint16_t> new_paint_image(uint8_t pick)
{
    const auto rotate = static_cast<uint16_t>(90 * (pick & 3));
    const uint16_t depth = pick & 4 ? 1 : 16;
    std::vector<uint16_t> image(size_t{kWidth} * kHeight);
    Paint_NewImage(image.data(), kWidth, kHeight, rotate, 0, depth);
    return image;
}

}  // namespace reader_input
