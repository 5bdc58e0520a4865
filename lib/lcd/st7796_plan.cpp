#include "st7796_plan.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    constexpr std::size_t kGapped = pi::spi_gapped_below_bytes(kTiming);
    return {kWindowNs, pi::spi_wire_ns(kTiming, kGapped) / kGapped * 2,
            pi::spi_wire_ns(kTiming, 1) * 2, kGapped};
}

uint64_t cost_ns(const Area &area, const BusCosts &costs)
{
    const uint64_t n = pixels(area);
    const bool polled = 2 * n < costs.gapped_below_bytes;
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

AreaList one(const Area &area)
{
    AreaList areas;
    areas.push(area);
    return areas;
}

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

// The bits lo..hi of a 64-bit word, each clamped to it.
uint64_t word_mask(int lo, int hi)
{
    lo = std::max(lo, 0);
    hi = std::min(hi, 63);
    return (hi == 63 ? ~uint64_t{0} : (uint64_t{1} << (hi + 1)) - 1) & ~((uint64_t{1} << lo) - 1);
}

// A row of cells, a bit each: cell x is bit x % 64 of word x / 64.
constexpr int kRowWords = (kWidth + 63) / 64;
using RowBits = std::array<uint64_t, kRowWords>;

// The first cell whose bit is set; some is.
int first_bit(const RowBits &bits)
{
    std::size_t w = 0;
    while (bits[w] == 0)
        ++w;
    return static_cast<int>(w * 64) + std::countr_zero(bits[w]);
}

// The last cell whose bit is set; some is.
int last_bit(const RowBits &bits)
{
    std::size_t w = bits.size() - 1;
    while (bits[w] == 0)
        --w;
    return static_cast<int>(w * 64) + 63 - std::countl_zero(bits[w]);
}

// Sets the bits of cells x0..x1.
void set_bits(RowBits &bits, int x0, int x1)
{
    for (int w = x0 / 64; w <= x1 / 64; ++w)
        bits[static_cast<std::size_t>(w)] |= word_mask(x0 - w * 64, x1 - w * 64);
}

// Cell p of the result is cell p + Shift of bits (p - Shift for a
// negative Shift, up to 63 either way); cells beyond the row are clear.
template <int Shift>
RowBits shifted(const RowBits &bits)
{
    constexpr unsigned k = Shift < 0 ? -Shift : Shift;
    RowBits out{};
    for (std::size_t w = 0; w < bits.size(); ++w) {
        if constexpr (Shift > 0)
            out[w] = bits[w] >> k | (w + 1 < bits.size() ? bits[w + 1] << (64 - k) : 0);
        else
            out[w] = bits[w] << k | (w > 0 ? bits[w - 1] >> (64 - k) : 0);
    }
    return out;
}

// The first cells of the row's spans.
RowBits span_starts(const RowBits &spans)
{
    const RowBits left = shifted<-1>(spans);
    RowBits starts = spans;
    for (std::size_t w = 0; w < spans.size(); ++w)
        starts[w] &= ~left[w];
    return starts;
}

std::size_t count(const RowBits &bits)
{
    std::size_t n = 0;
    for (const uint64_t word : bits)
        n += static_cast<std::size_t>(std::popcount(word));
    return n;
}

// Calls span(x0, x1) for each span of the row, from its spans' cells and
// their starts: each start with the next end, lowest first.
template <typename Span>
void each_span(const RowBits &spans, const RowBits &starts, Span &&span)
{
    const RowBits right = shifted<1>(spans);
    RowBits ends = spans;
    for (std::size_t w = 0; w < spans.size(); ++w)
        ends[w] &= ~right[w];
    std::size_t end_word = 0;
    for (std::size_t w = 0; w < starts.size(); ++w) {
        for (uint64_t first = starts[w]; first != 0; first &= first - 1) {
            while (ends[end_word] == 0)
                ++end_word;
            span(static_cast<int>(w * 64) + std::countr_zero(first),
                 static_cast<int>(end_word * 64) + std::countr_zero(ends[end_word]));
            ends[end_word] &= ends[end_word] - 1;
        }
    }
}

// The cells that lie in some part. A part only ever gives way to a
// rectangle that holds it, so a cell once set stays in one: the set is the
// parts' union, and a join meets another part exactly where it holds a set
// cell outside the parts it is known to take.
class Coverage {
public:
    // Whether a holds a set cell outside the rectangles of known; adds the
    // rows looked at to *rows.
    bool any(const Area &a, const Area *known, std::size_t known_count, uint64_t *rows) const
    {
        bool found = false;
        each_word(a, known, known_count, rows, [&](std::size_t word, uint64_t mask) {
            found = (bits_[word] & mask) != 0;
            return found;
        });
        return found;
    }

    // Sets every cell of a outside known (whose cells are set already).
    void set(const Area &a, const Area *known, std::size_t known_count, uint64_t *rows)
    {
        each_word(a, known, known_count, rows, [&](std::size_t word, uint64_t mask) {
            bits_[word] |= mask;
            return false;
        });
    }

private:
    static constexpr int kWords = (kWidth + 63) / 64;

    // visit(word, mask) for the cells of a outside known, row by row, until
    // it returns true; a known rectangle as wide as a skips its rows at once.
    template <typename Visit>
    static void each_word(const Area &a, const Area *known, std::size_t known_count, uint64_t *rows,
                          Visit &&visit)
    {
        for (int y = a.y0; y <= a.y1; ++y) {
            // Up to three intervals of the row survive two known rectangles.
            int from[3] = {a.x0}, to[3] = {a.x1};
            std::size_t n = 1;
            int skip_to = -1;
            for (std::size_t k = 0; k < known_count && n > 0; ++k) {
                const Area &e = known[k];
                if (y < e.y0 || y > e.y1)
                    continue;
                if (e.x0 <= a.x0 && e.x1 >= a.x1)
                    skip_to = std::max(skip_to, int{e.y1});
                std::size_t kept = 0;
                int kept_from[3], kept_to[3];
                for (std::size_t i = 0; i < n; ++i) {
                    if (from[i] < e.x0 && kept < 3) {
                        kept_from[kept] = from[i];
                        kept_to[kept++] = std::min(to[i], e.x0 - 1);
                    }
                    if (to[i] > e.x1 && kept < 3) {
                        kept_from[kept] = std::max(from[i], e.x1 + 1);
                        kept_to[kept++] = to[i];
                    }
                }
                std::copy_n(kept_from, kept, from);
                std::copy_n(kept_to, kept, to);
                n = kept;
            }
            ++*rows;
            if (n == 0 && skip_to > y) {
                y = skip_to;
                continue;
            }
            const std::size_t row = std::size_t{static_cast<unsigned>(y)} * kWords;
            for (std::size_t i = 0; i < n; ++i) {
                for (int w = from[i] / 64; w <= to[i] / 64; ++w) {
                    if (visit(row + static_cast<std::size_t>(w),
                              word_mask(from[i] - w * 64, to[i] - w * 64)))
                        return;
                }
            }
        }
    }

    std::array<uint64_t, std::size_t{kHeight} * kWords> bits_{};
};

// An area being built, with the changed pixels it was built from.
struct Part {
    Area area;
    uint32_t changed;
    bool open;     // spans of the rows below may still join it
    uint32_t age;  // when it was made: the older of two equal choices wins
};

using PartId = uint16_t;

// Parts by id, in no order, each knowing its place.
class PartIds {
public:
    std::size_t size() const { return count_; }
    const PartId *begin() const { return ids_.data(); }
    const PartId *end() const { return ids_.data() + count_; }
    void push(PartId id, std::array<uint16_t, kMaxAreas> &place)
    {
        place[id] = static_cast<uint16_t>(count_);
        ids_[count_++] = id;
    }
    void erase(PartId id, std::array<uint16_t, kMaxAreas> &place)
    {
        const PartId last = ids_[--count_];
        ids_[place[id]] = last;
        place[last] = place[id];
    }

private:
    std::array<PartId, kMaxAreas> ids_{};
    std::size_t count_ = 0;
};

// Builds the areas of one rule row by row. Parts never overlap: a join
// takes in every part its rectangle meets. A part that can grow no more
// is joined with a finished one, the one whose rectangle saves the most bus
// time first, while a join saves any. The open parts and the finished ones
// are kept apart, and the coverage of all tells at once whether a join
// meets a part beyond those it takes.
class Builder {
public:
    Builder(Rule rule, const BusCosts &costs)
        : rule_(rule), costs_(costs),
          window_pixels_(static_cast<int64_t>(costs.window_ns / costs.pixel_ns)),
          whole_frame_ns_(cost_ns(kWholeFrame, costs))
    {
        for (std::size_t i = 0; i < kMaxAreas; ++i)
            free_[i] = static_cast<PartId>(kMaxAreas - 1 - i);
    }

    // The plan would not fit, or costs more than the whole frame already,
    // or took more work than it may.
    bool overflowed() const { return overflowed_; }

    // Finishes the parts that no span from row on can join, in the order
    // they were made. A close that joins parts moves its join last and the
    // parts after those it took ahead: the parts are looked at again in that
    // order from the next place on, and one moved ahead waits for a later
    // row.
    void close_before(int row)
    {
        auto due = [&](PartId id) {
            const Area &a = parts_[id].area;
            return parts_[id].open && int64_t{row - 1 - a.y1} * (a.x1 - a.x0 + 1) > window_pixels_;
        };
        if (!spend(open_.size()) || std::none_of(open_.begin(), open_.end(), due))
            return;
        std::size_t n = by_age();
        for (std::size_t i = 0; i < n && !overflowed_; ++i) {
            if (!due(by_age_[i]))
                continue;
            const uint32_t applied = applied_;
            close(by_age_[i]);
            if (applied_ != applied)
                n = by_age();
        }
    }

    void add(uint16_t x0, uint16_t x1, uint16_t row)
    {
        const Part span{{x0, row, x1, row}, x1 - x0 + 1u, true, 0};
        if (!spend(open_.size()))
            return;
        // A span inside or across a part grown this row goes into it.
        if (!covering_ || coverage_.any(span.area, nullptr, 0, &work_)) {
            for (const PartId id : open_) {
                if (overlap(parts_[id].area, span.area)) {
                    apply(merge(span, id));
                    return;
                }
            }
        }
        // The part the join wastes least in by its rectangle alone, unless
        // the parts that rectangle meets make it waste too much.
        std::size_t n = 0;
        for (const PartId id : open_) {
            // Spans of one row join across wider gaps only once the areas
            // on both sides are known.
            const Part &p = parts_[id];
            if (p.area.y1 == row)
                continue;
            const int64_t w = waste(p, span, joined(p.area, span.area), p.area);
            if (w <= window_pixels_)
                candidates_[n++] = {w, p.age, id};
        }
        std::sort(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(n));
        for (std::size_t c = 0; c < n; ++c) {
            const PartId id = candidates_[c].id;
            const Merge m = merge(span, id);
            if (waste(parts_[id], span, m.part.area, m.parts_area) <= window_pixels_) {
                apply(m);
                return;
            }
        }
        if (free_count_ == 0) {
            overflowed_ = true;
            return;
        }
        make(span);
        if (covering_)
            coverage_.set(span.area, nullptr, 0, &work_);
        add_cost(cost_ns(span.area, costs_));
    }

    AreaList finish()
    {
        while (!overflowed_ && open_.size() > 0) {
            PartId oldest = *open_.begin();
            for (const PartId id : open_)
                oldest = parts_[id].age < parts_[oldest].age ? id : oldest;
            close(oldest);
        }
        AreaList areas;
        if (overflowed_)
            return areas;
        // In the order the parts were made, as a plan reads best.
        std::size_t n = 0;
        for (const PartId id : closed_)
            candidates_[n++] = {0, parts_[id].age, id};
        std::sort(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(n));
        for (std::size_t c = 0; c < n; ++c)
            areas.push(parts_[candidates_[c].id].area);
        return areas;
    }

private:
    // A part joined with others, and every further part its rectangle
    // meets. The parts it takes are those whose taken_ stamp is its stamp:
    // only the latest merge may be applied.
    struct Merge {
        Part part{};
        Area parts_area{};  // the joined parts' rectangle, before the closure
        uint64_t cost = 0;  // of the parts' windows
        uint32_t stamp = 0;
        std::array<Area, 2> known{};  // taken parts, whose cells are covered
        std::size_t known_count = 0;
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

    // part (a span, or part self) joined with part i, closed over the
    // parts it meets.
    Merge merge(const Part &part, PartId i, std::optional<PartId> self = {})
    {
        Merge m;
        m.part = part;
        m.parts_area = parts_[i].area;
        m.stamp = ++stamp_;
        taken_count_ = 0;
        take(m, i);
        if (self)
            take(m, *self);
        // Where the coverage shows no part met, none is; else (or without
        // it) look at every part until the grown rectangle meets no more.
        if (covering_ && !coverage_.any(m.part.area, m.known.data(), m.known_count, &work_))
            return m;
        for (bool again = true; again && spend(open_.size() + closed_.size());) {
            again = false;
            for (const PartIds *ids : {&open_, &closed_}) {
                for (const PartId k : *ids) {
                    if (taken_[k] != m.stamp && overlap(m.part.area, parts_[k].area)) {
                        take(m, k);
                        again = true;
                    }
                }
            }
        }
        return m;
    }

    void take(Merge &m, PartId k)
    {
        const Part &p = parts_[k];
        taken_[k] = m.stamp;
        taken_ids_[taken_count_++] = k;
        if (m.known_count < m.known.size())
            m.known[m.known_count++] = p.area;
        m.part.area = joined(m.part.area, p.area);
        m.part.changed += p.changed;
        m.part.open = m.part.open || p.open;
        m.parts_area = joined(m.parts_area, p.area);
        m.cost += cost_ns(p.area, costs_);
    }

    // Puts the ids of the parts in by_age_, oldest first; returns their count.
    std::size_t by_age()
    {
        std::size_t n = 0;
        for (const PartIds *ids : {&open_, &closed_})
            for (const PartId id : *ids)
                by_age_[n++] = id;
        std::sort(by_age_.begin(), by_age_.begin() + static_cast<std::ptrdiff_t>(n),
                  [&](PartId a, PartId b) { return parts_[a].age < parts_[b].age; });
        spend(n);
        return n;
    }

    PartId make(const Part &part)
    {
        const PartId id = free_[--free_count_];
        parts_[id] = part;
        parts_[id].age = ++age_;
        alive_[id] = true;
        (part.open ? open_ : closed_).push(id, place_);
        if (!covering_ && open_.size() + closed_.size() > kCoveredFrom) {
            covering_ = true;
            for (const PartIds *ids : {&open_, &closed_})
                for (const PartId k : *ids)
                    coverage_.set(parts_[k].area, nullptr, 0, &work_);
        }
        return id;
    }

    void drop(PartId id)
    {
        (parts_[id].open ? open_ : closed_).erase(id, place_);
        alive_[id] = false;
        free_[free_count_++] = id;
    }

    // Replaces the merged parts with their join; returns its id.
    PartId apply(const Merge &m)
    {
        for (std::size_t t = 0; t < taken_count_; ++t)
            drop(taken_ids_[t]);
        ++applied_;
        const PartId id = make(m.part);
        if (covering_)
            coverage_.set(m.part.area, m.known.data(), m.known_count, &work_);
        total_ns_ -= m.cost;
        add_cost(cost_ns(m.part.area, costs_));
        return id;
    }

    // Part c is finished: join it with the finished part that saves the
    // most bus time, and the result again, while a join saves any.
    void close(PartId c)
    {
        open_.erase(c, place_);
        closed_.push(c, place_);
        parts_[c].open = false;
        while (spend(closed_.size())) {
            // In order of what the rectangle alone saves; the parts it
            // meets may change that.
            std::size_t n = 0;
            const uint64_t own = cost_ns(parts_[c].area, costs_);
            for (const PartId k : closed_) {
                if (k == c)
                    continue;
                // Without the parts it may take in, a join that adds more
                // unchanged pixels than a window costs saves nothing.
                const Area join = joined(parts_[c].area, parts_[k].area);
                if (int64_t{pixels(join)} - pixels(parts_[c].area) - pixels(parts_[k].area) >
                    window_pixels_)
                    continue;
                const int64_t saving = static_cast<int64_t>(own + cost_ns(parts_[k].area, costs_)) -
                                       static_cast<int64_t>(cost_ns(join, costs_));
                candidates_[n++] = {-saving, parts_[k].age, k};
            }
            std::sort(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(n));
            bool joined_any = false;
            for (std::size_t i = 0; i < n && !joined_any; ++i) {
                const Merge m = merge(parts_[c], candidates_[i].id, c);
                if (static_cast<int64_t>(m.cost + own) -
                        static_cast<int64_t>(cost_ns(m.part.area, costs_)) <=
                    0)
                    continue;
                c = apply(m);
                joined_any = true;
            }
            if (!joined_any || parts_[c].open)
                return;  // nothing saves, or it took in a part still growing
        }
    }

    // Whether the plan may go on after work parts more looked at.
    bool spend(std::size_t work)
    {
        work_ += work;
        if (work_ > kJoinBudget)
            overflowed_ = true;
        return !overflowed_;
    }

    void add_cost(uint64_t ns)
    {
        total_ns_ += ns;
        if (total_ns_ > whole_frame_ns_)
            overflowed_ = true;
    }

    Rule rule_;
    BusCosts costs_;
    int64_t window_pixels_;
    uint64_t whole_frame_ns_;
    uint64_t total_ns_ = 0;  // of the parts' windows
    uint64_t work_ = 0;      // parts and coverage rows looked at
    std::array<Part, kMaxAreas> parts_{};
    std::array<bool, kMaxAreas> alive_{};
    std::array<PartId, kMaxAreas> free_{};
    std::size_t free_count_ = kMaxAreas;
    std::array<uint16_t, kMaxAreas> place_{};  // in open_ or closed_
    PartIds open_, closed_;
    // Up to this many parts a look at each is cheaper than the coverage.
    static constexpr std::size_t kCoveredFrom = 64;
    bool covering_ = false;
    Coverage coverage_;  // of every part, once covering_
    uint32_t age_ = 0;
    uint32_t applied_ = 0;  // joins made
    std::array<PartId, kMaxAreas> by_age_{};
    std::array<uint32_t, kMaxAreas> taken_{};  // by the merge of this stamp
    std::array<PartId, kMaxAreas> taken_ids_{};
    std::size_t taken_count_ = 0;
    uint32_t stamp_ = 0;
    struct Candidate {
        int64_t score;  // the lower, the sooner tried
        uint32_t age;
        PartId id;
        bool operator<(const Candidate &other) const
        {
            return score != other.score ? score < other.score : age < other.age;
        }
    };
    std::array<Candidate, kMaxAreas> candidates_{};
    bool overflowed_ = false;
};

// Builds the areas of Rule::bands: a band's runs of columns that hold a
// changed span, over the band's changed rows, each continuing the area of
// the same run in the band above. Runs of one band never meet, and an area
// continues only through bands that have its run, so no two areas overlap.
class Bands {
public:
    explicit Bands(const BusCosts &costs)
        : costs_(costs), whole_frame_ns_(cost_ns(kWholeFrame, costs))
    {
    }

    // A changed row and the cells of its spans.
    void add(int row, const RowBits &spans)
    {
        if (row / kBandRows != band_) {
            end_band();
            band_ = row / kBandRows;
            first_row_ = static_cast<uint16_t>(row);
        }
        last_row_ = static_cast<uint16_t>(row);
        for (std::size_t w = 0; w < columns_.size(); ++w)
            columns_[w] |= spans[w];
    }

    AreaList finish()
    {
        end_band();
        end_band();  // and no band below continues its areas
        return overflowed_ ? one(kWholeFrame) : areas_;
    }

private:
    static constexpr std::size_t kMaxRuns = kWidth / 2;
    using Runs = std::array<Area, kMaxRuns>;

    // The runs of the band that ends go on the areas of the band above that
    // have the same columns; the other areas of the band above are done.
    void end_band()
    {
        Runs runs;
        std::size_t count = 0;
        if (band_ >= 0) {
            each_span(columns_, span_starts(columns_), [&](int x0, int x1) {
                runs[count++] = {static_cast<uint16_t>(x0), first_row_, static_cast<uint16_t>(x1),
                                 last_row_};
            });
            columns_.fill(0);
        }
        const bool below = band_ == above_band_ + 1;
        std::size_t a = 0;
        for (std::size_t r = 0; r < count; ++r) {
            while (a < open_count_ && open_[a].x0 < runs[r].x0)
                done(open_[a++]);
            if (below && a < open_count_ && open_[a].x0 == runs[r].x0 && open_[a].x1 == runs[r].x1)
                runs[r].y0 = open_[a++].y0;
        }
        while (a < open_count_)
            done(open_[a++]);
        std::copy_n(runs.begin(), count, open_.begin());
        open_count_ = count;
        above_band_ = band_;
        band_ = -1;
    }

    void done(const Area &area)
    {
        total_ns_ += cost_ns(area, costs_);
        if (areas_.full() || total_ns_ > whole_frame_ns_)
            overflowed_ = true;
        else
            areas_.push(area);
    }

    BusCosts costs_;
    uint64_t whole_frame_ns_;
    uint64_t total_ns_ = 0;
    RowBits columns_{};    // of the band, holding a span
    int band_ = -1;        // the band being read, or none
    int above_band_ = -2;  // the band open_ came from
    uint16_t first_row_ = 0, last_row_ = 0;
    Runs open_{};
    std::size_t open_count_ = 0;
    AreaList areas_;
    bool overflowed_ = false;
};

// The row's changed cells, a bit each: sixteen compared at a time with
// SSE2, four on other machines.
RowBits changed_cells(const uint16_t *f, const uint16_t *s)
{
    RowBits bits{};
#if defined(__SSE2__)
    for (int x = 0; x < kWidth; x += 16) {
        const auto load = [](const uint16_t *p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        };
        const __m128i low = _mm_cmpeq_epi16(load(f + x), load(s + x));
        const __m128i high = _mm_cmpeq_epi16(load(f + x + 8), load(s + x + 8));
        const auto same = static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        bits[static_cast<std::size_t>(x / 64)] |= (~same & 0xFFFF) << (x % 64);
    }
#else
    for (int x = 0; x < kWidth; x += 4) {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, f + x, sizeof a);
        std::memcpy(&b, s + x, sizeof b);
        uint64_t d = a ^ b;
        // Each cell's bits gathered into its lowest, the four of them into
        // bits 48 to 51 by one multiply (no two products meet).
        d |= d >> 8;
        d |= d >> 4;
        d |= d >> 2;
        d |= d >> 1;
        d &= 0x0001000100010001u;
        uint64_t nibble = (d * 0x0001000200040008u) >> 48 & 0xF;
        if constexpr (std::endian::native == std::endian::big)
            nibble = (nibble & 1) << 3 | (nibble & 2) << 1 | (nibble & 4) >> 1 | nibble >> 3;
        bits[static_cast<std::size_t>(x / 64)] |= nibble << (x % 64);
    }
#endif
    return bits;
}

RowBits operator&(RowBits a, const RowBits &b)
{
    for (std::size_t w = 0; w < a.size(); ++w)
        a[w] &= b[w];
    return a;
}

RowBits operator|(RowBits a, const RowBits &b)
{
    for (std::size_t w = 0; w < a.size(); ++w)
        a[w] |= b[w];
    return a;
}

// The cells of the row's spans: its changed cells and the gaps between
// them of up to kRowGapPixels, as the cells of no longer gap (each found as
// kRowGapPixels + 1 clear cells in a row, then grown over them).
RowBits span_cells(const RowBits &changed)
{
    static_assert(kRowGapPixels == 8, "the doubling steps below make gaps of 9");
    RowBits clear{};
    for (std::size_t w = 0; w < clear.size(); ++w)
        clear[w] = ~changed[w];
    const RowBits two = clear & shifted<1>(clear);
    const RowBits four = two & shifted<2>(two);
    const RowBits nine = four & shifted<4>(four) & shifted<8>(clear);  // starts of 9 clear
    const RowBits grown2 = nine | shifted<-1>(nine);
    const RowBits grown4 = grown2 | shifted<-2>(grown2);
    const RowBits gaps = grown4 | shifted<-4>(grown4) | shifted<-8>(nine);
    // Only between the first and the last changed cell.
    const int first = first_bit(changed);
    RowBits spans{};
    set_bits(spans, first, last_bit(changed));
    for (std::size_t w = 0; w < spans.size(); ++w)
        spans[w] &= ~gaps[w];
    return spans;
}

// Calls row_done(row, cells of its spans) for each row that differs.
template <typename RowDone>
void each_changed_row(const uint16_t *frame, const uint16_t *shown, RowDone &&row_done)
{
    for (int row = 0; row < kHeight; ++row) {
        const std::size_t offset = std::size_t{static_cast<unsigned>(row)} * kWidth;
        const uint16_t *f = frame + offset;
        const uint16_t *s = shown + offset;
        if (!std::equal(f, f + kWidth, s))
            row_done(row, span_cells(changed_cells(f, s)));
    }
}

// Every rule's plan, from one pass over the frame.
struct Plans {
    AreaList grow, capped, bands, bounding_box, full;
};

AreaList finished(Builder &builder)
{
    AreaList areas = builder.overflowed() ? AreaList{} : builder.finish();
    return builder.overflowed() ? one(kWholeFrame) : areas;
}

void plan_all(const uint16_t *frame, const uint16_t *shown, const BusCosts &costs, Plans *plans)
{
    Bands bands(costs);
    std::optional<Area> box;
    // Grow and capped read the spans after the scan, and only if there are
    // few enough of them: bands and the bounding box need one look each.
    std::array<Area, kMaxJoinedSpans> spans;
    std::size_t span_count = 0;
    bool too_many = false;
    each_changed_row(frame, shown, [&](int row, const RowBits &cells) {
        bands.add(row, cells);
        const auto y = static_cast<uint16_t>(row);
        const auto x0 = static_cast<uint16_t>(first_bit(cells));
        const auto x1 = static_cast<uint16_t>(last_bit(cells));
        if (!box)
            box = Area{x0, y, x1, y};
        box->x0 = std::min(box->x0, x0);
        box->x1 = std::max(box->x1, x1);
        box->y1 = y;
        if (too_many)
            return;
        const RowBits starts = span_starts(cells);
        too_many = span_count + count(starts) > spans.size();
        if (!too_many) {
            each_span(cells, starts, [&](int a, int b) {
                spans[span_count++] = {static_cast<uint16_t>(a), y, static_cast<uint16_t>(b), y};
            });
        }
    });
    if (!box)
        return;
    if (too_many) {
        plans->grow = plans->capped = one(kWholeFrame);
    } else {
        Builder grow(Rule::grow, costs), capped(Rule::capped, costs);
        for (std::size_t i = 0; i < span_count; ++i) {
            const Area &span = spans[i];
            // The parts no span from this row on joins are done first.
            if (i == 0 || spans[i - 1].y0 != span.y0) {
                grow.close_before(span.y0);
                capped.close_before(span.y0);
            }
            grow.add(span.x0, span.x1, span.y0);
            capped.add(span.x0, span.x1, span.y0);
        }
        plans->grow = finished(grow);
        plans->capped = finished(capped);
    }
    plans->bands = bands.finish();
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
    case Rule::bands:
        return plans.bands;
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
    for (const AreaList *plan : {&plans.capped, &plans.bands, &plans.bounding_box, &plans.full}) {
        if (cost_ns(*plan, costs) < cost_ns(*best, costs))
            best = plan;
    }
    return *best;
}

}  // namespace st7796_plan
