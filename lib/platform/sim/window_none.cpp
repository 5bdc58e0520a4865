// A build without SDL2 has no window; LCDSIM_WINDOW=1 then says so and the
// program runs without one.
#include "window.h"

namespace lcdsim::detail {

bool window_available() { return false; }

bool open_window(int, const std::string &, std::string *error)
{
    *error = "not available in this build";
    return false;
}

void close_window() {}

}  // namespace lcdsim::detail
