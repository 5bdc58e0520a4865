/*
 * Loads a PNG with libpng's simplified API as RGB565 words, and folds such words into one number
 * that leaves out width and height.
 */
#include "snapshot.h"

#include <png.h>

namespace showcasetest {

bool read_snapshot(const std::string &path, Snapshot *snapshot, std::string *error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    // The caller's snapshot is touched only after the whole image has decoded, so a failed read
    // leaves it as it was.
    snapshot->width = image.width;
    snapshot->height = image.height;
    snapshot->pixels.clear();
    // Three bytes make one word: ff 80 00 gives 31 << 11 | 32 << 5 | 0, which is 0xfc00.
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        snapshot->pixels.push_back(
            static_cast<uint16_t>((rgb[i] >> 3) << 11 | (rgb[i + 1] >> 2) << 5 | rgb[i + 2] >> 3));
    return true;
}

uint64_t checksum(const Snapshot &snapshot)
{
    uint64_t hash = 0xcbf29ce484222325u;
    auto add = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    };
    for (uint16_t word : snapshot.pixels) {
        add(static_cast<uint8_t>(word >> 8));
        add(static_cast<uint8_t>(word & 0xFF));
    }
    return hash;
}

}  // namespace showcasetest
