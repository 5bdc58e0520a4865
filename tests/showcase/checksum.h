// The checksum the showcase test keeps of the showcase's panel snapshot.
#ifndef LCDKIT_TESTS_SHOWCASE_CHECKSUM_H
#define LCDKIT_TESTS_SHOWCASE_CHECKSUM_H

#include <cstdint>

#include "panel_snapshot.h"

namespace showcasetest {

// FNV-1a 64 over the RGB565 words, each high byte first (the panel's byte
// order).
uint64_t checksum(const testsupport::PanelSnapshot &snapshot);

}  // namespace showcasetest

#endif
