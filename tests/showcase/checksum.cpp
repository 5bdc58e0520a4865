/*
 * Folds a snapshot's pixel words, in stored order, into one 64-bit number; width and height do not
 * enter it.
 */
#include "checksum.h"

namespace showcasetest {

uint64_t checksum(const testsupport::PanelSnapshot &snapshot)
{
    uint64_t hash = 0xcbf29ce484222325u;
    auto add = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    };
    for (uint16_t word : snapshot.pixels) {
        add(static_cast<uint8_t>(word >> 8));
        add(static_cast<uint8_t>(word & 0xFF));
    }
    return hash;
}

}  // namespace showcasetest
