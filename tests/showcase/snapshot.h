// The emulator's PNG snapshot as RGB565 words, and the checksum the showcase
// test keeps of it.
#ifndef LCDKIT_TESTS_SHOWCASE_SNAPSHOT_H
#define LCDKIT_TESTS_SHOWCASE_SNAPSHOT_H

#include <cstdint>
#include <string>
#include <vector>

namespace showcasetest {

struct Snapshot {
    unsigned width = 0, height = 0;
    std::vector<uint16_t> pixels;  // RGB565, row-major
    uint16_t at(unsigned x, unsigned y) const { return pixels[std::size_t{y} * width + x]; }
};

// False with a message when the file is not a PNG libpng can read. The
// emulator widens each RGB565 channel by repeating its top bits, so
// keeping the top bits gives back the words exactly.
bool read_snapshot(const std::string &path, Snapshot *snapshot, std::string *error);

// FNV-1a 64 over the words, each high byte first (the panel's byte order).
uint64_t checksum(const Snapshot &snapshot);

}  // namespace showcasetest

#endif
