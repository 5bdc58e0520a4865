// The panel's touches as a Linux touchscreen: a uinput device "lcdkit
// touchscreen", type B multi-touch with two slots, in the coordinates of
// the captured output.
#ifndef LCDKIT_MIRROR_UINPUT_TOUCH_H
#define LCDKIT_MIRROR_UINPUT_TOUCH_H

#include <memory>
#include <string>

#include "mirror.h"

namespace mirror {

// Null after one line saying why (no /dev/uinput, no permission): the
// mirror goes on without touch. path is for tests.
std::unique_ptr<TouchOut> open_uinput_touch(int output_width, int output_height,
                                            const std::string &path = "/dev/uinput");

}  // namespace mirror

#endif
