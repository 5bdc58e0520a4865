// The emulator's PNG snapshot of the glass (LCDSIM_PNG, lcdsim::write_png).
#ifndef LCDKIT_TESTS_SUPPORT_PANEL_SNAPSHOT_H
#define LCDKIT_TESTS_SUPPORT_PANEL_SNAPSHOT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};

struct PanelSnapshot {
    unsigned width = 0, height = 0;
    std::vector<Rgb> rgb;          // as stored in the file, row-major
    std::vector<uint16_t> pixels;  // the same as RGB565 words

    Rgb rgb_at(unsigned x, unsigned y) const { return rgb[index(x, y)]; }
    uint16_t at(unsigned x, unsigned y) const { return pixels[index(x, y)]; }

private:
    std::size_t index(unsigned x, unsigned y) const { return std::size_t{y} * width + x; }
};

// False with a message when the file is not a PNG libpng can read. The
// emulator widens each RGB565 channel by repeating its top bits, so keeping
// the top bits gives back the words exactly.
bool read_panel_snapshot(const std::string &path, PanelSnapshot *snapshot, std::string *error);

}  // namespace testsupport

#endif
