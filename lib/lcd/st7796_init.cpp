/*
 * Holds the panel's start-up commands as a constant table and hands out a view of it. Each step
 * pairs a command byte with its parameter bytes and a wait, to be played from first to last. The
 * parameters sit in static arrays that the steps refer to by span, so nothing is built at run
 * time.
 */
#include "st7796_init.h"

#include <array>

namespace st7796 {
namespace {

// ST7796 commands
constexpr uint8_t kSleepOut = 0x11;
constexpr uint8_t kDisplayInversionOn = 0x21;
constexpr uint8_t kDisplayOn = 0x29;
constexpr uint8_t kInterfacePixelFormat = 0x3A;
constexpr uint8_t kDisplayInversionControl = 0xB4;
constexpr uint8_t kEntryModeSet = 0xB7;
constexpr uint8_t kPowerControl1 = 0xC0;
constexpr uint8_t kPowerControl2 = 0xC1;
constexpr uint8_t kPowerControl3 = 0xC2;
constexpr uint8_t kVcomControl = 0xC5;
constexpr uint8_t kPositiveGammaControl = 0xE0;
constexpr uint8_t kNegativeGammaControl = 0xE1;
constexpr uint8_t kDisplayOutputCtrlAdjust = 0xE8;
constexpr uint8_t kCommandSetControl = 0xF0;

// Parameters
constexpr uint8_t kColmod16Bit = 0x05;
constexpr uint8_t kExtensionEnable1 = 0xC3;
constexpr uint8_t kExtensionEnable2 = 0x96;
constexpr uint8_t kExtensionDisable1 = 0x3C;
constexpr uint8_t kExtensionDisable2 = 0x69;

constexpr uint16_t kSleepOutMs = 120;          // before the next command may follow
constexpr uint16_t kExtensionDisableMs = 120;  // after closing the extended command set

// Makes one static array per distinct byte list. InitStep holds just a span, so the bytes must
// outlive the table's initialiser; a temporary array would leave the span dangling.
template <uint8_t... Bytes>
constexpr std::array<uint8_t, sizeof...(Bytes)> params{Bytes...};

// Order matters: the two enabling writes of kCommandSetControl open the extended set for the steps
// that follow, and the two disabling writes close it again. The waits add up to 120 + 120 = 240
// ms.
constexpr InitStep kInitSequence[] = {
    {kSleepOut, {}, kSleepOutMs},
    {kMemoryDataAccessControl, params<kMadctlBgr>, 0},
    {kInterfacePixelFormat, params<kColmod16Bit>, 0},
    {kCommandSetControl, params<kExtensionEnable1>, 0},
    {kCommandSetControl, params<kExtensionEnable2>, 0},
    {kDisplayInversionControl, params<0x01>, 0},
    {kEntryModeSet, params<0xC6>, 0},
    {kPowerControl1, params<0x80, 0x45>, 0},
    {kPowerControl2, params<0x13>, 0},
    {kPowerControl3, params<0xA7>, 0},
    {kVcomControl, params<0x0A>, 0},
    {kDisplayOutputCtrlAdjust, params<0x40, 0x8A, 0x00, 0x00, 0x29, 0x19, 0xA5, 0x33>, 0},
    {kPositiveGammaControl,
     params<0xD0, 0x08, 0x0F, 0x06, 0x06, 0x33, 0x30, 0x33, 0x47, 0x17, 0x13, 0x13, 0x2B, 0x31>, 0},
    {kNegativeGammaControl,
     params<0xD0, 0x0A, 0x11, 0x0B, 0x09, 0x07, 0x2F, 0x33, 0x47, 0x38, 0x15, 0x16, 0x2C, 0x32>, 0},
    {kCommandSetControl, params<kExtensionDisable1>, 0},
    {kCommandSetControl, params<kExtensionDisable2>, kExtensionDisableMs},
    {kDisplayInversionOn, {}, 0},
    {kDisplayOn, {}, 0},
};

}  // namespace

// The view stays valid for the whole run, because the table has static storage.
std::span<const InitStep> init_sequence() { return kInitSequence; }

}  // namespace st7796
