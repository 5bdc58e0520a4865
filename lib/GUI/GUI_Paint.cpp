#include "GUI_Paint.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "font_tables.h"
#include "paint_cells.h"

PAINT Paint;

namespace {

// Callers may pass any 4-byte value of these types (a DRAW_FILL of 2 fills a
// rectangle); a fixed unsigned underlying type keeps every such value valid.
template <typename E>
constexpr bool is_caller_enum = std::is_same_v<std::underlying_type_t<E>, uint32_t>;
static_assert(is_caller_enum<DOT_PIXEL> && is_caller_enum<DOT_STYLE> &&
              is_caller_enum<LINE_STYLE> && is_caller_enum<DRAW_FILL>);

using paint_cells::cell_of;
using paint_cells::CellMap;

bool is_quarter_turn(uint16_t rotate) { return rotate == 90 || rotate == 270; }

// The fixed colour of the gaps of a dotted line.
constexpr uint16_t WHITE_GAP = 0xFFFF;

// How many of `length` pixels from `start` lie below `limit`, summed without
// wrap-around.
uint32_t clipped_extent(uint16_t start, uint16_t length, uint16_t limit)
{
    return start >= limit ? 0 : std::min<uint32_t>(length, limit - start);
}

// The pixel write of Paint_SetPixel, reading the record through `target`.
// The loops below pass a copy of Paint: image cells are uint16_t like the
// record's fields, so through the global every store would make the compiler
// reload them all.
inline void set_pixel(const PAINT &target, uint16_t Xpoint, uint16_t Ypoint, uint16_t Color)
{
    if (Xpoint > target.Width || Ypoint > target.Height) {
        return;
    }

    const uint16_t wm = target.WidthMemory;
    const uint16_t hm = target.HeightMemory;
    uint16_t X;
    uint16_t Y;
    switch (target.Rotate) {
    case 0:
        X = Xpoint;
        Y = Ypoint;
        break;
    case 90:
        X = static_cast<uint16_t>(wm - Ypoint - 1);
        Y = Xpoint;
        break;
    case 180:
        X = static_cast<uint16_t>(wm - Xpoint - 1);
        Y = static_cast<uint16_t>(hm - Ypoint - 1);
        break;
    case 270:
        X = Ypoint;
        Y = static_cast<uint16_t>(hm - Xpoint - 1);
        break;
    default:
        return;
    }

    // Most images are not mirrored: one test skips the rest.
    const uint16_t mirror = target.Mirror;
    if (mirror != MIRROR_NONE) {
        if (mirror > MIRROR_ORIGIN) {
            return;
        }
        if (mirror & MIRROR_HORIZONTAL) {
            X = static_cast<uint16_t>(wm - X - 1);
        }
        if (mirror & MIRROR_VERTICAL) {
            Y = static_cast<uint16_t>(hm - Y - 1);
        }
    }

    // Catches one past the logical edge and positions that wrapped below zero.
    if (X >= wm || Y >= hm) {
        puts("Debug : Exceeding display boundaries\r");
        return;
    }

    const uint32_t row = static_cast<uint32_t>(Y) * target.WidthByte;
    if (target.Depth == 1) {
        uint16_t &cell = target.Image[(X >> 3) + row];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (X & 7));
        const uint8_t bits = static_cast<uint8_t>(cell);
        cell = Color == 0 ? static_cast<uint8_t>(bits & ~bit) : static_cast<uint8_t>(bits | bit);
    } else {
        target.Image[X + row] = cell_of(Color);
    }
}

// Whole blocks of cells first, each one a copy of a block of the fill: a
// fixed-size copy the compiler turns into wide stores at -O2 as well, where
// a fill of a count known only at run time is a 16-bit store loop below -O3.
// The rest in copies of eight, the last one ending at the end: it may cover
// cells already filled, with the same value.
void fill_cells(uint16_t *cells, uint32_t count, uint16_t cell)
{
    std::array<uint16_t, 32> block;
    block.fill(cell);
    constexpr uint32_t kEight = 8;
    if (count < kEight) {
        std::fill_n(cells, count, cell);
        return;
    }
    uint16_t *const end = cells + count;
    for (; end - cells >= static_cast<ptrdiff_t>(block.size()); cells += block.size()) {
        memcpy(cells, block.data(), sizeof block);
    }
    for (; end - cells > static_cast<ptrdiff_t>(kEight); cells += kEight) {
        memcpy(cells, block.data(), kEight * sizeof(uint16_t));
    }
    memcpy(end - kEight, block.data(), kEight * sizeof(uint16_t));
}

// A source pixel of Paint_DrawImage, a little-endian word, as its cell:
// the same two bytes, exchanged.
uint16_t image_cell(const unsigned char *pixel)
{
    return static_cast<uint16_t>(pixel[0] << 8 | pixel[1]);
}

// Calls copy_eight(at) for the eights of `count` pixels, the last eight
// ending at the end (some pixels done twice); false, having done nothing,
// where there are fewer than eight.
template <typename CopyEight>
bool in_eights(uint32_t count, const CopyEight &copy_eight)
{
    constexpr uint32_t kEight = 8;
    if (count < kEight) {
        return false;
    }
    for (uint32_t i = 0; i + kEight <= count; i += kEight) {
        copy_eight(i);
    }
    copy_eight(count - kEight);
    return true;
}

// `count` source pixels into cells next to each other, eight at a time in a
// vector of words (one SIMD register where the target has them) where the
// host stores words low byte first; the last eight end at the end, copying
// some pixels twice rather than one at a time.
void copy_exchanged(const unsigned char *source, uint16_t *cells, uint32_t count)
{
    constexpr uint32_t kEight = 8;
    if constexpr (std::endian::native == std::endian::little) {
        using Words = uint16_t __attribute__((vector_size(2 * kEight)));
        const auto copy_eight = [&](uint32_t at) {
            Words words;
            memcpy(&words, source + 2 * at, sizeof words);
            words = words << 8 | words >> 8;
            memcpy(cells + at, &words, sizeof words);
        };
        if (in_eights(count, copy_eight)) {
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        cells[i] = image_cell(source + 2 * i);
    }
}

// The same into cells that run right to left in memory from `first` (180
// degrees, mirrored). On a little-endian host eight such cells hold the
// sixteen source bytes in reverse order: two 64-bit byte swaps.
void copy_exchanged_reversed(const unsigned char *source, uint16_t *first, uint32_t count)
{
    constexpr uint32_t kEight = 8;
    if constexpr (std::endian::native == std::endian::little) {
        const auto copy_eight = [&](uint32_t at) {
            uint64_t low = 0, high = 0;
            memcpy(&low, source + 2 * at, sizeof low);
            memcpy(&high, source + 2 * at + sizeof low, sizeof high);
            const uint64_t turned[2] = {__builtin_bswap64(high), __builtin_bswap64(low)};
            memcpy(first - static_cast<ptrdiff_t>(at + kEight - 1), turned, sizeof turned);
        };
        if (in_eights(count, copy_eight)) {
            return;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        *(first - static_cast<ptrdiff_t>(i)) = image_cell(source + 2 * i);
    }
}

// Eight source rows of eight pixels, `pitch` bytes apart, into the eight
// runs of cells of their logical columns on a quarter turn: column k's run
// from `first` + k * step_x, upwards in memory for StepY 1 and downwards
// for -1. The rows are byte swapped and transposed as vectors of words.
template <int StepY>
void turn_eight_by_eight(const unsigned char *source, size_t pitch, uint16_t *first,
                         ptrdiff_t step_x)
{
    using Words = uint16_t __attribute__((vector_size(16)));
    // A run downwards in memory holds the last row at its lowest cell.
    // Written out, not looped: -O2 does not unroll, and a loop keeps the
    // rows in memory instead of registers.
    const auto row = [&](size_t k) {
        Words w;
        memcpy(&w, source + (StepY == 1 ? k : 7 - k) * pitch, sizeof w);
        return w << 8 | w >> 8;
    };
    const Words r[8] = {row(0), row(1), row(2), row(3), row(4), row(5), row(6), row(7)};
    const auto low16 = [](Words a, Words b) {
        return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
    };
    const auto high16 = [](Words a, Words b) {
        return __builtin_shufflevector(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
    };
    const auto low32 = [](Words a, Words b) {
        return __builtin_shufflevector(a, b, 0, 1, 8, 9, 2, 3, 10, 11);
    };
    const auto high32 = [](Words a, Words b) {
        return __builtin_shufflevector(a, b, 4, 5, 12, 13, 6, 7, 14, 15);
    };
    const auto low64 = [](Words a, Words b) {
        return __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
    };
    const auto high64 = [](Words a, Words b) {
        return __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
    };
    const Words t[8] = {low16(r[0], r[1]),  high16(r[0], r[1]), low16(r[2], r[3]),
                        high16(r[2], r[3]), low16(r[4], r[5]),  high16(r[4], r[5]),
                        low16(r[6], r[7]),  high16(r[6], r[7])};
    const Words u[8] = {low32(t[0], t[2]),  high32(t[0], t[2]), low32(t[1], t[3]),
                        high32(t[1], t[3]), low32(t[4], t[6]),  high32(t[4], t[6]),
                        low32(t[5], t[7]),  high32(t[5], t[7])};
    const Words columns[8] = {low64(u[0], u[4]),  high64(u[0], u[4]), low64(u[1], u[5]),
                              high64(u[1], u[5]), low64(u[2], u[6]),  high64(u[2], u[6]),
                              low64(u[3], u[7]),  high64(u[3], u[7])};
    const auto put = [&](ptrdiff_t k) {
        memcpy(first + k * step_x, &columns[k], sizeof columns[k]);
    };
    put(0);
    put(1);
    put(2);
    put(3);
    put(4);
    put(5);
    put(6);
    put(7);
}

// Inclusive positions on one axis; empty when last < first.
struct Span {
    int32_t first;
    int32_t last;
    bool empty() const { return last < first; }
};

// Positions first..last (first may lie below 0) on an axis of `extent`
// pixels, taken modulo 65536 as the pixel write takes them: the part inside
// the image where every other position is dropped silently. Nothing where
// one would be reported (it lies on the extent itself) or would wrap back
// into the image; only the pixel write draws those exactly.
std::optional<Span> silent_clip(int32_t first, int32_t last, uint16_t extent)
{
    constexpr int32_t kWrap = 65536;
    if (first <= extent - kWrap || last >= kWrap || (first <= extent && extent <= last)) {
        return std::nullopt;
    }
    return Span{std::max(first, 0), std::min<int32_t>(last, extent - 1)};
}

// Fills a logical rectangle inside the image, one memory row at a time:
// whichever logical axis runs along memory rows is filled as spans.
void fill_area(const CellMap &map, Span xs, Span ys, uint16_t cell)
{
    if (xs.empty() || ys.empty()) {
        return;
    }
    const bool rows_along_x = map.step_x == 1 || map.step_x == -1;
    const Span along = rows_along_x ? xs : ys;
    const Span across = rows_along_x ? ys : xs;
    const auto count = static_cast<uint32_t>(along.last - along.first + 1);
    for (int32_t a = across.first; a <= across.last; ++a) {
        uint16_t *from = rows_along_x ? map.at(along.first, a) : map.at(a, along.first);
        uint16_t *to = rows_along_x ? map.at(along.last, a) : map.at(a, along.last);
        fill_cells(std::min(from, to), count, cell);
    }
}

// Whether a dot's size is one of the eight; any other draws nothing.
bool is_dot_size(DOT_PIXEL size) { return size >= DOT_PIXEL_1X1 && size <= DOT_PIXEL_8X8; }

// Inline, so that a line's loop is one function with the pixel writes of its
// dots.
inline void draw_point(const PAINT &target, uint16_t Xpoint, uint16_t Ypoint, uint16_t Color,
                       DOT_PIXEL Dot_Pixel, DOT_STYLE Dot_Style)
{
    if (Xpoint > target.Width || Ypoint > target.Height) {
        puts("Debug : Paint_DrawPoint Input exceeds the normal display range\r");
        return;
    }
    // A size outside the enumeration has no shape; drawing nothing keeps a
    // stray value from running for billions of pixels.
    if (!is_dot_size(Dot_Pixel)) {
        return;
    }

    const int n = static_cast<int>(Dot_Pixel);
    if (Dot_Style == DOT_FILL_AROUND) {
        // 2n - 1 columns by 2n rows, not centred: callers place dots by it.
        for (int x = 0; x < 2 * n - 1; ++x) {
            for (int y = 0; y < 2 * n; ++y) {
                set_pixel(target, static_cast<uint16_t>(Xpoint + x - n),
                          static_cast<uint16_t>(Ypoint + y - n), Color);
            }
        }
    } else {
        for (int x = 0; x < n - 1; ++x) {
            for (int y = 0; y < n - 1; ++y) {
                set_pixel(target, static_cast<uint16_t>(Xpoint + x - 1),
                          static_cast<uint16_t>(Ypoint + y - 1), Color);
            }
        }
    }
}

// The eight mirror images of the octant point (x, y) around (cx, cy), in the
// order the circle draws them.
void plot_octants(const PAINT &target, uint16_t cx, uint16_t cy, int32_t x, int32_t y,
                  uint16_t color, DOT_PIXEL size)
{
    const auto at = [](uint16_t c, int32_t d) { return static_cast<uint16_t>(c + d); };
    draw_point(target, at(cx, x), at(cy, y), color, size, DOT_FILL_AROUND);
    draw_point(target, at(cx, -x), at(cy, y), color, size, DOT_FILL_AROUND);
    draw_point(target, at(cx, -y), at(cy, x), color, size, DOT_FILL_AROUND);
    draw_point(target, at(cx, -y), at(cy, -x), color, size, DOT_FILL_AROUND);
    draw_point(target, at(cx, -x), at(cy, -y), color, size, DOT_FILL_AROUND);
    draw_point(target, at(cx, x), at(cy, -y), color, size, DOT_FILL_AROUND);
    draw_point(target, at(cx, y), at(cy, -x), color, size, DOT_FILL_AROUND);
    draw_point(target, at(cx, y), at(cy, x), color, size, DOT_FILL_AROUND);
}

// The line's steps: an all-octant integer error term, one call of
// dot(x, y, gap) per step, gap true for every third dot of a dotted line.
template <typename Dot>
void walk_line(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, bool dotted, Dot dot)
{
    const int32_t dx = Xend > Xstart ? Xend - Xstart : Xstart - Xend;
    const int32_t dy = -(Yend > Ystart ? Yend - Ystart : Ystart - Yend);
    const int32_t XAddway = Xstart < Xend ? 1 : -1;
    const int32_t YAddway = Ystart < Yend ? 1 : -1;
    int32_t Esp = dx + dy;
    uint16_t Xpoint = Xstart;
    uint16_t Ypoint = Ystart;
    uint8_t Dotted_Len = 0;

    for (;;) {
        ++Dotted_Len;
        const bool gap = dotted && Dotted_Len % 3 == 0;
        if (gap) {
            Dotted_Len = 0;
        }
        dot(Xpoint, Ypoint, gap);

        // Both decisions of a step use the error before the step; a tie
        // takes the step.
        const int32_t e2 = 2 * Esp;
        if (e2 >= dy) {
            if (Xpoint == Xend) {
                return;
            }
            Esp += dy;
            Xpoint = static_cast<uint16_t>(Xpoint + XAddway);
        }
        if (e2 <= dx) {
            if (Ypoint == Yend) {
                return;
            }
            Esp += dx;
            Ypoint = static_cast<uint16_t>(Ypoint + YAddway);
        }
    }
}

// The circle's octant steps: step(x, y, next_y) for each x with the y drawn
// at it and the y of the next step. The decision variable is 16 bits wide
// and wraps for radii above 8345; the shapes of such circles follow from
// that. A radius of 32768 or more is negative here and has no step.
template <typename Step>
void walk_circle(uint16_t Radius, Step step)
{
    int32_t XCurrent = 0;
    int32_t YCurrent = static_cast<int16_t>(Radius);
    int16_t Esp = static_cast<int16_t>(3 - 2 * YCurrent);
    while (XCurrent <= YCurrent) {
        int32_t next = YCurrent;
        if (Esp < 0) {
            Esp = static_cast<int16_t>(Esp + 4 * XCurrent + 6);
        } else {
            Esp = static_cast<int16_t>(Esp + 10 + 4 * (XCurrent - YCurrent));
            --next;
        }
        step(XCurrent, YCurrent, next);
        YCurrent = next;
        ++XCurrent;
    }
}

// The map for dots of size n at points within [x0, x1] x [y0, y1] when each
// of their pixels lies inside the image (so none is dropped or reported): a
// dot covers 2n - 1 columns from x - n and 2n rows from y - n.
std::optional<CellMap> dots_map(const PAINT &target, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                                DOT_PIXEL size)
{
    const auto map = paint_cells::cell_map(target);
    const auto n = static_cast<int32_t>(size);
    if (!map || !is_dot_size(size) || x0 < n || x1 + n - 2 >= map->width || y0 < n ||
        y1 + n - 1 >= map->height) {
        return std::nullopt;
    }
    return map;
}

// A DOT_FILL_AROUND dot that dots_map admitted.
void stamp_dot(const CellMap &map, int32_t x, int32_t y, DOT_PIXEL size, uint16_t cell)
{
    const auto n = static_cast<int32_t>(size);
    uint16_t *corner = map.at(x - n, y - n);
    for (int32_t i = 0; i < 2 * n - 1; ++i) {
        for (int32_t j = 0; j < 2 * n; ++j) {
            corner[i * map.step_x + j * map.step_y] = cell;
        }
    }
}

// A solid line whose dots all lie inside the image, each dot's block stored
// straight into its cells; false for any other line.
bool draw_line_cells(const PAINT &target, uint16_t Xstart, uint16_t Ystart, uint16_t Xend,
                     uint16_t Yend, uint16_t Color, DOT_PIXEL Line_width)
{
    const auto map = dots_map(target, std::min(Xstart, Xend), std::max(Xstart, Xend),
                              std::min(Ystart, Yend), std::max(Ystart, Yend), Line_width);
    if (!map) {
        return false;
    }
    const uint16_t cell = cell_of(Color);
    walk_line(Xstart, Ystart, Xend, Yend, false,
              [&](uint16_t x, uint16_t y, bool) { stamp_dot(*map, x, y, Line_width, cell); });
    return true;
}

// An outlined circle whose dots all lie inside the image, stored straight
// into cells in the order the eight octants are drawn; false for any other.
bool outline_circle_cells(const PAINT &target, uint16_t cx, uint16_t cy, uint16_t Radius,
                          uint16_t Color, DOT_PIXEL Line_width)
{
    const int32_t radius = static_cast<int16_t>(Radius);
    const auto map =
        dots_map(target, cx - radius, cx + radius, cy - radius, cy + radius, Line_width);
    if (!map || radius < 0) {
        return false;
    }
    const uint16_t cell = cell_of(Color);
    walk_circle(Radius, [&](int32_t x, int32_t y, int32_t) {
        for (const auto &[dx, dy] :
             {std::pair{x, y}, {-x, y}, {-y, x}, {-y, -x}, {-x, -y}, {x, -y}, {y, -x}, {y, x}}) {
            stamp_dot(*map, cx + dx, cy + dy, Line_width, cell);
        }
    });
    return true;
}

// The filled rectangle's rows of dots as one area, where its pixels are
// drawn or dropped silently; false for any other. Each row's line covers
// columns min - n..max + n - 2 and rows y - n..y + n - 1.
bool fill_rectangle_cells(const PAINT &target, uint16_t Xstart, uint16_t Ystart, uint16_t Xend,
                          uint16_t Yend, uint16_t Color, DOT_PIXEL Line_width)
{
    const auto map = paint_cells::cell_map(target);
    if (!map || !is_dot_size(Line_width) || Ystart >= Yend) {
        return false;
    }
    const auto n = static_cast<int32_t>(Line_width);
    const auto columns =
        silent_clip(std::min(Xstart, Xend) - n, std::max(Xstart, Xend) + n - 2, map->width);
    const auto rows = silent_clip(Ystart - n, Yend + n - 2, map->height);
    if (!columns || !rows) {
        return false;
    }
    fill_area(*map, *columns, *rows, cell_of(Color));
    return true;
}

// The filled circle of fill_circle_cells where logical columns run along
// memory rows: the same cells, one memory row per pixel column. Its rows
// cy + r and cy - r - 1 span cx - 1 - w(r)..cx - 1 + w(r), w never growing
// with r, so column cx - 1 +- d spans rows cy - r - 1..cy + r for the last r
// with w(r) >= d. False, drawing nothing, where w grows somewhere (radii
// whose decision variable wraps).
bool fill_circle_columns(const CellMap &map, int32_t cx, int32_t cy, uint16_t Radius, uint16_t cell)
{
    std::vector<int32_t> half(static_cast<size_t>(static_cast<int16_t>(Radius)) + 1, -1);
    walk_circle(Radius, [&](int32_t x, int32_t y, int32_t next) {
        half[static_cast<size_t>(x)] = std::max(half[static_cast<size_t>(x)], y);
        for (int32_t r = std::max(next, x) + 1; r <= y; ++r) {
            half[static_cast<size_t>(r)] = std::max(half[static_cast<size_t>(r)], x);
        }
    });
    if (!std::is_sorted(half.rbegin(), half.rend())) {
        return false;
    }
    auto r = static_cast<int32_t>(half.size()) - 1;
    for (int32_t d = 0; d <= half[0]; ++d) {
        while (half[static_cast<size_t>(r)] < d) {
            --r;
        }
        const Span rows{std::max(cy - r - 1, 0), cy + r};
        if (cx - 1 + d >= 0) {
            fill_area(map, Span{cx - 1 + d, cx - 1 + d}, rows, cell);
        }
        if (d > 0 && cx - 1 - d >= 0) {
            fill_area(map, Span{cx - 1 - d, cx - 1 - d}, rows, cell);
        }
    }
    return true;
}

// A filled circle whose dots all pass the dot's range test and whose pixels
// are drawn or dropped silently, one span per pixel row; false for any
// other. The dots of point row cy + r (and cy - r) cover the columns
// cx - w..cx + w, w never growing away from the centre, and a 1-pixel dot
// paints its row and the one above, shifted one column left: so pixel rows
// cy + r and cy - r - 1 are exactly the columns cx - 1 - w..cx - 1 + w.
bool fill_circle_cells(const PAINT &target, uint16_t cx, uint16_t cy, uint16_t Radius,
                       uint16_t Color)
{
    const auto map = paint_cells::cell_map(target);
    const int32_t radius = static_cast<int16_t>(Radius);
    if (!map || radius < 0 || cx < radius || cy < radius || cx + radius > map->width ||
        cy + radius > map->height) {
        return false;
    }
    const auto columns = silent_clip(cx - radius - 1, cx + radius - 1, map->width);
    const auto rows = silent_clip(cy - radius - 1, cy + radius, map->height);
    if (!columns || !rows) {
        return false;
    }
    const uint16_t cell = cell_of(Color);
    if (is_quarter_turn(target.Rotate) && fill_circle_columns(*map, cx, cy, Radius, cell)) {
        return true;
    }
    const auto row_pair = [&](int32_t r, int32_t w) {
        const Span span{std::max(cx - 1 - w, 0), cx - 1 + w};
        fill_area(*map, span, Span{cy + r, cy + r}, cell);
        if (cy - r - 1 >= 0) {
            fill_area(*map, span, Span{cy - r - 1, cy - r - 1}, cell);
        }
    };
    // Step x fills its own row x as far as y; the rows from y down to the
    // next step's y reach no further than x.
    walk_circle(Radius, [&](int32_t x, int32_t y, int32_t next) {
        row_pair(x, y);
        for (int32_t r = std::max(next, x) + 1; r <= y; ++r) {
            row_pair(r, x);
        }
    });
    return true;
}

}  // namespace

namespace paint_cells {

namespace {

// How a rotation turns logical axes into memory axes: whether logical x runs
// down the memory columns, and which memory axes run backwards.
struct Orientation {
    uint16_t rotate;
    bool swap_axes;
    bool reverse_x;
    bool reverse_y;
};

constexpr Orientation kOrientations[] = {
    {0, false, false, false},
    {90, true, true, false},
    {180, false, true, true},
    {270, true, false, true},
};

}  // namespace

std::optional<CellMap> cell_map(const PAINT &target)
{
    const auto *o = std::find_if(std::begin(kOrientations), std::end(kOrientations),
                                 [&](const Orientation &e) { return e.rotate == target.Rotate; });
    const uint16_t wm = target.WidthMemory;
    const uint16_t hm = target.HeightMemory;
    if (o == std::end(kOrientations) || target.Mirror > MIRROR_ORIGIN || target.Depth == 1 ||
        target.Image == nullptr || wm == 0 || hm == 0 || target.Width != (o->swap_axes ? hm : wm) ||
        target.Height != (o->swap_axes ? wm : hm)) {
        return std::nullopt;
    }
    const bool reverse_x = o->reverse_x != ((target.Mirror & MIRROR_HORIZONTAL) != 0);
    const bool reverse_y = o->reverse_y != ((target.Mirror & MIRROR_VERTICAL) != 0);
    const ptrdiff_t column = reverse_x ? -1 : 1;
    const ptrdiff_t row = (reverse_y ? -1 : 1) * ptrdiff_t{target.WidthByte};
    const size_t first =
        (reverse_x ? wm - 1u : 0u) + size_t{reverse_y ? hm - 1u : 0u} * target.WidthByte;
    return CellMap{target.Image + first, o->swap_axes ? row : column, o->swap_axes ? column : row,
                   target.Width, target.Height};
}

}  // namespace paint_cells

void Paint_NewImage(uint16_t *image, uint16_t Width, uint16_t Height, uint16_t Rotate,
                    uint16_t Color, uint16_t Depth)
{
    Paint.Image = image;
    Paint.WidthMemory = Width;
    Paint.HeightMemory = Height;
    Paint.Color = Color;
    Paint.WidthByte = Width;
    Paint.HeightByte = Height;
    Paint.Depth = Depth;
    Paint.Rotate = Rotate;
    Paint.Mirror = MIRROR_NONE;
    // Any rotation but 0 and 180 swaps the extent, an invalid one included.
    const bool upright = Rotate == 0 || Rotate == 180;
    Paint.Width = upright ? Width : Height;
    Paint.Height = upright ? Height : Width;
}

void Paint_SelectImage(uint16_t *image) { Paint.Image = image; }

void Paint_SetRotate(uint16_t Rotate)
{
    if (Rotate != 0 && Rotate != 90 && Rotate != 180 && Rotate != 270) {
        puts("Debug : rotate = 0, 90, 180, 270\r");
        return;
    }
    printf("Debug : Set image Rotate %d\r\n", Rotate);
    Paint.Rotate = Rotate;
    Paint.Width = is_quarter_turn(Rotate) ? Paint.HeightMemory : Paint.WidthMemory;
    Paint.Height = is_quarter_turn(Rotate) ? Paint.WidthMemory : Paint.HeightMemory;
}

void Paint_SetMirroring(uint8_t mirror)
{
    if (mirror > MIRROR_ORIGIN) {
        puts("Debug : mirror should be MIRROR_NONE, MIRROR_HORIZONTAL,         "
             "MIRROR_VERTICAL or MIRROR_ORIGIN\r");
        return;
    }
    printf("Debug : mirror image x:%s, y:%s\r\n", (mirror & 0x01) ? "mirror" : "none",
           (mirror & 0x02) ? "mirror" : "none");
    Paint.Mirror = mirror;
}

void Paint_SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color)
{
    set_pixel(Paint, Xpoint, Ypoint, Color);
}

void Paint_Clear(uint16_t Color)
{
    // Store the cell that Paint_SetPixel would store for this colour, so a
    // cleared image and a pixel of the same colour agree.
    const uint16_t cell = Paint.Depth == 1 ? Color : cell_of(Color);
    fill_cells(Paint.Image, static_cast<uint32_t>(Paint.WidthByte) * Paint.HeightByte, cell);
}

void Paint_ClearWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend,
                        uint16_t Color)
{
    const PAINT target = Paint;
    if (Xstart >= Xend || Ystart >= Yend) {
        return;
    }
    const auto map = paint_cells::cell_map(target);
    const auto columns = silent_clip(Xstart, Xend - 1, target.Width);
    const auto rows = silent_clip(Ystart, Yend - 1, target.Height);
    if (map && columns && rows) {
        fill_area(*map, *columns, *rows, cell_of(Color));
        return;
    }
    for (uint16_t Y = Ystart; Y < Yend; ++Y) {
        for (uint16_t X = Xstart; X < Xend; ++X) {
            set_pixel(target, X, Y, Color);
        }
    }
}

namespace {

// Paint_DrawImage's pixels where logical rows run down memory columns, in
// blocks of eight by eight, the last block of each axis ending at its end
// (some cells written twice, the same); false, drawing nothing, for any
// other map or an image under eight pixels on a side.
bool copy_turned(const CellMap &map, const unsigned char *image, uint16_t width, uint32_t x,
                 uint32_t y, uint32_t columns, uint32_t rows)
{
    constexpr uint32_t kEight = 8;
    if (std::endian::native != std::endian::little || (map.step_y != 1 && map.step_y != -1) ||
        columns < kEight || rows < kEight) {
        return false;
    }
    const size_t pitch = size_t{2} * width;
    const auto block_at = [](uint32_t i, uint32_t count) { return std::min(i, count - kEight); };
    // Down a column of blocks first: its eight runs of cells fill whole
    // cache lines one after another.
    for (uint32_t i = 0; i < columns; i += kEight) {
        const uint32_t i0 = block_at(i, columns);
        for (uint32_t j = 0; j < rows; j += kEight) {
            const uint32_t j0 = block_at(j, rows);
            const unsigned char *source = image + j0 * pitch + size_t{2} * i0;
            const auto cx = static_cast<int32_t>(x + i0);
            if (map.step_y == 1) {
                turn_eight_by_eight<1>(source, pitch, map.at(cx, static_cast<int32_t>(y + j0)),
                                       map.step_x);
            } else {
                turn_eight_by_eight<-1>(source, pitch,
                                        map.at(cx, static_cast<int32_t>(y + j0 + kEight - 1)),
                                        map.step_x);
            }
        }
    }
    return true;
}

}  // namespace

void Paint_DrawImage(const unsigned char *image, uint16_t xStart, uint16_t yStart, uint16_t W_Image,
                     uint16_t H_Image)
{
    // The clip is against the buffer, not the logical extent; pixels past it
    // are never read.
    const PAINT target = Paint;
    const uint32_t columns = clipped_extent(xStart, W_Image, target.WidthMemory);
    const uint32_t rows = clipped_extent(yStart, H_Image, target.HeightMemory);
    const auto map = paint_cells::cell_map(target);
    if (map && xStart + columns <= map->width && yStart + rows <= map->height) {
        if (copy_turned(*map, image, W_Image, xStart, yStart, columns, rows)) {
            return;
        }
        for (uint32_t j = 0; j < rows; ++j) {
            const unsigned char *source = image + size_t{2} * j * W_Image;
            uint16_t *cells = map->at(xStart, static_cast<int32_t>(yStart + j));
            if (map->step_x == 1) {
                copy_exchanged(source, cells, columns);
                continue;
            }
            if (map->step_x == -1) {
                copy_exchanged_reversed(source, cells, columns);
                continue;
            }
            for (uint32_t i = 0; i < columns; ++i) {
                cells[static_cast<ptrdiff_t>(i) * map->step_x] = image_cell(source + 2 * i);
            }
        }
        return;
    }
    for (uint32_t j = 0; j < rows; ++j) {
        const unsigned char *source = image + size_t{2} * j * W_Image;
        for (uint32_t i = 0; i < columns; ++i) {
            const uint16_t color = static_cast<uint16_t>(source[2 * i] | source[2 * i + 1] << 8);
            set_pixel(target, static_cast<uint16_t>(xStart + i), static_cast<uint16_t>(yStart + j),
                      color);
        }
    }
}

void Paint_DrawBitMap(const unsigned char *image_buffer)
{
    // Bytes widen to cells unchanged: at depth 1 that is a packed bitmap.
    std::copy_n(image_buffer, static_cast<uint32_t>(Paint.WidthByte) * Paint.HeightByte,
                Paint.Image);
}

void Paint_DrawPoint(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color, DOT_PIXEL Dot_Pixel,
                     DOT_STYLE Dot_Style)
{
    const PAINT target = Paint;
    draw_point(target, Xpoint, Ypoint, Color, Dot_Pixel, Dot_Style);
}

void Paint_DrawLine(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                    DOT_PIXEL Line_width, LINE_STYLE Line_Style)
{
    const PAINT target = Paint;
    if (Xstart > target.Width || Ystart > target.Height || Xend > target.Width ||
        Yend > target.Height) {
        puts("Debug : Paint_DrawLine Input exceeds the normal display range\r");
        return;
    }
    // The gaps of a dotted line cover parts of their neighbours: drawn dot by dot.
    const bool dotted = Line_Style == LINE_STYLE_DOTTED;
    if (!dotted && draw_line_cells(target, Xstart, Ystart, Xend, Yend, Color, Line_width)) {
        return;
    }
    walk_line(Xstart, Ystart, Xend, Yend, dotted, [&](uint16_t x, uint16_t y, bool gap) {
        draw_point(target, x, y, gap ? WHITE_GAP : Color, Line_width, DOT_FILL_AROUND);
    });
}

void Paint_DrawRectangle(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend,
                         uint16_t Color, DOT_PIXEL Line_width, DRAW_FILL Draw_Fill)
{
    if (Xstart > Paint.Width || Ystart > Paint.Height || Xend > Paint.Width ||
        Yend > Paint.Height) {
        puts("Debug : Input exceeds the normal display range\r");
        return;
    }

    if (Draw_Fill != DRAW_FILL_EMPTY) {
        // The row Yend is left out: a filled rectangle is one row shorter
        // than its outline.
        if (fill_rectangle_cells(Paint, Xstart, Ystart, Xend, Yend, Color, Line_width)) {
            return;
        }
        for (uint16_t Ypoint = Ystart; Ypoint < Yend; ++Ypoint) {
            Paint_DrawLine(Xstart, Ypoint, Xend, Ypoint, Color, Line_width, LINE_STYLE_SOLID);
        }
    } else {
        Paint_DrawLine(Xstart, Ystart, Xend, Ystart, Color, Line_width, LINE_STYLE_SOLID);
        Paint_DrawLine(Xstart, Ystart, Xstart, Yend, Color, Line_width, LINE_STYLE_SOLID);
        Paint_DrawLine(Xend, Yend, Xend, Ystart, Color, Line_width, LINE_STYLE_SOLID);
        Paint_DrawLine(Xend, Yend, Xstart, Yend, Color, Line_width, LINE_STYLE_SOLID);
    }
}

void Paint_DrawCircle(uint16_t X_Center, uint16_t Y_Center, uint16_t Radius, uint16_t Color,
                      DOT_PIXEL Line_width, DRAW_FILL Draw_Fill)
{
    // Only the centre is tested, its row with greater-or-equal; the circle
    // itself may cross the edge.
    const PAINT target = Paint;
    if (X_Center > target.Width || Y_Center >= target.Height) {
        puts("Debug : Paint_DrawCircle Input exceeds the normal display range\r");
        return;
    }

    const bool fill = Draw_Fill == DRAW_FILL_FULL;
    if (fill ? fill_circle_cells(target, X_Center, Y_Center, Radius, Color)
             : outline_circle_cells(target, X_Center, Y_Center, Radius, Color, Line_width)) {
        return;
    }
    walk_circle(Radius, [&](int32_t x, int32_t y, int32_t) {
        if (fill) {
            // A wide counter, so a radius of 32767 ends.
            for (int32_t sCountY = x; sCountY <= y; ++sCountY) {
                plot_octants(target, X_Center, Y_Center, x, sCountY, Color, DOT_PIXEL_1X1);
            }
        } else {
            plot_octants(target, X_Center, Y_Center, x, y, Color, Line_width);
        }
    });
}

// ---------------------------------------------------------------------------
// Text and numbers

namespace {

constexpr uint16_t kTransparent = 0xFFFF;
constexpr unsigned char kFirstCode = 0x20;

constexpr uint32_t bytes_per_row(uint16_t width) { return width / 8u + (width % 8u ? 1u : 0u); }

// The record has no slot count: the two tall fonts carry a box at 0x7F,
// every other table covers printable ASCII.
uint32_t slot_count(const sFONT *font)
{
    return font->table == Font48_Table || font->table == Font50_Table ? 96 : 95;
}

// Lane k of entry b is all ones where bit 7 - k of the glyph byte b is set:
// eight cells chosen by one byte without a branch per pixel. Reversed, for
// rows that run right to left in memory (180 degrees, mirrored), bit k.
using Lanes = std::array<uint16_t, 8>;
constexpr std::array<Lanes, 256> lane_masks(bool reversed)
{
    std::array<Lanes, 256> masks{};
    for (unsigned byte = 0; byte < masks.size(); ++byte) {
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned bit = reversed ? 1u << k : 0x80u >> k;
            masks[byte][k] = (byte & bit) != 0 ? 0xFFFF : 0x0000;
        }
    }
    return masks;
}
constexpr auto kLaneMasks = lane_masks(false);
constexpr auto kReversedLaneMasks = lane_masks(true);

// Columns from..to - 1 of a glyph row, one cell at a time, `step` cells
// apart: ink for a set bit, paper for a clear one unless it is transparent.
void put_glyph_pixels(uint16_t *cells, ptrdiff_t step, const uint8_t *bits, uint32_t from,
                      uint32_t to, uint16_t ink, uint16_t paper, bool opaque)
{
    for (uint32_t c = from; c < to; ++c) {
        uint16_t &cell = cells[static_cast<ptrdiff_t>(c) * step];
        if (bits[c / 8] & (0x80u >> (c % 8))) {
            cell = ink;
        } else if (opaque) {
            cell = paper;
        }
    }
}

// Eight cells as one vector value: SSE2 on x86-64, NEON on arm64, pieces in
// general registers where the target has no vectors. Written as vector
// operations, the select cannot fall apart into 16-bit pieces at any
// optimisation level, as a loop over lanes did at -O3.
using CellVector = uint16_t __attribute__((vector_size(16)));
static_assert(sizeof(CellVector) == sizeof(Lanes));

// Lane k of entry n is all ones for k < n: the lanes of a partial last byte.
constexpr auto kFirstLanes = [] {
    std::array<Lanes, 9> masks{};
    for (unsigned n = 0; n < masks.size(); ++n) {
        for (unsigned k = 0; k < 8; ++k) {
            masks[n][k] = k < n ? 0xFFFF : 0x0000;
        }
    }
    return masks;
}();

CellVector vector_of(const Lanes &lanes)
{
    CellVector v;
    memcpy(&v, lanes.data(), sizeof v);
    return v;
}

// A partial last byte of this many lanes or more is cheaper as one vector
// than cell by cell.
constexpr uint32_t kVectorTailFrom = 3;

// A glyph row into cells next to each other in memory, eight per glyph byte
// through its lane masks: left to right from cells for Step 1, right to
// left for Step -1. The lanes of a partial last byte go the same way where
// a left-to-right row has room cells for all eight, else one by one.
template <bool Opaque, int Step>
void put_glyph_row(uint16_t *cells, const uint8_t *bits, uint32_t width, uint32_t room,
                   uint16_t ink, uint16_t paper)
{
    static_assert(Step == 1 || Step == -1);
    const CellVector inks = CellVector{} + ink;
    const CellVector papers = CellVector{} + paper;
    uint32_t c = 0;
    for (; c + 8 <= width; c += 8) {
        const auto &lanes = Step == 1 ? kLaneMasks : kReversedLaneMasks;
        const CellVector mask = vector_of(lanes[bits[c / 8]]);
        // Logical columns c..c + 7: the lowest address is the first for
        // Step 1, the last for Step -1.
        uint16_t *first = Step == 1 ? cells + c : cells - static_cast<ptrdiff_t>(c + 7);
        CellVector under = papers;
        if constexpr (!Opaque) {
            memcpy(&under, first, sizeof under);
        }
        const CellVector out = (under & ~mask) | (inks & mask);
        memcpy(first, &out, sizeof out);
    }
    if (Step == 1 && width - c >= kVectorTailFrom && c + 8 <= room) {
        // The cells past the glyph are written back as they were.
        const CellVector inside = vector_of(kFirstLanes[width - c]);
        const CellVector mask = vector_of(kLaneMasks[bits[c / 8]]) & inside;
        CellVector under;
        memcpy(&under, cells + c, sizeof under);
        if constexpr (Opaque) {
            under = (under & ~inside) | (papers & inside);
        }
        const CellVector out = (under & ~mask) | (inks & mask);
        memcpy(cells + c, &out, sizeof out);
        return;
    }
    put_glyph_pixels(cells, Step, bits, c, width, ink, paper, Opaque);
}

// A glyph up to this many pixels wide and high turns into a small bitmap
// of its columns where logical columns run down memory columns.
constexpr uint32_t kTurnedGlyphMax = 64;

// Eight rows of eight pixels (row i in byte 7 - i, column 0 in bit 7) as
// their eight columns the same way: three swaps of ever larger blocks.
uint64_t transpose_bits(uint64_t x)
{
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

// The glyph's columns as rows of `turned_stride` bytes each: row c holds
// column c, its top pixel in the first byte's top bit, eight by eight.
void turn_glyph(const uint8_t *glyph, uint32_t width, uint32_t height, uint8_t *turned,
                uint32_t turned_stride)
{
    const uint32_t stride = bytes_per_row(static_cast<uint16_t>(width));
    for (uint32_t row_block = 0; row_block < turned_stride; ++row_block) {
        for (uint32_t column_byte = 0; column_byte < stride; ++column_byte) {
            uint64_t block = 0;
            for (uint32_t i = 0; i < 8; ++i) {
                const uint32_t r = 8 * row_block + i;
                const uint64_t bits = r < height ? glyph[r * stride + column_byte] : 0;
                block |= bits << (56 - 8 * i);
            }
            block = transpose_bits(block);
            for (uint32_t j = 0; j < 8 && 8 * column_byte + j < width; ++j) {
                turned[(8 * column_byte + j) * turned_stride + row_block] =
                    static_cast<uint8_t>(block >> (56 - 8 * j));
            }
        }
    }
}

// A glyph cell on a quarter turn: each glyph column is a run of cells along
// a memory row (step_y is 1 or -1), drawn as put_glyph_row draws a glyph row.
template <bool Opaque>
void put_turned_glyph(const CellMap &map, uint32_t x, uint32_t y, const uint8_t *glyph,
                      uint32_t width, uint32_t height, uint16_t ink, uint16_t paper)
{
    std::array<uint8_t, kTurnedGlyphMax * kTurnedGlyphMax / 8> turned;
    const uint32_t turned_stride = bytes_per_row(static_cast<uint16_t>(height));
    turn_glyph(glyph, width, height, turned.data(), turned_stride);
    const uint32_t room = map.height - y;
    for (uint32_t c = 0; c < width; ++c) {
        uint16_t *cells = map.at(static_cast<int32_t>(x + c), static_cast<int32_t>(y));
        const uint8_t *bits = turned.data() + c * turned_stride;
        if (map.step_y == 1) {
            put_glyph_row<Opaque, 1>(cells, bits, height, room, ink, paper);
        } else {
            put_glyph_row<Opaque, -1>(cells, bits, height, room, ink, paper);
        }
    }
}

// A glyph cell wholly inside the image, stored straight into its cells;
// false for any other.
bool draw_cell_cells(const PAINT &target, uint16_t x, uint16_t y, const uint8_t *glyph,
                     uint16_t width, uint16_t height, uint16_t ink, uint16_t paper)
{
    const auto map = paint_cells::cell_map(target);
    if (!map || x + width > map->width || y + height > map->height) {
        return false;
    }
    const uint32_t stride = bytes_per_row(width);
    const bool opaque = paper != kTransparent;
    const uint16_t ink_cell = cell_of(ink);
    const uint16_t paper_cell = cell_of(paper);
    if ((map->step_y == 1 || map->step_y == -1) && width <= kTurnedGlyphMax &&
        height <= kTurnedGlyphMax) {
        if (opaque) {
            put_turned_glyph<true>(*map, x, y, glyph, width, height, ink_cell, paper_cell);
        } else {
            put_turned_glyph<false>(*map, x, y, glyph, width, height, ink_cell, paper_cell);
        }
        return true;
    }
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t *bits = glyph + r * stride;
        uint16_t *cells = map->at(x, static_cast<int32_t>(y + r));
        const uint32_t room = map->width - x;
        if (map->step_x == 1 && opaque) {
            put_glyph_row<true, 1>(cells, bits, width, room, ink_cell, paper_cell);
        } else if (map->step_x == 1) {
            put_glyph_row<false, 1>(cells, bits, width, room, ink_cell, paper_cell);
        } else if (map->step_x == -1 && opaque) {
            put_glyph_row<true, -1>(cells, bits, width, room, ink_cell, paper_cell);
        } else if (map->step_x == -1) {
            put_glyph_row<false, -1>(cells, bits, width, room, ink_cell, paper_cell);
        } else {
            put_glyph_pixels(cells, map->step_x, bits, 0, width, ink_cell, paper_cell, opaque);
        }
    }
    return true;
}

// Positions wrap modulo 65536 like every other coordinate; the pixel write
// drops what falls outside the image.
void draw_cell(uint16_t x, uint16_t y, const uint8_t *glyph, uint16_t width, uint16_t height,
               uint16_t ink, uint16_t paper)
{
    const PAINT target = Paint;
    if (draw_cell_cells(target, x, y, glyph, width, height, ink, paper)) {
        return;
    }
    const uint32_t stride = bytes_per_row(width);
    for (uint32_t r = 0; r < height; ++r) {
        const uint8_t *row = glyph + r * stride;
        const auto py = static_cast<uint16_t>(y + r);
        for (uint32_t c = 0; c < width; ++c) {
            const auto px = static_cast<uint16_t>(x + c);
            if (row[c / 8] & (0x80u >> (c % 8))) {
                set_pixel(target, px, py, ink);
            } else if (paper != kTransparent) {
                set_pixel(target, px, py, paper);
            }
        }
    }
}

const CH_CN *find_entry(const cFONT *font, const unsigned char *text, bool two_bytes)
{
    for (uint16_t i = 0; i < font->size; ++i) {
        const CH_CN &entry = font->table[i];
        if (entry.index[0] == text[0] && (!two_bytes || entry.index[1] == text[1])) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

void Paint_DrawChar(uint16_t Xpoint, uint16_t Ypoint, const char Acsii_Char, sFONT *Font,
                    uint16_t Color_Foreground, uint16_t Color_Background)
{
    if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
        puts("Debug : Paint_DrawChar Input exceeds the normal display range\r");
        return;
    }
    // Codes below the first slot wrap to large numbers; a code without a
    // slot would read past the table, so it draws nothing.
    const uint32_t slot =
        static_cast<uint32_t>(static_cast<unsigned char>(Acsii_Char)) - kFirstCode;
    if (slot >= slot_count(Font)) {
        return;
    }
    const uint32_t offset = slot * Font->Height * bytes_per_row(Font->Width);
    draw_cell(Xpoint, Ypoint, Font->table + offset, Font->Width, Font->Height, Color_Foreground,
              Color_Background);
}

void Paint_DrawString_EN(uint16_t Xstart, uint16_t Ystart, const char *pString, sFONT *Font,
                         uint16_t Color_Foreground, uint16_t Color_Background)
{
    if (Xstart > Paint.Width || Ystart > Paint.Height) {
        puts("Debug : Paint_DrawString_EN Input exceeds the normal display range\r");
        return;
    }
    // Plain integers: the tests compare sums without wrap-around, and the pen
    // is always back in range before a character is drawn.
    uint32_t Xpoint = Xstart;
    uint32_t Ypoint = Ystart;
    for (const char *p = pString; *p != '\0'; ++p) {
        if (Xpoint + Font->Width > Paint.Width) {
            Xpoint = Xstart;
            Ypoint += Font->Height;
        }
        if (Ypoint + Font->Height > Paint.Height) {
            Xpoint = Xstart;
            Ypoint = Ystart;
        }
        // Paper first, ink second here; Paint_DrawChar takes ink first.
        Paint_DrawChar(static_cast<uint16_t>(Xpoint), static_cast<uint16_t>(Ypoint), *p, Font,
                       Color_Background, Color_Foreground);
        Xpoint += Font->Width;
    }
}

void Paint_DrawString_CN(uint16_t Xstart, uint16_t Ystart, const char *pString, cFONT *font,
                         uint16_t Color_Background, uint16_t Color_Foreground)
{
    uint16_t x = Xstart;
    for (const auto *p = reinterpret_cast<const unsigned char *>(pString); *p != 0;) {
        const bool two_bytes = *p >= 0x80;
        // A lead byte right before the terminator has no second byte to read.
        if (two_bytes && p[1] == 0) {
            break;
        }
        if (const CH_CN *entry = find_entry(font, p, two_bytes)) {
            draw_cell(x, Ystart, reinterpret_cast<const uint8_t *>(entry->matrix), font->Width,
                      font->Height, Color_Foreground, Color_Background);
        }
        x = static_cast<uint16_t>(x + (two_bytes ? font->Width : font->ASCII_Width));
        p += two_bytes ? 2 : 1;
    }
}

void Paint_DrawNum(uint16_t Xpoint, uint16_t Ypoint, int32_t Nummber, sFONT *Font,
                   uint16_t Color_Foreground, uint16_t Color_Background)
{
    if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
        puts("Debug : Paint_DisNum Input exceeds the normal display range\r");
        return;
    }
    char text[12] = {};  // sign, ten digits, terminator
    std::to_chars(text, text + sizeof text - 1, Nummber);
    Paint_DrawString_EN(Xpoint, Ypoint, text, Font, Color_Foreground, Color_Background);
}

void Paint_DrawFloatNum(uint16_t Xpoint, uint16_t Ypoint, double Nummber, uint8_t Decimal_Point,
                        sFONT *Font, uint16_t Color_Foreground, uint16_t Color_Background)
{
    // Rounded at one digit more than asked, then that digit is cut off.
    const int precision = Decimal_Point + 1;
    const int length = snprintf(nullptr, 0, "%.*f", precision, Nummber);
    if (length <= 0) {
        return;
    }
    const auto size = static_cast<size_t>(length);
    const std::unique_ptr<char[]> text(new (std::nothrow) char[size + 1]);
    if (!text) {
        return;
    }
    snprintf(text.get(), size + 1, "%.*f", precision, Nummber);
    // "nan" and "inf" have no extra digit to cut.
    if (std::isfinite(Nummber)) {
        text[size - 1] = '\0';
    }
    Paint_DrawString_EN(Xpoint, Ypoint, text.get(), Font, Color_Foreground, Color_Background);
}

void Paint_DrawTime(uint16_t Xstart, uint16_t Ystart, PAINT_TIME *pTime, sFONT *Font,
                    uint16_t Color_Foreground, uint16_t Color_Background)
{
    constexpr char value[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Two digits per field; larger values keep their last two.
    const unsigned hour = pTime->Hour % 100u;
    const unsigned min = pTime->Min % 100u;
    const unsigned sec = pTime->Sec % 100u;
    const unsigned dx = Font->Width;
    const struct {
        char character;
        unsigned x;
    } cells[] = {
        {value[hour / 10], 0},
        {value[hour % 10], dx},
        {':', dx + dx / 4 + dx / 2},
        {value[min / 10], 2 * dx + dx / 2},
        {value[min % 10], 3 * dx + dx / 2},
        {':', 4 * dx + dx / 2 - dx / 4},
        {value[sec / 10], 5 * dx},
        {value[sec % 10], 6 * dx},
    };
    // In table order: where cells overlap, the later one covers the earlier.
    for (const auto &cell : cells) {
        Paint_DrawChar(static_cast<uint16_t>(Xstart + cell.x), Ystart, cell.character, Font,
                       Color_Background, Color_Foreground);
    }
}
