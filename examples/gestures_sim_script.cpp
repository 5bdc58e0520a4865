// Linked into gestures_sim only: the demo's own touch script and run end.
#include "gestures_script.h"
#include "lcdsim.h"

namespace {

const bool script_set = (lcdsim::set_program_default(gestures::kScript, gestures::kRunMs), true);

}  // namespace
