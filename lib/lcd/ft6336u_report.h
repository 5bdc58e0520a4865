// Register layout of the FT6336U touch report and its decoding, kept free
// of bus access so raw register dumps can be checked directly.
#ifndef LCDKIT_FT6336U_REPORT_H
#define LCDKIT_FT6336U_REPORT_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "ft6336u.h"

namespace ft6336u {

inline constexpr uint8_t kRegId = 0xA8;
inline constexpr uint8_t kRegTouchCount = 0x02;  // the whole byte is the count
inline constexpr uint8_t kRegFirstPoint = 0x03;  // point k from kRegFirstPoint + 6 k

inline constexpr std::size_t kMaxPoints = 2;
inline constexpr std::size_t kPointSize = 6;
inline constexpr std::size_t kPointsSize = kMaxPoints * kPointSize;

// Bytes of a point record; the last two (weight, area) are not used.
inline constexpr std::size_t kXHigh = 0;
inline constexpr std::size_t kXLow = 1;
inline constexpr std::size_t kYHigh = 2;
inline constexpr std::size_t kYLow = 3;
// Upper nibbles carry the event flag and the touch ID.
inline constexpr uint8_t kCoordHighMask = 0x0F;

// The controller's x axis runs right to left across the panel.
inline constexpr uint16_t kLastColumn = 319;

constexpr bool valid_count(uint8_t count) { return count <= kMaxPoints; }

constexpr touch_coords_t decode_point(std::span<const uint8_t, kPointSize> record)
{
    const uint16_t raw_x =
        static_cast<uint16_t>((record[kXHigh] & kCoordHighMask) << 8 | record[kXLow]);
    const uint16_t raw_y =
        static_cast<uint16_t>((record[kYHigh] & kCoordHighMask) << 8 | record[kYLow]);
    return {static_cast<uint16_t>(kLastColumn - raw_x), raw_y};
}

// Stores a report read as the count byte and the point records after it.
// True when it holds at least one point; an invalid count stores 0 points.
constexpr bool decode_report(uint8_t count, std::span<const uint8_t, kPointsSize> points,
                             touch_data_t &report)
{
    if (!valid_count(count)) {
        report.touch_num = 0;
        return false;
    }
    report.touch_num = count;
    for (std::size_t k = 0; k < count; ++k)
        report.coords[k] = decode_point(points.subspan(k * kPointSize).first<kPointSize>());
    return count != 0;
}

}  // namespace ft6336u

#endif
