// What a source captures: a view of the output's pixels in one of the
// formats we read, and the rectangles that changed since the last capture.
#ifndef LCDKIT_MIRROR_FRAME_H
#define LCDKIT_MIRROR_FRAME_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirror {

// Pixel words as they lie in memory on a little-endian machine: XRGB8888
// is B, G, R, X bytes; RGB565 a 16-bit word, red in the top bits.
enum class PixelFormat { xrgb8888, argb8888, rgb565 };

// Bytes a pixel of the format takes.
constexpr std::size_t bytes_per_pixel(PixelFormat format)
{
    return format == PixelFormat::rgb565 ? 2 : 4;
}

// A rectangle of whole pixels; empty when w or h is 0.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect &) const = default;
    bool empty() const { return w <= 0 || h <= 0; }
};

Rect intersect(const Rect &a, const Rect &b);

// The whole output as captured: width x height pixels, stride bytes from
// one row to the next.
struct FrameView {
    const uint8_t *pixels = nullptr;
    int width = 0, height = 0;
    std::size_t stride = 0;
    PixelFormat format = PixelFormat::xrgb8888;
};

// A capture: the frame and what changed in it since the last capture
// (output coordinates; the first capture of a source: the whole output).
struct Capture {
    FrameView frame;
    std::vector<Rect> damage;
};

}  // namespace mirror

#endif
