#include "st7796.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "DEV_Config.h"
#include "st7796_plan.h"
#include "st7796_init.h"

// The backend may queue the writes and send them as one SPI message with
// chip select held between the transfers. The ST7796 takes each byte by
// the D/C level it is sent with, and a level change sends the queue first;
// chip select rising between bytes ends nothing (a Memory Write runs on
// until the next command), so the panel sees the same. Each call below
// ends with DEV_SPI_Flush: nothing stays queued when it returns.

namespace {

// ST7796 commands
constexpr uint8_t kColumnAddressSet = 0x2A;
constexpr uint8_t kRowAddressSet = 0x2B;
constexpr uint8_t kMemoryWrite = 0x2C;

constexpr uint16_t kResetPhaseMs = 100;

void st7796_write_cmd(uint8_t cmd)
{
    DEV_Digital_Write(LCD_DC, 0);
    DEV_SPI_WriteByte(cmd);
}

void st7796_write_byte(uint8_t data)
{
    DEV_Digital_Write(LCD_DC, 1);
    DEV_SPI_WriteByte(data);
}

void st7796_write_bytes(const uint8_t *data, uint32_t lenght)
{
    DEV_Digital_Write(LCD_DC, 1);
    DEV_SPI_Write_nByte(data, lenght);
}

void st7796_rst()
{
    DEV_Digital_Write(LCD_RST, 1);
    DEV_Delay_ms(kResetPhaseMs);
    DEV_Digital_Write(LCD_RST, 0);
    DEV_Delay_ms(kResetPhaseMs);
    DEV_Digital_Write(LCD_RST, 1);
    DEV_Delay_ms(kResetPhaseMs);
}

// Start and end of an address range, big-endian as the controller reads them.
void st7796_write_range(uint8_t cmd, uint16_t start, uint16_t end)
{
    const uint8_t range[] = {
        static_cast<uint8_t>(start >> 8),
        static_cast<uint8_t>(start & 0xff),
        static_cast<uint8_t>(end >> 8),
        static_cast<uint8_t>(end & 0xff),
    };
    st7796_write_cmd(cmd);
    st7796_write_bytes(range, sizeof range);
}

// millis() at the last Sleep In or Sleep Out of st7796_sleep/st7796_wake;
// a reset forgets it (the init sequence waits out its own Sleep Out).
bool sleep_changed = false;
uint32_t sleep_changed_ms = 0;

}  // namespace

void st7796_init(void)
{
    st7796_rst();
    sleep_changed = false;
    for (const st7796::InitStep &step : st7796::init_sequence()) {
        st7796_write_cmd(step.cmd);
        for (uint8_t param : step.params)
            st7796_write_byte(param);
        if (step.delay_ms != 0)
            DEV_Delay_ms(step.delay_ms);
    }
    DEV_SPI_Flush();
}

void st7796_set_windows(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end)
{
    st7796_write_range(kColumnAddressSet, x_start, x_end);
    st7796_write_range(kRowAddressSet, y_start, y_end);
    st7796_write_cmd(kMemoryWrite);
    DEV_SPI_Flush();
}

void st7796_draw_rectangle(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                           uint16_t color)
{
    if (x_start > x_end)
        std::swap(x_start, x_end);
    if (y_start > y_end)
        std::swap(y_start, y_end);
    const uint8_t color_h = static_cast<uint8_t>(color >> 8);
    const uint8_t color_l = static_cast<uint8_t>(color & 0xff);
    // Up to 65536 each: no product, which could wrap even in 32 bits.
    const uint32_t width = uint32_t{x_end} - x_start + 1;
    const uint32_t height = uint32_t{y_end} - y_start + 1;

    st7796_set_windows(x_start, y_start, x_end, y_end);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            st7796_write_byte(color_h);
            st7796_write_byte(color_l);
        }
    }
    DEV_SPI_Flush();
}

void st7796_clear(uint16_t color)
{
    // One panel line of pixels, high byte first; sent once per row.
    std::array<uint8_t, 2 * ST7796_WIDTH> line;
    for (std::size_t i = 0; i < line.size(); i += 2) {
        line[i] = static_cast<uint8_t>(color >> 8);
        line[i + 1] = static_cast<uint8_t>(color & 0xff);
    }
    st7796_set_windows(0, 0, ST7796_WIDTH - 1, ST7796_HEIGHT - 1);
    for (int row = 0; row < ST7796_HEIGHT; ++row)
        st7796_write_bytes(line.data(), line.size());
    DEV_SPI_Flush();
}

void st7796_flush(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                  uint16_t *color)
{
    // A packed block is a rectangle whose rows follow one another.
    const uint32_t width = (x_start > x_end ? x_start - x_end : x_end - x_start) + 1u;
    st7796_flush_rect(x_start, y_start, x_end, y_end, color, width);
}

uint16_t swap_uint16(uint16_t val) { return static_cast<uint16_t>((val & 0xFF) << 8 | val >> 8); }

namespace {

// Rows that do not lie back to back in memory go out through this buffer.
// 64 KiB fills one transfer at the largest bufsiz in common use (65536) and
// stays small enough for any thread's stack; a larger limit is used in
// transfers of this size.
constexpr uint32_t kStagingBytes = 65536;

constexpr uint32_t kFrameCells = uint32_t{ST7796_WIDTH} * ST7796_HEIGHT;

// The cells already hold each pixel high byte first: they go out as they
// lie. A 65536 x 65536 window is 2^33 bytes, more than one call takes, so
// the block goes out in pieces the SPI layer splits at its limit.
void st7796_write_block(const uint8_t *bytes, uint64_t length)
{
    constexpr uint32_t kMaxPiece = 0x80000000u;
    while (length > 0) {
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(length, kMaxPiece));
        DEV_SPI_Write_nByte(bytes, piece);
        bytes += piece;
        length -= piece;
    }
}

}  // namespace

void st7796_flush_rect(uint16_t x_start, uint16_t y_start, uint16_t x_end, uint16_t y_end,
                       const uint16_t *pixels, uint32_t stride)
{
    if (x_start > x_end)
        std::swap(x_start, x_end);
    if (y_start > y_end)
        std::swap(y_start, y_end);
    const uint32_t width = uint32_t{x_end} - x_start + 1;
    const uint32_t height = uint32_t{y_end} - y_start + 1;
    if (pixels == nullptr || stride < width)
        return;

    st7796_set_windows(x_start, y_start, x_end, y_end);
    DEV_Digital_Write(LCD_DC, 1);
    const uint32_t row_bytes = 2 * width;
    if (stride == width || height == 1) {
        st7796_write_block(reinterpret_cast<const uint8_t *>(pixels), uint64_t{row_bytes} * height);
    } else {
        // Each DEV_SPI_Write_nByte of the staging buffer is one transfer.
        std::array<uint8_t, kStagingBytes> staging;
        const uint32_t capacity = std::clamp<uint32_t>(DEV_SPI_Max_Transfer(), 1, kStagingBytes);
        uint32_t used = 0;
        for (uint32_t row = 0; row < height; ++row) {
            const auto *bytes =
                reinterpret_cast<const uint8_t *>(pixels + std::size_t{row} * stride);
            for (uint32_t left = row_bytes; left > 0;) {
                const uint32_t part = std::min(left, capacity - used);
                std::copy_n(bytes, part, staging.data() + used);
                bytes += part;
                left -= part;
                used += part;
                if (used == capacity) {
                    DEV_SPI_Write_nByte(staging.data(), used);
                    used = 0;
                }
            }
        }
        if (used > 0)
            DEV_SPI_Write_nByte(staging.data(), used);
    }
    DEV_SPI_Flush();
}

uint32_t st7796_update(const uint16_t *frame, uint16_t *shown)
{
    if (frame == nullptr || shown == nullptr)
        return 0;
    static const st7796_plan::BusCosts costs = st7796_plan::pi_bus_costs();
    uint32_t sent = 0;
    for (const st7796_plan::Area &a : st7796_plan::plan_update(frame, shown, costs)) {
        st7796_flush_rect(a.x0, a.y0, a.x1, a.y1, frame + std::size_t{a.y0} * ST7796_WIDTH + a.x0,
                          ST7796_WIDTH);
        for (uint32_t y = a.y0; y <= a.y1; ++y) {
            const std::size_t offset = std::size_t{y} * ST7796_WIDTH + a.x0;
            std::copy_n(frame + offset, a.x1 - a.x0 + 1u, shown + offset);
        }
        sent += st7796_plan::pixels(a);
    }
    return sent;
}

uint32_t st7796_update_full(const uint16_t *frame, uint16_t *shown)
{
    if (frame == nullptr)
        return 0;
    st7796_flush_rect(0, 0, ST7796_WIDTH - 1, ST7796_HEIGHT - 1, frame, ST7796_WIDTH);
    if (shown != nullptr && shown != frame)
        std::copy_n(frame, kFrameCells, shown);
    return kFrameCells;
}

namespace {

// ST7796 power commands
constexpr uint8_t kSleepIn = 0x10;
constexpr uint8_t kSleepOut = 0x11;
constexpr uint8_t kDisplayOff = 0x28;
constexpr uint8_t kDisplayOn = 0x29;

constexpr uint32_t kSleepToggleMs = 120;  // from Sleep In to Sleep Out and back
constexpr uint32_t kSleepOutToCommandMs = 5;

void st7796_sleep_command(uint8_t cmd)
{
    if (sleep_changed) {
        // Signed: right across millis() wrapping.
        const auto elapsed = static_cast<int32_t>(DEV_Millis() - sleep_changed_ms);
        if (elapsed >= 0 && elapsed < static_cast<int32_t>(kSleepToggleMs))
            DEV_Delay_ms(kSleepToggleMs - static_cast<uint32_t>(elapsed));
    }
    st7796_write_cmd(cmd);
    DEV_SPI_Flush();
    sleep_changed = true;
    sleep_changed_ms = DEV_Millis();
}

}  // namespace

void st7796_sleep(void)
{
    st7796_write_cmd(kDisplayOff);
    st7796_sleep_command(kSleepIn);
    DEV_Backlight_Power(false);
}

void st7796_wake(void)
{
    st7796_sleep_command(kSleepOut);
    DEV_Delay_ms(kSleepOutToCommandMs);
    st7796_write_cmd(kDisplayOn);
    DEV_SPI_Flush();
    DEV_Backlight_Power(true);
}
