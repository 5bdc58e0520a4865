#include "st7796_plan.h"

#include <algorithm>
#include <optional>

#include "DEV_Config.h"
#include "pi_bus.h"
#include "st7796.h"

namespace st7796_plan {

BusCosts pi_bus_costs()
{
    namespace pi = lcdkit::pi_bus;
    constexpr pi::SpiTiming kTiming = pi::spi_timing(pi::Board::pi3, DEV_SPI_CLOCK_HZ, true);
    constexpr pi::CallCosts kCalls;
    constexpr uint64_t kIoctlNs = (kCalls.spi_call_us + kCalls.spi_transfer_us) * uint64_t{1000};
    // CASET, RASET and RAMWR with their 4-byte ranges: 5 transfers, each an
    // ioctl of its own between the 6 D/C changes (before each and before
    // the data), and one more ioctl for the data.
    constexpr uint64_t kWindowNs = 6 * kIoctlNs + 3 * pi::spi_wire_ns(kTiming, 1) +
                                   2 * pi::spi_wire_ns(kTiming, 4) +
                                   6 * uint64_t{kCalls.gpio_call_us} * 1000;
    return {kWindowNs, pi::spi_wire_ns(kTiming, pi::kPolledBelowBytes) / pi::kPolledBelowBytes * 2,
            pi::spi_wire_ns(kTiming, 1) * 2};
}

uint64_t cost_ns(const Area &area, const BusCosts &costs)
{
    const uint64_t n = pixels(area);
    const bool polled = 2 * n < lcdkit::pi_bus::kPolledBelowBytes;
    return costs.window_ns + n * (polled ? costs.polled_pixel_ns : costs.pixel_ns);
}

uint64_t cost_ns(const AreaList &areas, const BusCosts &costs)
{
    uint64_t ns = 0;
    for (const Area &a : areas)
        ns += cost_ns(a, costs);
    return ns;
}

namespace {

constexpr int kWidth = ST7796_WIDTH;
constexpr int kHeight = ST7796_HEIGHT;
constexpr Area kWholeFrame{0, 0, kWidth - 1, kHeight - 1};

// Runs of a row closer than this make one span at once: joining costs the
// gap in every row of the area, cheap for areas up to about 38 rows tall.
// Wider gaps are joined only once the areas on both sides are known.
constexpr int kRowGapPixels = 8;

Area joined(const Area &a, const Area &b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool overlap(const Area &a, const Area &b)
{
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// An area being built, with the changed pixels it was built from.
struct Part {
    Area area;
    uint32_t changed;
    bool open;  // spans of the rows below may still join it
};

// Builds the areas of one rule row by row. Parts never overlap: a join
// takes in every part its rectangle meets. A part that can grow no more
// is joined with a finished one, the one whose rectangle saves the most bus
// time first, while a join saves any.
class Builder {
public:
    Builder(Rule rule, const BusCosts &costs)
        : rule_(rule), costs_(costs),
          window_pixels_(static_cast<int64_t>(costs.window_ns / costs.pixel_ns))
    {
    }

    bool overflowed() const { return overflowed_; }

    // Finishes the parts that no span from row on can join.
    void close_before(int row)
    {
        for (std::size_t i = 0; i < count_; ++i) {
            const Part &p = parts_[i];
            if (p.open &&
                int64_t{row - 1 - p.area.y1} * (p.area.x1 - p.area.x0 + 1) > window_pixels_)
                close(i);
        }
    }

    void add(uint16_t x0, uint16_t x1, uint16_t row)
    {
        const Part span{{x0, row, x1, row}, x1 - x0 + 1u, true};
        // A span inside or across a part grown this row goes into it.
        for (std::size_t i = 0; i < count_; ++i) {
            if (overlap(parts_[i].area, span.area)) {
                apply(merge(span, i));
                return;
            }
        }
        // The part the join wastes least in by its rectangle alone, unless
        // the parts that rectangle meets make it waste too much.
        std::size_t n = 0;
        for (std::size_t i = 0; i < count_; ++i) {
            // Spans of one row join across wider gaps only once the areas
            // on both sides are known.
            const Part &p = parts_[i];
            if (!p.open || p.area.y1 == row)
                continue;
            const int64_t w = waste(p, span, joined(p.area, span.area), p.area);
            if (w <= window_pixels_)
                candidates_[n++] = {w, i};
        }
        std::sort(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(n));
        for (std::size_t c = 0; c < n; ++c) {
            const std::size_t i = candidates_[c].index;
            const Merge m = merge(span, i);
            if (waste(parts_[i], span, m.part.area, m.parts_area) <= window_pixels_) {
                apply(m);
                return;
            }
        }
        if (count_ == parts_.size())
            overflowed_ = true;
        else
            parts_[count_++] = span;
    }

    AreaList finish()
    {
        // A close may move the parts about: look again from the start.
        for (std::size_t i = 0; i < count_;) {
            if (parts_[i].open) {
                close(i);
                i = 0;
            } else {
                ++i;
            }
        }
        AreaList areas;
        for (std::size_t i = 0; i < count_; ++i)
            areas.push(parts_[i].area);
        return areas;
    }

private:
    // A part joined with others, and every further part its rectangle meets.
    struct Merge {
        Part part{};
        Area parts_area{};  // the joined parts' rectangle, before the closure
        uint64_t cost = 0;  // of the parts' windows
        std::array<bool, kMaxAreas> taken{};
        bool taken_any = false;
    };

    // The unchanged pixels a rule weighs when span joins part p, the result
    // covering area, the parts it takes in covering parts_area: the area's
    // for grow, what the join adds for capped.
    int64_t waste(const Part &p, const Part &span, const Area &area, const Area &parts_area) const
    {
        if (rule_ == Rule::grow)
            return int64_t{pixels(area)} - p.changed - span.changed;
        return int64_t{pixels(area)} - pixels(parts_area) - span.changed;
    }

    // part (a span or a copy of a part) joined with part i, closed over the
    // parts it meets.
    Merge merge(const Part &part, std::size_t i) const
    {
        Merge m;
        m.part = part;
        m.parts_area = parts_[i].area;
        take(m, i);
        for (bool again = true; again;) {
            again = false;
            for (std::size_t k = 0; k < count_; ++k) {
                if (!m.taken[k] && overlap(m.part.area, parts_[k].area)) {
                    take(m, k);
                    again = true;
                }
            }
        }
        return m;
    }

    void take(Merge &m, std::size_t k) const
    {
        const Part &p = parts_[k];
        m.taken[k] = m.taken_any = true;
        m.part.area = joined(m.part.area, p.area);
        m.part.changed += p.changed;
        m.part.open = m.part.open || p.open;
        m.parts_area = joined(m.parts_area, p.area);
        m.cost += cost_ns(p.area, costs_);
    }

    // Replaces the merged parts with their join; returns its index.
    std::size_t apply(const Merge &m)
    {
        std::size_t kept = 0;
        for (std::size_t k = 0; k < count_; ++k) {
            if (!m.taken[k])
                parts_[kept++] = parts_[k];
        }
        parts_[kept] = m.part;
        count_ = kept + 1;
        return kept;
    }

    // Part i is finished: join it with the finished part that saves the
    // most bus time, and the result again, while a join saves any.
    void close(std::size_t i)
    {
        parts_[i].open = false;
        for (;;) {
            // In order of what the rectangle alone saves; the parts it
            // meets may change that.
            std::size_t n = 0;
            const uint64_t own = cost_ns(parts_[i].area, costs_);
            for (std::size_t k = 0; k < count_; ++k) {
                if (k == i || parts_[k].open)
                    continue;
                // Without the parts it may take in, a join that adds more
                // unchanged pixels than a window costs saves nothing.
                const Area join = joined(parts_[i].area, parts_[k].area);
                if (int64_t{pixels(join)} - pixels(parts_[i].area) - pixels(parts_[k].area) >
                    window_pixels_)
                    continue;
                const int64_t saving = static_cast<int64_t>(own + cost_ns(parts_[k].area, costs_)) -
                                       static_cast<int64_t>(cost_ns(join, costs_));
                candidates_[n++] = {-saving, k};
            }
            std::sort(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(n));
            bool joined_any = false;
            for (std::size_t c = 0; c < n && !joined_any; ++c) {
                Merge m = merge(parts_[i], candidates_[c].index);
                if (static_cast<int64_t>(m.cost + own) -
                        static_cast<int64_t>(cost_ns(m.part.area, costs_)) <=
                    0)
                    continue;
                m.taken[i] = true;
                i = apply(m);
                joined_any = true;
            }
            if (!joined_any || parts_[i].open)
                return;  // nothing saves, or it took in a part still growing
        }
    }

    Rule rule_;
    BusCosts costs_;
    int64_t window_pixels_;
    std::array<Part, kMaxAreas> parts_{};
    std::size_t count_ = 0;
    struct Candidate {
        int64_t score;  // the lower, the sooner tried
        std::size_t index;
        bool operator<(const Candidate &other) const { return score < other.score; }
    };
    std::array<Candidate, kMaxAreas> candidates_{};
    bool overflowed_ = false;
};

// Calls span(x0, x1, row) for each changed span of each row that differs,
// after row_start(row): runs of changed pixels, joined across gaps of up
// to kRowGapPixels.
template <typename RowStart, typename Span>
void each_changed_span(const uint16_t *frame, const uint16_t *shown, RowStart &&row_start,
                       Span &&span)
{
    for (int row = 0; row < kHeight; ++row) {
        const std::size_t offset = std::size_t{static_cast<unsigned>(row)} * kWidth;
        const uint16_t *f = frame + offset;
        const uint16_t *s = shown + offset;
        if (std::equal(f, f + kWidth, s))
            continue;
        row_start(row);
        int x = 0;
        while (x < kWidth && f[x] == s[x])
            ++x;
        while (x < kWidth) {
            const int start = x;
            int end = x;  // last changed pixel of the span so far
            for (++x; x < kWidth; ++x) {
                if (f[x] == s[x])
                    continue;
                if (x - end - 1 > kRowGapPixels)
                    break;
                end = x;
            }
            span(static_cast<uint16_t>(start), static_cast<uint16_t>(end),
                 static_cast<uint16_t>(row));
        }
    }
}

AreaList one(const Area &area)
{
    AreaList areas;
    areas.push(area);
    return areas;
}

// Every rule's plan, from one pass over the frame.
struct Plans {
    AreaList grow, capped, bounding_box, full;
};

void plan_all(const uint16_t *frame, const uint16_t *shown, const BusCosts &costs, Plans *plans)
{
    Builder grow(Rule::grow, costs), capped(Rule::capped, costs);
    std::optional<Area> box;
    each_changed_span(
        frame, shown,
        [&](int row) {
            grow.close_before(row);
            capped.close_before(row);
        },
        [&](uint16_t x0, uint16_t x1, uint16_t row) {
            const Area span{x0, row, x1, row};
            grow.add(x0, x1, row);
            capped.add(x0, x1, row);
            box = box ? joined(*box, span) : span;
        });
    if (!box)
        return;
    plans->grow = grow.overflowed() ? one(kWholeFrame) : grow.finish();
    plans->capped = capped.overflowed() ? one(kWholeFrame) : capped.finish();
    plans->bounding_box = one(*box);
    plans->full = one(kWholeFrame);
}

}  // namespace

AreaList plan_by(Rule rule, const uint16_t *frame, const uint16_t *shown, const BusCosts &costs)
{
    Plans plans;
    plan_all(frame, shown, costs, &plans);
    switch (rule) {
    case Rule::grow:
        return plans.grow;
    case Rule::capped:
        return plans.capped;
    case Rule::bounding_box:
        return plans.bounding_box;
    case Rule::full:
        break;
    }
    return plans.full;
}

AreaList plan_update(const uint16_t *frame, const uint16_t *shown, const BusCosts &costs)
{
    Plans plans;
    plan_all(frame, shown, costs, &plans);
    // The whole frame last: a tie keeps the smaller plan.
    const AreaList *best = &plans.grow;
    for (const AreaList *plan : {&plans.capped, &plans.bounding_box, &plans.full}) {
        if (cost_ns(*plan, costs) < cost_ns(*best, costs))
            best = plan;
    }
    return *best;
}

}  // namespace st7796_plan
