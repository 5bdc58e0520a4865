/*
 * Paints one clock frame from scratch into the caller's buffer, back to front: ground, dial,
 * ticks, hands, hub, then the text. Ticks and hands share one conversion from a fraction of a turn
 * to a pixel. The time comes in as an argument and sending the frame is left to the caller, so the
 * same second gives the same picture.
 */
#include "clock_face.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "GUI_Paint.h"
#include "fonts.h"

namespace {

constexpr uint16_t kNavy = 0x10AC;
constexpr uint16_t kCream = 0xFF7A;
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kGrey = 0x8410;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kWhite = 0xFFFF;
// As a text paper, white means that no paper is drawn, so the label keeps the navy behind it.
constexpr uint16_t kTransparent = kWhite;
constexpr uint16_t kDepthColour = 16;

constexpr uint16_t kCentreX = 160;
constexpr uint16_t kCentreY = 180;
constexpr uint16_t kDialRadius = 145;
constexpr uint16_t kTickOuter = 136;
constexpr uint16_t kTickInner = 124;
constexpr uint16_t kHourTickInner = 112;
constexpr uint16_t kDigitalY = 370;

struct Hand {
    uint16_t length;
    uint16_t colour;
    DOT_PIXEL width;
};
constexpr Hand kHourHand{72, kBlack, DOT_PIXEL_4X4};
constexpr Hand kMinuteHand{108, kBlack, DOT_PIXEL_3X3};
constexpr Hand kSecondHand{122, kRed, DOT_PIXEL_1X1};

// The point at radius r in the direction of a fraction of a turn, clockwise
// from twelve.
struct Point {
    uint16_t x, y;
};
// Keep r below 160, the centre's distance from the left edge, or x can leave the frame and wrap in
// the unsigned cast.
Point on_dial(double turn, double r)
{
    // Cosine is subtracted because y grows downwards. A quarter turn at radius 122 gives (282,
    // 180).
    const double angle = 2 * std::numbers::pi * turn;
    return {static_cast<uint16_t>(std::lround(kCentreX + r * std::sin(angle))),
            static_cast<uint16_t>(std::lround(kCentreY - r * std::cos(angle)))};
}

void draw_ticks()
{
    for (int minute = 0; minute < 60; ++minute) {
        const bool hour = minute % 5 == 0;
        const Point outer = on_dial(minute / 60.0, kTickOuter);
        const Point inner = on_dial(minute / 60.0, hour ? kHourTickInner : kTickInner);
        Paint_DrawLine(inner.x, inner.y, outer.x, outer.y, hour ? kBlack : kGrey,
                       hour ? DOT_PIXEL_3X3 : DOT_PIXEL_1X1, LINE_STYLE_SOLID);
    }
}

void draw_hand(const Hand &hand, double turn)
{
    const Point tip = on_dial(turn, hand.length);
    Paint_DrawLine(kCentreX, kCentreY, tip.x, tip.y, hand.colour, hand.width, LINE_STYLE_SOLID);
}

}  // namespace

void clock_face_draw(uint16_t *frame, uint32_t seconds_of_day)
{
    // A count of 86400 wraps to 00:00:00, which keeps the hours to the two digits that the text
    // buffer has room for.
    const uint32_t seconds = seconds_of_day % kSecondsPerDay;
    const unsigned hours = seconds / 3600, minutes = seconds / 60 % 60, secs = seconds % 60;

    // Selects the frame for the Paint calls below, so it has to come first.
    Paint_NewImage(frame, kClockWidth, kClockHeight, 0, kNavy, kDepthColour);
    Paint_Clear(kNavy);
    Paint_DrawCircle(kCentreX, kCentreY, kDialRadius, kCream, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    Paint_DrawCircle(kCentreX, kCentreY, kDialRadius, kGrey, DOT_PIXEL_2X2, DRAW_FILL_EMPTY);
    draw_ticks();
    // The hour and minute hands move on with the seconds, as a real dial's do.
    draw_hand(kHourHand, (seconds % (12 * 3600)) / (12 * 3600.0));
    // At 10:08:30 this is 510 / 3600, halfway between ticks 8 and 9.
    draw_hand(kMinuteHand, (seconds % 3600) / 3600.0);
    draw_hand(kSecondHand, secs / 60.0);
    Paint_DrawCircle(kCentreX, kCentreY, 5, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL);

    char digits[9];
    std::snprintf(digits, sizeof digits, "%02u:%02u:%02u", hours, minutes, secs);
    // The ending null is left out of the width: 8 characters are centred, not 9.
    const auto x = static_cast<uint16_t>((kClockWidth - (sizeof digits - 1) * Font48.Width) / 2);
    Paint_DrawString_EN(x, kDigitalY, digits, &Font48, kNavy, kWhite);
    constexpr char kLabel[] = "lcdkit clock";
    const auto label_x =
        static_cast<uint16_t>((kClockWidth - (sizeof kLabel - 1) * Font16.Width) / 2);
    Paint_DrawString_EN(label_x, 440, kLabel, &Font16, kTransparent, kGrey);
}
