// Damage of a polled source (drm, fbdev): the new frame compared with the
// last one row by row, the last one updated in the same pass.
#ifndef LCDKIT_MIRROR_ROW_COMPARE_H
#define LCDKIT_MIRROR_ROW_COMPARE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.h"

namespace mirror {

// Copies what differs from view into last (width x height pixels of
// bytes_per_pixel, packed) and returns the changed rows as rectangles, one
// per run of changed rows, as wide as the changes in it.
std::vector<Rect> compare_rows(const FrameView &view, std::vector<uint8_t> *last);

}  // namespace mirror

#endif
