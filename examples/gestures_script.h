// The gesture demo's own touch script on the emulated module: every gesture
// once, in the order the demo lists them, then the run ends.
#ifndef LCDKIT_EXAMPLES_GESTURES_SCRIPT_H
#define LCDKIT_EXAMPLES_GESTURES_SCRIPT_H

#include <cstdint>

namespace gestures {

inline constexpr char kScript[] = R"(# start-up is over by 1000 ms
# swipe up, down, left, right: 120 px in 160 ms
1000 160 330
1040 160 290
1080 160 250
1120 160 210
1160 up
2000 160 150
2040 160 190
2080 160 230
2120 160 270
2160 up
3000 220 240
3040 180 240
3080 140 240
3120 100 240
3160 up
4000 100 240
4040 140 240
4080 180 240
4120 220 240
4160 up
# long press: held still for a second
5000 160 240
6000 up
# double click: two taps 120 ms apart
7000 160 240
7080 up
7200 163 238
7280 up
# tap: found 400 ms after its up
8500 90 400
8580 up
)";

// The tap is shown by 9000 ms.
inline constexpr uint64_t kRunMs = 9500;

}  // namespace gestures

#endif
