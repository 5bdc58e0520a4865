#include "st7796.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "DEV_Config.h"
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

}  // namespace

void st7796_init(void)
{
    st7796_rst();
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
    const uint8_t color_h = color >> 8;
    const uint8_t color_l = color & 0xff;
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
        line[i] = color >> 8;
        line[i + 1] = color & 0xff;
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

// The bus time of a Pi 3 at its defaults, in nanoseconds: 40 MHz on the
// wire, 15 us per spidev ioctl and 2 us per transfer in it, 3 us per GPIO
// call. Queued transfers share an ioctl until the next D/C change.
constexpr uint32_t kWireNsPerByte = 8 * 1000 / 40;
constexpr uint32_t kSpiCallNs = 15000 + 2000;  // one ioctl of one transfer
constexpr uint32_t kGpioCallNs = 3000;

// What a window costs beyond its pixels: 5 command transfers of 11 bytes in
// all, each its own ioctl between D/C changes, 6 D/C changes (before each
// of them and before the data) and an ioctl of its own for the data:
// 122.2 us, the wire time of 305 pixels. Two areas therefore share one
// window when joining them adds at most that many unchanged pixels; more,
// and two windows are cheaper. The Pi 4's and 5's slower wire (35.7 and
// 33.3 MHz) moves the break-even to about 270 and 255 pixels: a join made
// there costs at most 24 us more than two windows.
constexpr uint32_t kWindowNs = 5 * kSpiCallNs + 11 * kWireNsPerByte + 6 * kGpioCallNs + kSpiCallNs;
constexpr int64_t kWindowCostPixels = kWindowNs / (2 * kWireNsPerByte);

// Runs of a row closer than this share a span at once: joining costs the
// gap in every row of the area, cheap for areas up to about 38 rows tall.
// Wider gaps are joined only once the areas on both sides are known.
constexpr int kRowGapPixels = 8;

// Areas still growing, and areas done but not yet sent, so that finished
// neighbours can still share a window.
constexpr int kMaxWindows = 16;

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

// Inclusive panel rectangle, with the pixels of the spans it was built
// from; the rest of its area is sent unchanged.
struct Window {
    uint16_t x0, y0, x1, y1;
    int64_t changed;
};

int64_t area(const Window &w) { return int64_t{w.x1 - w.x0 + 1} * (w.y1 - w.y0 + 1); }

Window joined(const Window &a, const Window &b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1),
            a.changed + b.changed};
}

bool inside(const Window &w, const Window &outer)
{
    return w.x0 >= outer.x0 && w.x1 <= outer.x1 && w.y0 >= outer.y0 && w.y1 <= outer.y1;
}

// Fixed storage for a few windows.
class WindowList {
public:
    bool full() const { return count_ == kMaxWindows; }
    int size() const { return count_; }
    Window &operator[](int i) { return items_[i]; }
    void push(const Window &w) { items_[count_++] = w; }
    Window take(int i)
    {
        const Window w = items_[i];
        items_[i] = items_[--count_];
        return w;
    }

    // Joins the pair whose one window saves the most bus time, with every
    // window that lies inside it; false if no join saves any.
    bool join_best_pair()
    {
        int best_i = -1, best_j = -1;
        int64_t best_gain = -1;
        for (int i = 0; i < count_; ++i) {
            for (int j = i + 1; j < count_; ++j) {
                const Window join = joined(items_[i], items_[j]);
                int64_t gain = kWindowCostPixels - (area(join) - area(items_[i]) - area(items_[j]));
                for (int k = 0; k < count_; ++k) {
                    if (k != i && k != j && inside(items_[k], join))
                        gain += kWindowCostPixels + area(items_[k]);
                }
                if (gain > best_gain) {
                    best_gain = gain;
                    best_i = i;
                    best_j = j;
                }
            }
        }
        if (best_i < 0)
            return false;
        Window join = joined(items_[best_i], items_[best_j]);
        join.changed = 0;
        for (int k = count_ - 1; k >= 0; --k) {
            if (k == best_i || k == best_j || inside(items_[k], join))
                join.changed += take(k).changed;
        }
        push(join);
        return true;
    }

private:
    std::array<Window, kMaxWindows> items_{};
    int count_ = 0;
};

// Builds windows row by row. A span joins the area above it while the area
// stays within one window's cost of unchanged pixels: that stops a narrow
// change below a wide one, or a slanted line, from dragging a large
// rectangle along. Areas side by side are joined once both are done.
class WindowSet {
public:
    explicit WindowSet(const uint16_t *frame) : frame_(frame) {}

    void add(uint16_t x0, uint16_t x1, uint16_t row)
    {
        const Window span{x0, row, x1, row, int64_t{x1 - x0 + 1}};
        int best = -1;
        int64_t best_waste = 0;
        for (int i = 0; i < open_.size(); ++i) {
            const Window join = joined(open_[i], span);
            const int64_t waste = area(join) - join.changed;
            if (open_[i].y1 < row && waste <= kWindowCostPixels &&
                (best < 0 || waste < best_waste)) {
                best = i;
                best_waste = waste;
            }
        }
        if (best >= 0) {
            open_[best] = joined(open_[best], span);
            return;
        }
        if (open_.full() && !open_.join_best_pair())
            finish_oldest();
        open_.push(span);
    }

    // Finishes the windows that no span from row on can join.
    void close_before(uint16_t row)
    {
        for (int i = 0; i < open_.size();) {
            Window &w = open_[i];
            if (int64_t{row - 1 - w.y1} * (w.x1 - w.x0 + 1) > kWindowCostPixels)
                finish(i);
            else
                ++i;
        }
    }

    uint32_t send_all()
    {
        while (open_.size() > 0)
            finish(0);
        send_done();
        return sent_;
    }

private:
    void finish_oldest()
    {
        int oldest = 0;
        for (int i = 1; i < open_.size(); ++i)
            if (open_[i].y1 < open_[oldest].y1)
                oldest = i;
        finish(oldest);
    }

    void finish(int i)
    {
        if (done_.full())
            send_done();
        done_.push(open_.take(i));
    }

    void send_done()
    {
        while (done_.join_best_pair()) {
        }
        while (done_.size() > 0) {
            const Window w = done_.take(0);
            st7796_flush_rect(w.x0, w.y0, w.x1, w.y1,
                              frame_ + std::size_t{w.y0} * ST7796_WIDTH + w.x0, ST7796_WIDTH);
            sent_ += static_cast<uint32_t>(area(w));
        }
    }

    const uint16_t *frame_;
    WindowList open_, done_;
    uint32_t sent_ = 0;
};

// Adds the changed spans of one row: runs of changed pixels, joined across
// gaps of up to kRowGapPixels.
void add_changed_spans(WindowSet &windows, const uint16_t *frame, const uint16_t *shown,
                       uint16_t row)
{
    int x = 0;
    while (x < ST7796_WIDTH && frame[x] == shown[x])
        ++x;
    while (x < ST7796_WIDTH) {
        const int start = x;
        int end = x;  // last changed pixel of the span so far
        for (++x; x < ST7796_WIDTH; ++x) {
            if (frame[x] == shown[x])
                continue;
            if (x - end - 1 > kRowGapPixels)
                break;
            end = x;
        }
        windows.add(static_cast<uint16_t>(start), static_cast<uint16_t>(end), row);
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
    WindowSet windows(frame);
    for (uint16_t row = 0; row < ST7796_HEIGHT; ++row) {
        const std::size_t offset = std::size_t{row} * ST7796_WIDTH;
        const uint16_t *frame_row = frame + offset;
        uint16_t *shown_row = shown + offset;
        if (std::equal(frame_row, frame_row + ST7796_WIDTH, shown_row))
            continue;
        windows.close_before(row);
        add_changed_spans(windows, frame_row, shown_row, row);
        std::copy_n(frame_row, ST7796_WIDTH, shown_row);
    }
    return windows.send_all();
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
