// Draws the six compiled-in button icons and writes them as C++ source.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace icongen {

constexpr int kIconSize = 150;
constexpr std::size_t kIconBytes = kIconSize * kIconSize * 2;

struct Icon {
    const char *name;
    std::vector<uint8_t> bytes;  // RGB565 words, low byte first, rows top to bottom
};

// In the order the header declares them.
std::vector<Icon> render_icons();

// The whole text of lib/icons/image.cpp for these icons.
std::string source_text(const std::vector<Icon> &icons);

}  // namespace icongen
