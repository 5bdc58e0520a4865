// The sources this build has, each in a file of its own that is built only
// where its libraries are.
#ifndef LCDKIT_MIRROR_SOURCES_H
#define LCDKIT_MIRROR_SOURCES_H

#include <memory>
#include <string>

#include "source.h"

namespace mirror {

std::unique_ptr<Source> open_wayland_source(const Options &options, std::string *why);
std::unique_ptr<Source> open_x11_source(const Options &options, std::string *why);
std::unique_ptr<Source> open_drm_source(const Options &options, std::string *why);
std::unique_ptr<Source> open_fbdev_source(const Options &options, std::string *why);

}  // namespace mirror

#endif
