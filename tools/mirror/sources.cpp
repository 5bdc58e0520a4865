/*
 * Lists the source kinds compiled into this build, each a name with the function that opens it;
 * fbdev is in every build.
 */
#include "sources.h"

namespace mirror {

const std::vector<SourceKind> &source_kinds()
{
    static const std::vector<SourceKind> kinds = {
#ifdef LCDKIT_MIRROR_WAYLAND
        {"wayland", open_wayland_source},
#endif
#ifdef LCDKIT_MIRROR_X11
        {"x11", open_x11_source},
#endif
#ifdef LCDKIT_MIRROR_DRM
        {"drm", open_drm_source},
#endif
        {"fbdev", open_fbdev_source},
    };
    return kinds;
}

}  // namespace mirror
