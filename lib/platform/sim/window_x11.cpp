// The live window on X11: a window that another X client destroys (not the
// window manager's close request, which SDL reports) makes every later
// call on it fail with an X error, whose default handler exits with status
// 1. Those errors mean the window is gone: the run ends as by a close.
#include "window.h"

#include <X11/Xlib.h>

#include <atomic>

namespace lcdsim::detail {
namespace {

std::atomic<bool> destroyed{false};
XErrorHandler previous = nullptr;  // SDL's, for every other error

int on_x_error(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        destroyed = true;
        return 0;
    }
    return previous ? previous(display, error) : 0;
}

}  // namespace

void watch_x11_errors() { previous = XSetErrorHandler(on_x_error); }

bool x11_window_destroyed() { return destroyed.load(); }

}  // namespace lcdsim::detail
