// What the PNG and JPEG readers share: opening the file as GUI_ReadBmp
// does, their one line per failure, and the placement of decoded pixels in
// the current Paint image.
#ifndef LCDKIT_IMAGES_PICTURE_H
#define LCDKIT_IMAGES_PICTURE_H

#include <cstdint>
#include <cstdio>

#include "GUI_Images.h"
#include "paint_cells.h"
#include "regular_file.h"

namespace picture {

// More pixels than this are refused before anything is decoded: a bound on
// memory and time that a hostile header cannot move.
constexpr uint64_t kMaxPixels = uint64_t{1} << 24;

// The results, of one type so that a choice between two has one.
constexpr uint8_t kOk = GUI_BMP_OK;
constexpr uint8_t kCannotOpen = GUI_BMP_CANNOT_OPEN;
constexpr uint8_t kRefused = GUI_BMP_REFUSED;
constexpr uint8_t kTruncated = GUI_BMP_TRUNCATED;
constexpr uint8_t kCorrupt = GUI_IMAGE_CORRUPT;
constexpr uint8_t kTooLarge = GUI_IMAGE_TOO_LARGE;

// The file at path, or null after printing GUI_ReadBmp's line for it;
// `result` then holds the code to return.
regular_file::File open(const char *path, uint8_t *result);

// Prints "Debug : <path> <what>: <why>" for a result code and returns it.
__attribute__((format(printf, 3, 4))) uint8_t fail(const char *path, uint8_t code, const char *why,
                                                   ...);

// How the decoded picture turns on its way to the image: EXIF orientation
// 1 to 8 (1: as stored).
struct Turn {
    uint32_t width;   // of the picture as decoded
    uint32_t height;  // of the picture as decoded
    int orientation;

    // The placed position of decoded pixel (sx, sy), relative to the origin.
    void place(uint32_t sx, uint32_t sy, int64_t *dx, int64_t *dy) const;
};

// Decoded rows of 8-bit RGB or RGBA (straight alpha) into the image at
// (x, y).
class Placer {
public:
    // Paint's coordinates wrap modulo 65536: (uint16_t)-6 places the picture
    // 6 pixels left of the image. The picture's own pixels never wrap.
    Placer(uint16_t x, uint16_t y, Turn turn)
        : x_(static_cast<int16_t>(x)), y_(static_cast<int16_t>(y)), turn_(turn)
    {
    }

    // Row sy of the picture, `channels` 3 (RGB), 4 (RGBA) or 1 (grey).
    void put_row(uint32_t sy, const uint8_t *pixels, unsigned channels) const;

private:
    int64_t x_;
    int64_t y_;
    Turn turn_;
    paint_cells::Blender blender_;
};

}  // namespace picture

#endif
