// The glass as an 8-bit RGB PNG; RGB565 is widened by bit replication so
// that full intensity stays full (31 -> 255, 63 -> 255).
#include "sim_internal.h"

#include <png.h>

#include <cstring>

namespace lcdsim {

bool write_png(const std::string &path, std::string *error)
{
    const std::vector<uint16_t> glass = glass_frame();
    std::vector<uint8_t> rgb(glass.size() * 3);
    for (size_t i = 0; i < glass.size(); ++i) {
        const unsigned r = glass[i] >> 11, g = glass[i] >> 5 & 0x3F, b = glass[i] & 0x1F;
        rgb[3 * i] = static_cast<uint8_t>(r << 3 | r >> 2);
        rgb[3 * i + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
        rgb[3 * i + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kPanelWidth;
    image.height = kPanelHeight;
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
        if (error)
            *error = "cannot write " + path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

}  // namespace lcdsim
