// A screen to mirror: the interface every source (wayland, x11, drm,
// fbdev) gives the mirror loop, and how the loop finds one.
#ifndef LCDKIT_MIRROR_SOURCE_H
#define LCDKIT_MIRROR_SOURCE_H

#include <memory>
#include <string>
#include <vector>

#include "frame.h"

namespace mirror {

struct Options;

enum class Grab {
    frame,      // *capture holds a frame with its damage
    unchanged,  // nothing changed since the last grab
    gone,       // the screen went away (server ended, hotplug): open again
};

class Source {
public:
    virtual ~Source() = default;
    // As the start line names it: "x11 (:0)".
    virtual std::string name() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Does not block: what is there now. The view stays valid until the
    // next grab.
    virtual Grab grab(Capture *capture) = 0;
};

// One source kind: its name on the command line and how to open it;
// open returns null and says why in *why.
struct SourceKind {
    const char *name;
    std::unique_ptr<Source> (*open)(const Options &options, std::string *why);
};

// The kinds built in, in the order tried without --source.
const std::vector<SourceKind> &source_kinds();

}  // namespace mirror

#endif
