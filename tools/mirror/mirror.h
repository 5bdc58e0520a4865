// The mirror's loop: capture, fit, send with st7796_update, touch out,
// sleep when idle. Runs on the panel the caller has started.
#ifndef LCDKIT_MIRROR_MIRROR_H
#define LCDKIT_MIRROR_MIRROR_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fit.h"
#include "options.h"
#include "source.h"

namespace mirror {

// Where the panel's touches go, in output coordinates; points on the
// borders are already left out (count 0: every finger lifted).
class TouchOut {
public:
    virtual ~TouchOut() = default;
    virtual void report(const std::vector<Point> &points) = 0;
};

// Opens the source again after it went away; null while it cannot.
using SourceOpener = std::function<std::unique_ptr<Source>()>;

// The module's clock in microseconds: bus time on the emulated module,
// real time on the Pi (one file per backend).
uint64_t module_time_us();

// Runs until stop turns true or --frames is reached; returns the status
// (0). The first frame goes out whole (the panel's memory holds noise).
int run_mirror(std::unique_ptr<Source> source, const SourceOpener &reopen, const Options &options,
               TouchOut *touch, const std::atomic<bool> &stop);

// One field of an interlaced change: staged becomes shown with the rows of
// the parity (0 even, 1 odd) taken from frame; all 320 x 480 cells.
void stage_field(const uint16_t *frame, const uint16_t *shown, int parity, uint16_t *staged);

// Whether a change of changed_cells goes out as two fields: on, always for
// more than one row's worth; auto, when its wire time at the driver's clock
// exceeds one frame period.
bool interlace_change(Interlace mode, uint32_t changed_cells, int fps);

}  // namespace mirror

#endif
