/*
 * Scales a region of the captured output onto the panel by averaging boxes of source pixels, and
 * maps panel points back to the output. make_fit works out the geometry once: where the region
 * lands, which source pixels each panel column and row covers, and how to step through the frame's
 * cells. fit_damage turns changed source rectangles into panel rectangles and converts the cells
 * in them, while panel_to_output goes back through the same tables. A Fit holds for one output
 * size, region and rotation, so a change in one of them needs a new Fit.
 */
#include "fit.h"

#include <algorithm>
#include <array>

#include "paint_cells.h"
#include "st7796.h"
#include "touch_paint.h"

namespace mirror {

Rect intersect(const Rect &a, const Rect &b)
{
    // Right and bottom edges are exclusive, so rectangles that just touch, such as x 0 to 10 and x
    // 10 to 15, share nothing and give the all-zero Rect.
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// Paint's own record of the panel at the rotation, without disturbing the
// global target.
PAINT panel_axes(int rotation)
{
    // Static because the record returned keeps a pointer to it; make_fit later subtracts that
    // pointer to turn the cell map's origin into an offset.
    static std::array<uint16_t, std::size_t{ST7796_WIDTH} * ST7796_HEIGHT> probe;
    // Paint_NewImage works on the global Paint, so it is saved here and put back below; nothing
    // else may draw in between.
    const PAINT saved = Paint;
    Paint_NewImage(probe.data(), ST7796_WIDTH, ST7796_HEIGHT, static_cast<uint16_t>(rotation), 0,
                   16);
    const PAINT axes = Paint;
    Paint = saved;
    return axes;
}

// Starts of count boxes over length source pixels, and the end: equal
// shares.
std::vector<int> boxes(int length, int count)
{
    std::vector<int> starts(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i <= count; ++i)
        starts[static_cast<std::size_t>(i)] = static_cast<int>(int64_t{i} * length / count);
    return starts;
}

// Box i of starts runs from starts[i] to here: at least one pixel, so that
// an upscale repeats pixels.
int box_end(const std::vector<int> &starts, int i)
{
    const auto at = static_cast<std::size_t>(i);
    // With 2 pixels over 4 boxes the starts are 0, 0, 1, 1, 2, and this gives the ends 1, 1, 2, 2:
    // each pixel shows twice. A start lies below the source length, so the extra pixel stays
    // inside the source.
    return std::max(starts[at + 1], starts[at] + 1);
}

struct Rgb8 {
    unsigned r, g, b;
};

template <PixelFormat F>
Rgb8 rgb_at(const uint8_t *p)
{
    if constexpr (F == PixelFormat::rgb565) {
        const unsigned w = static_cast<unsigned>(p[0] | p[1] << 8);
        const unsigned r = w >> 11, g = w >> 5 & 0x3F, b = w & 0x1F;
        // Widened by repeating the top bits, so that a 1:1 copy is exact.
        return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
    } else {
        // Blue lies first in memory; the fourth byte, alpha or padding, is not read.
        return {p[2], p[1], p[0]};
    }
}

// Recomputes the cells of panel, which is in the rotated axes and must lie inside fit.placed,
// since its offsets index the box tables. The rotation is in step_x and step_y alone, so the loops
// need no case for it. Whole boxes are averaged, even where damage touched only part of one, so
// view must hold the full frame.
template <PixelFormat F>
uint32_t fit_rect(const Fit &fit, const FrameView &view, const Rect &panel, uint16_t *frame)
{
    constexpr std::size_t kBytes = bytes_per_pixel(F);
    uint32_t changed = 0;
    for (int ly = panel.y; ly < panel.y + panel.h; ++ly) {
        const auto iy = static_cast<std::size_t>(ly - fit.placed.y);
        const int sy0 = fit.region.y + fit.box_y[iy];
        const int sy1 = fit.region.y + box_end(fit.box_y, ly - fit.placed.y);
        uint16_t *cell = frame + fit.origin + ly * fit.step_y + panel.x * fit.step_x;
        for (int lx = panel.x; lx < panel.x + panel.w; ++lx, cell += fit.step_x) {
            const auto ix = static_cast<std::size_t>(lx - fit.placed.x);
            const int sx0 = fit.region.x + fit.box_x[ix];
            const int sx1 = fit.region.x + box_end(fit.box_x, lx - fit.placed.x);
            unsigned r = 0, g = 0, b = 0;
            for (int sy = sy0; sy < sy1; ++sy) {
                const uint8_t *p = view.pixels + static_cast<std::size_t>(sy) * view.stride +
                                   static_cast<std::size_t>(sx0) * kBytes;
                for (int sx = sx0; sx < sx1; ++sx, p += kBytes) {
                    const Rgb8 c = rgb_at<F>(p);
                    r += c.r, g += c.g, b += c.b;
                }
            }
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
            // box_end keeps n at 1 or more.
            const auto n = static_cast<unsigned>((sx1 - sx0) * (sy1 - sy0));
            const uint16_t value = paint_cells::cell_of(paint_cells::rgb565(
                static_cast<uint8_t>((r + n / 2) / n), static_cast<uint8_t>((g + n / 2) / n),
                static_cast<uint8_t>((b + n / 2) / n)));
            changed += *cell != value;
            *cell = value;
        }
    }
    return changed;
}

// The boxes [first, last) that a source span [from, to) touches.
std::pair<int, int> boxes_over(const std::vector<int> &starts, int from, int to)
{
    // Ends and starts both rise with the index, so two binary searches are enough. With starts 0,
    // 2, 5, 7, 10 the span [4, 6) gives the boxes [1, 3).
    const int count = static_cast<int>(starts.size()) - 1;
    // The first index in [0, count) where pred turns true (it stays true).
    auto first_where = [count](auto pred) {
        int lo = 0, hi = count;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (pred(mid))
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    // box_end rather than the next start: in an upscale two starts can be equal, and the first
    // copy of a changed pixel would be missed.
    const int first = first_where([&](int i) { return box_end(starts, i) > from; });
    const int last = first_where([&](int i) { return starts[static_cast<std::size_t>(i)] >= to; });
    return {first, std::max(first, last)};
}

}  // namespace

std::optional<Fit> make_fit(int output_width, int output_height, std::optional<Rect> region,
                            int rotation, uint32_t background_rgb, std::string *error)
{
    const Rect output{0, 0, output_width, output_height};
    const Rect shown = region.value_or(output);
    // A region lies inside the output exactly when cutting it to the output leaves it as it was.
    // The message goes to error unchecked, so error must not be null.
    if (shown.empty() || intersect(shown, output) != shown) {
        *error = "region " + std::to_string(shown.w) + "x" + std::to_string(shown.h) + "+" +
                 std::to_string(shown.x) + "+" + std::to_string(shown.y) +
                 " does not lie inside the output's " + std::to_string(output_width) + " x " +
                 std::to_string(output_height);
        return std::nullopt;
    }
    Fit fit;
    fit.region = shown;
    fit.axes = panel_axes(rotation);
    const int lw = fit.axes.Width, lh = fit.axes.Height;
    // Aspect kept: the side that fills the panel first sets the scale.
    int dw = lw, dh = lh;
    // Compares the aspects by cross-multiplying, without fractions. For 1920 x 1080 on 320 x 480,
    // 921600 > 345600, so the width fills the panel and the height becomes 180, placed at y 150.
    // The minimum of 1 keeps a very thin region visible and boxes() from dividing by zero.
    if (int64_t{shown.w} * lh > int64_t{shown.h} * lw)
        dh = std::max(1, static_cast<int>((int64_t{shown.h} * lw + shown.w / 2) / shown.w));
    else
        dw = std::max(1, static_cast<int>((int64_t{shown.w} * lh + shown.h / 2) / shown.h));
    fit.placed = {(lw - dw) / 2, (lh - dh) / 2, dw, dh};
    fit.box_x = boxes(shown.w, dw);
    fit.box_y = boxes(shown.h, dh);

    const std::optional<paint_cells::CellMap> map = paint_cells::cell_map(fit.axes);
    // Kept as an offset, not a pointer, so that it applies to whichever frame buffer the caller
    // passes in.
    fit.origin = map->origin - fit.axes.Image;
    fit.step_x = map->step_x;
    fit.step_y = map->step_y;
    // The colour is 0xRRGGBB; the casts cut out one byte each.
    fit.background_cell = paint_cells::cell_of(paint_cells::rgb565(
        static_cast<uint8_t>(background_rgb >> 16), static_cast<uint8_t>(background_rgb >> 8),
        static_cast<uint8_t>(background_rgb)));
    return fit;
}

void fill_background(const Fit &fit, uint16_t *frame)
{
    // Covers the picture's area too, so the whole region has to be converted again afterwards.
    std::fill_n(frame, std::size_t{ST7796_WIDTH} * ST7796_HEIGHT, fit.background_cell);
}

uint32_t fit_damage(const Fit &fit, const FrameView &view, const std::vector<Rect> &damage,
                    uint16_t *frame)
{
    uint32_t changed = 0;
    for (const Rect &rect : damage) {
        // From here the rectangle goes from output to region coordinates, then to box indexes,
        // then to panel axes. Where damage rectangles overlap, a cell is converted again but
        // counted once, as the second pass finds it already equal.
        const Rect inside = intersect(rect, fit.region);
        if (inside.empty())
            continue;
        const auto [x0, x1] =
            boxes_over(fit.box_x, inside.x - fit.region.x, inside.x + inside.w - fit.region.x);
        const auto [y0, y1] =
            boxes_over(fit.box_y, inside.y - fit.region.y, inside.y + inside.h - fit.region.y);
        const Rect panel{fit.placed.x + x0, fit.placed.y + y0, x1 - x0, y1 - y0};
        if (panel.empty())
            continue;
        switch (view.format) {
        // Both 32-bit formats share one conversion, as alpha plays no part.
        case PixelFormat::xrgb8888:
        case PixelFormat::argb8888:
            changed += fit_rect<PixelFormat::xrgb8888>(fit, view, panel, frame);
            break;
        case PixelFormat::rgb565:
            changed += fit_rect<PixelFormat::rgb565>(fit, view, panel, frame);
            break;
        }
    }
    return changed;
}

std::optional<Point> panel_to_output(const Fit &fit, uint16_t panel_x, uint16_t panel_y)
{
    uint16_t lx, ly;
    if (!touch_to_image(&fit.axes, panel_x, panel_y, &lx, &ly))
        return std::nullopt;
    // Negative or too large offsets are the borders, which show no output pixel.
    const int ix = lx - fit.placed.x, iy = ly - fit.placed.y;
    if (ix < 0 || iy < 0 || ix >= fit.placed.w || iy >= fit.placed.h)
        return std::nullopt;
    const auto centre = [](const std::vector<int> &starts, int i) {
        // The end is exclusive, hence the - 1: a box over pixels 5 and 6 gives (5 + 7 - 1) / 2 =
        // 5, and a box of one pixel gives that pixel.
        return (starts[static_cast<std::size_t>(i)] + box_end(starts, i) - 1) / 2;
    };
    return Point{fit.region.x + centre(fit.box_x, ix), fit.region.y + centre(fit.box_y, iy)};
}

}  // namespace mirror
