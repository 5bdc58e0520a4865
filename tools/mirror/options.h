// The command line of lcdkit-mirror.
#ifndef LCDKIT_MIRROR_OPTIONS_H
#define LCDKIT_MIRROR_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame.h"

namespace mirror {

enum class Interlace { off, on, automatic };

struct Options {
    std::string source;     // empty: the first that works
    std::string display;    // x11: empty for DISPLAY
    std::string output;     // wayland: empty for the first
    std::string connector;  // drm: empty for the first connected one with a CRTC
    std::string fb = "/dev/fb0";
    std::optional<Rect> region;  // empty: the whole output
    int rotation = 90;
    uint32_t background = 0x000000;  // 0xrrggbb
    int fps = 30;
    Interlace interlace = Interlace::automatic;
    bool touch = true;
    bool cursor = true;
    uint32_t blank_after_s = 600;  // 0: never
    uint64_t frames = 0;           // 0: until stopped
    bool stats = false;
};

// The usage text, for --help and after a wrong option.
std::string usage();

// False with a one-line message naming the option and what it takes.
bool parse_options(const std::vector<std::string> &args, Options *options, bool *help,
                   std::string *error);

}  // namespace mirror

#endif
