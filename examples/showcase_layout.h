// Where the showcase puts the parts it flushes on their own, shared with its
// test so that the two cannot drift apart.
#ifndef LCDKIT_SHOWCASE_LAYOUT_H
#define LCDKIT_SHOWCASE_LAYOUT_H

#include <cstdint>

namespace showcase {

struct Window {
    uint16_t x, y, width, height;
};

constexpr uint16_t kScreenWidth = 320;
constexpr uint16_t kScreenHeight = 480;

// The picture of examples/showcase.bmp, read into an image of its size.
constexpr Window kBmpWindow = {4, 404, 96, 64};

// One square scene drawn three times: as is, rotated by 90 degrees,
// mirrored left to right.
constexpr uint16_t kSceneSize = 64;
constexpr Window kSceneWindow = {112, 404, kSceneSize, kSceneSize};
constexpr Window kRotatedWindow = {184, 404, kSceneSize, kSceneSize};
constexpr Window kMirroredWindow = {256, 404, kSceneSize, kSceneSize};

}  // namespace showcase

#endif
