// Fitting a captured rectangle to the panel: upright at a rotation (the
// meaning of Paint_SetRotate), scaled with its aspect kept, borders in the
// background colour; and a panel point mapped back to the output.
#ifndef LCDKIT_MIRROR_FIT_H
#define LCDKIT_MIRROR_FIT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "frame.h"

namespace mirror {

struct Point {
    int x, y;
    bool operator==(const Point &) const = default;
};

struct Fit {
    Rect region;  // what is shown, output coordinates
    PAINT axes;   // the panel at the rotation, as Paint draws on it
    Rect placed;  // where the region lands, panel axes at the rotation
    // The source columns (rows) that panel column placed.x + i (row
    // placed.y + i) averages: from box_x[i] up to box_x[i + 1], region
    // coordinates.
    std::vector<int> box_x, box_y;
    std::ptrdiff_t origin, step_x, step_y;  // cell of logical (0, 0), steps
    uint16_t background_cell;
};

// Null with a message when the region does not lie inside the output.
std::optional<Fit> make_fit(int output_width, int output_height, std::optional<Rect> region,
                            int rotation, uint32_t background_rgb, std::string *error);

// The whole 320 x 480 frame (Paint's cells) in the background colour.
void fill_background(const Fit &fit, uint16_t *frame);

// Converts the parts of the frame under the damage into the panel frame
// (Paint's cells), each panel pixel the average of its source box rounded
// to 8 bits, then RGB565; compares in the same pass. Returns how many
// cells changed.
uint32_t fit_damage(const Fit &fit, const FrameView &view, const std::vector<Rect> &damage,
                    uint16_t *frame);

// The output point that a panel point shows (the centre of its box);
// empty on the borders.
std::optional<Point> panel_to_output(const Fit &fit, uint16_t panel_x, uint16_t panel_y);

}  // namespace mirror

#endif
