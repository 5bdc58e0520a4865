// The clock's screen: a dial with three hands above the digital time, drawn
// with Paint into a 320 x 480 frame. Shared with the clock's test, which
// checks the panel against it.
#ifndef LCDKIT_EXAMPLES_CLOCK_FACE_H
#define LCDKIT_EXAMPLES_CLOCK_FACE_H

#include <cstdint>

constexpr uint16_t kClockWidth = 320;
constexpr uint16_t kClockHeight = 480;
constexpr uint32_t kSecondsPerDay = 24 * 60 * 60;

// Redraws the whole frame (kClockWidth x kClockHeight cells) for the time
// of day, in seconds since midnight.
void clock_face_draw(uint16_t *frame, uint32_t seconds_of_day);

#endif
