/*
 * Reads a PNG through libpng's simplified API and keeps each pixel twice, as RGB bytes and as an
 * RGB565 word; on failure the snapshot stays as it was.
 */
#include "panel_snapshot.h"

#include <png.h>

namespace testsupport {

bool read_panel_snapshot(const std::string &path, PanelSnapshot *snapshot, std::string *error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    snapshot->width = image.width;
    snapshot->height = image.height;
    snapshot->rgb.clear();
    snapshot->pixels.clear();
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
        const Rgb colour{bytes[i], bytes[i + 1], bytes[i + 2]};
        snapshot->rgb.push_back(colour);
        // Keeps the top 5, 6 and 5 bits: (255, 130, 8) gives 31 << 11 | 32 << 5 | 1, which is
        // 0xFC01.
        snapshot->pixels.push_back(
            static_cast<uint16_t>((colour.r >> 3) << 11 | (colour.g >> 2) << 5 | colour.b >> 3));
    }
    return true;
}

}  // namespace testsupport
