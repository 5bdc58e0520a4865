// Fuzzes GUI_ReadBmp. The loader takes a path, so every input is written to a
// file of this process first. The image is sized exactly, so that
// AddressSanitizer catches any write past it.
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

std::string input_path()
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/lcdkit_bmp_fuzz_" +
           std::to_string(getpid()) + ".bmp";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = [] {
        std::string p = input_path();
        atexit([] { remove(input_path().c_str()); });
        return p;
    }();
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        perror(path.c_str());
        abort();
    }
    fwrite(data, 1, size, file);
    fclose(file);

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
