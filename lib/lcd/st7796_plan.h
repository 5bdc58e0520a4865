/*
 * The update planner: which areas of the panel st7796_update sends, from
 * the frame, what the panel shows and what the bus charges. A pure
 * function; the driver sends the areas. C++ only; not installed.
 */
#ifndef LCDKIT_ST7796_PLAN_H
#define LCDKIT_ST7796_PLAN_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace st7796_plan {

// An inclusive rectangle of the panel.
struct Area {
    uint16_t x0, y0, x1, y1;
    friend bool operator==(const Area &, const Area &) = default;
};

constexpr uint32_t pixels(const Area &a) { return uint32_t{a.x1 - a.x0 + 1u} * (a.y1 - a.y0 + 1u); }

// What the plan weighs, in nanoseconds of bus time: a window beyond its
// pixels (its commands and their calls), and a pixel in a transfer of at
// least gapped_below_bytes (sent by DMA) and in a shorter one.
struct BusCosts {
    uint64_t window_ns;
    uint64_t pixel_ns;
    uint64_t polled_pixel_ns;
    std::size_t gapped_below_bytes = 0;
};

// A Pi 3 at its full core clock through our Linux backend, at the driver's
// 40 MHz. On a slower wire a window is worth fewer pixels (about 270 on a
// Pi 4); update_bench measures the chosen plans on every board.
BusCosts pi_bus_costs();

// The bus time of one window over the area.
uint64_t cost_ns(const Area &area, const BusCosts &costs);

// More windows than this cost more than the whole frame in one at any costs
// where a window is worth 300 pixels or more (the Pi's are 306): a plan
// that needs more sends the whole frame.
constexpr std::size_t kMaxAreas = 512;

// What grow and capped may spend, in parts and coverage rows looked at:
// enough for a list scrolled by 1 to 40 pixels, the clock's ticks and
// thousands of random rectangles to get the plans they always had (grow
// ran out on two of them, where capped's plan was as cheap). Past it the
// rule sends the whole frame, and bands, which costs little on any frame,
// remains.
constexpr uint64_t kJoinBudget = uint64_t{1} << 18;

// A frame of more changed spans than this sends the whole frame by grow
// and capped without their weighing a join: as separate windows the spans
// would cost four whole frames, and the changes that make them (dots and
// specks over the whole panel) leave no plan much cheaper than bands'.
// Text, lists, clocks and drawings make far fewer.
constexpr std::size_t kMaxJoinedSpans = 4 * kMaxAreas;

class AreaList {
public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Area *begin() const { return items_.data(); }
    const Area *end() const { return items_.data() + count_; }
    const Area &operator[](std::size_t i) const { return items_[i]; }
    void push(const Area &a) { items_[count_++] = a; }
    bool full() const { return count_ == kMaxAreas; }
    void clear() { count_ = 0; }

private:
    std::array<Area, kMaxAreas> items_{};
    std::size_t count_ = 0;
};

uint64_t cost_ns(const AreaList &areas, const BusCosts &costs);

// Ways to cover the changed pixels, which update_bench also compares.
enum class Rule {
    // A changed span joins the area above while the area holds at most one
    // window's cost of unchanged pixels.
    grow,
    // A span joins the area above when that adds at most one window's cost
    // of unchanged pixels, however many the area holds already.
    capped,
    // One window over every change.
    bounding_box,
    // Bands of kBandRows rows: each run of changed columns of a band is a
    // window, continued down through the bands below with the same run. In
    // time linear in the frame, for changes too many for the rules above.
    bands,
    // The whole frame.
    full,
};

constexpr int kBandRows = 16;

// frame and shown: 320 x 480 cells. The areas of one rule; none when
// nothing differs. Areas that no longer fit kMaxAreas make the rule send
// the whole frame; so does grow or capped once its parts cost more than the
// whole frame, it has weighed more joins than kJoinBudget allows or the
// frame has more than kMaxJoinedSpans changed spans. In
// every rule each changed pixel lies in exactly one
// area and no two areas overlap.
AreaList plan_by(Rule rule, const uint16_t *frame, const uint16_t *shown, const BusCosts &costs);

// The plan st7796_update sends: of the rules' plans the one that costs
// the least bus time, never more than the whole frame.
AreaList plan_update(const uint16_t *frame, const uint16_t *shown, const BusCosts &costs);

}  // namespace st7796_plan

#endif
