// lcdkit-mirror_sim only: the emulated module's clock, which the bus-time
// model (LCDSIM_BOARD) moves; no touch script and no run end of its own.
#include "lcdsim.h"
#include "mirror.h"

namespace {

const bool kDefaultsSet = (lcdsim::set_program_default("", 0), true);

}  // namespace

uint64_t mirror::module_time_us() { return lcdsim::now_us(); }
