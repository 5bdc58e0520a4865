// Partial updates: first the planner's CPU on the changes that cost it the
// most, against st7796_update_full's; then what st7796_update sends for
// typical changes, against a full-screen st7796_flush, in the emulator's
// bus-time model of each board at its defaults; then the CPU time of the
// comparison on this machine against the bus time a full flush takes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "clock_face.h"
#include "fonts.h"
#include "lcdsim.h"
#include "quiet_stdout.h"
#include "st7796.h"
#include "st7796_plan.h"

namespace {

// Signed on purpose: the drawing loops and the list scroll subtract from these and compare the
// results with signed coordinates.
constexpr int kWidth = ST7796_WIDTH;
constexpr int kHeight = ST7796_HEIGHT;
// The first factor is widened before multiplying, so the product is formed in size_t. The braces
// compile because kWidth is a constant that fits.
constexpr std::size_t kCells = std::size_t{kWidth} * kHeight;
using Cells = std::vector<uint16_t>;

// Colours are RGB565 words: five bits red, six green, five blue, from the top down.
constexpr uint16_t kWhite = 0xFFFF;  // also "transparent" as a text paper
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kGreen = 0x07E0;
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kYellow = 0xFFE0;
// 0xFFFF less 0x0020, the lowest green bit: the smallest step in green away from kWhite, which is
// enough not to be taken for transparent.
constexpr uint16_t kPaper = 0xFFDF;  // near white, opaque

// The order matters: BusUse::us is indexed by it, and the tables print index 0 as Pi 3, 1 as Pi 4
// and 2 as Pi 5.
constexpr lcdsim::Board kBoards[] = {lcdsim::Board::pi3, lcdsim::Board::pi4, lcdsim::Board::pi5};

// Changes the board alone. The model is read back first, so its call times and buffer size stay as
// they were.
void set_board(lcdsim::Board board)
{
    lcdsim::BusModel model = lcdsim::bus_model();
    model.board = board;
    lcdsim::set_bus_model(model);
}

// The cost of one send. The counts hold for a single run, while us has one entry per board in the
// order of kBoards.
struct BusUse {
    uint64_t windows = 0, transfers = 0, bytes = 0;
    double us[std::size(kBoards)] = {};  // bus time per board
};

// Counts what the trace since the last clear put on the bus.
void count_trace(BusUse &use)
{
    // Starts from zero because measure calls this once per board on the same record; adding up
    // would give three times the traffic of one send.
    use.windows = use.transfers = use.bytes = 0;
    // An SPI line reads as time, event, channel, dc level and length, followed by the bytes in
    // hex. Only the leading fields are parsed.
    for (const std::string &line : lcdsim::trace()) {
        std::istringstream fields(line);
        std::string ms, event, channel, dc;
        std::size_t length = 0;
        fields >> ms >> event;
        if (event != "spi")
            continue;
        fields >> channel >> dc >> length;
        ++use.transfers;
        use.bytes += length;
        // 2c is the controller's memory-write command, sent once an area is addressed, so counting
        // it counts windows. The dc level and the length of 1 keep out pixel data that merely ends
        // in 2c.
        if (dc == "dc=0" && length == 1 && line.ends_with(" 2c"))
            ++use.windows;
    }
}

// Runs send on each board; the transfers and bytes are the same on all.
BusUse measure(const std::function<void()> &prepare, const std::function<void()> &send)
{
    BusUse use;
    // prepare runs again for every board, since send may change the state it starts from:
    // st7796_update, for one, is handed a writable copy of the shown frame.
    for (std::size_t b = 0; b < std::size(kBoards); ++b) {
        set_board(lcdsim::Board::none);
        prepare();
        set_board(kBoards[b]);
        // Clearing the trace and reading the clock come after prepare, so the full update it
        // usually sends counts neither as traffic nor as time.
        lcdsim::clear_trace();
        const uint64_t start = lcdsim::now_us();
        send();
        // The emulator's own clock, not the machine's: the difference is modelled time, in
        // microseconds.
        use.us[b] = static_cast<double>(lcdsim::now_us() - start);
        count_trace(use);
    }
    // Leaves no board selected, so later work does not run under the last one measured.
    set_board(lcdsim::Board::none);
    return use;
}

// The Paint_ calls name no image and draw into the one selected last, so this must come before any
// drawing. A copied vector has its own buffer and needs a select of its own.
Cells &select(Cells &cells)
{
    Paint_NewImage(cells.data(), kWidth, kHeight, 0, kWhite, 16);
    return cells;
}

// A plain screen: light grey with a title bar.
Cells screen()
{
    Cells cells(kCells);
    select(cells);
    Paint_Clear(0xEF7D);
    Paint_DrawRectangle(0, 0, kWidth, 30, 0x10AC, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    return cells;
}

// Two calls with different colours give frames that differ only within this rectangle, which makes
// one compact change.
Cells button(uint16_t colour)
{
    Cells cells = screen();
    select(cells);
    Paint_DrawRectangle(128, 208, 191, 271, colour, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    return cells;
}

// The disc lies inside the square, reaching 10 pixels from its centre at x + 16. Moving from 100
// to 104 leaves most of the red overlapping, so the changes are the strips at the two sides and
// the disc's edges.
Cells sprite_at(uint16_t x)
{
    Cells cells = screen();
    select(cells);
    Paint_DrawRectangle(x, 300, x + 31, 331, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    Paint_DrawCircle(x + 16, 316, 10, kYellow, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    return cells;
}

// The opaque kPaper fills the character cells behind the glyphs. The two texts compared in main
// are both 18 characters long, so the second covers the first completely.
Cells text_line(const char *text)
{
    Cells cells = screen();
    select(cells);
    Paint_DrawString_EN(7, 200, text, &Font24, kPaper, kBlack);
    return cells;
}

// The fixed seed repeats the same positions on every run. Two draws may hit the same pixel, so 100
// is the upper limit of the changed pixels.
Cells scattered_pixels()
{
    Cells cells = screen();
    select(cells);
    std::mt19937 random(100);
    for (int n = 0; n < 100; ++n)
        Paint_SetPixel(static_cast<uint16_t>(random() % kWidth),
                       static_cast<uint16_t>(random() % kHeight), kRed);
    return cells;
}

// The colour differs from both the grey and the title bar of screen(), so against that frame no
// pixel stays the same.
Cells whole_screen()
{
    Cells cells(kCells);
    select(cells);
    Paint_Clear(0x0841);
    return cells;
}

// A list of 30-pixel rows under the title bar, scrolled by offset pixels.
Cells list_at(int offset)
{
    // Rows start right under the title bar. The loop begins with the row that the offset has
    // reached: at offset 30 that is i = 1 with y = 30, at offset 4 it is i = 0 with y = 26, partly
    // under the bar.
    constexpr int kRow = 30, kTop = 30;
    Cells cells(kCells);
    select(cells);
    Paint_Clear(kWhite);
    for (int i = offset / kRow; kTop + i * kRow - offset < kHeight; ++i) {
        // At least 1, since at most 29 pixels of the first row are scrolled away, so the casts to
        // uint16_t below cannot wrap. Text and rule are checked separately: at y = 26 the text
        // starts at 31 and is still drawn, whereas one starting above kTop or running past the
        // bottom is left out whole.
        const int y = kTop + i * kRow - offset;
        char text[40];
        // Depends on i alone, so a row keeps its text while it scrolls and the frames differ by
        // movement only. For i = 5, 35 % 23 is 12 and the reading is 29.5.
        std::snprintf(text, sizeof text, "Item %02d  reading %d.%d", i, 17 + i * 7 % 23, i % 10);
        if (y + 5 >= kTop && y + 5 + Font20.Height <= kHeight)
            Paint_DrawString_EN(8, static_cast<uint16_t>(y + 5), text, &Font20, kWhite, kBlack);
        if (y + kRow - 1 < kHeight && y + kRow - 1 >= kTop)
            Paint_DrawLine(0, static_cast<uint16_t>(y + kRow - 1), kWidth - 1,
                           static_cast<uint16_t>(y + kRow - 1), 0xC618, DOT_PIXEL_1X1,
                           LINE_STYLE_SOLID);
    }
    Paint_DrawRectangle(0, 0, kWidth, kTop, 0x10AC, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    return cells;
}

// Hands the buffer straight to the clock's drawing function, so there is no select here.
Cells clock_at(uint32_t seconds)
{
    Cells cells(kCells);
    clock_face_draw(cells.data(), seconds);
    return cells;
}

// What st7796_update sends to change the panel from before to after.
BusUse update_use(const Cells &before, const Cells &after, uint32_t *pixels)
{
    // Plays the part of the application's copy of the panel. The full update in prepare brings
    // panel and copy to before; st7796_update then finds the changes by comparing after with the
    // copy. pixels is written once per board and keeps the last value.
    Cells shown(kCells);
    return measure([&] { st7796_update_full(before.data(), shown.data()); },
                   [&] { *pixels = st7796_update(after.data(), shown.data()); });
}

// What sending a rule's areas from before to after costs.
BusUse rule_use(st7796_plan::Rule rule, const Cells &before, const Cells &after)
{
    // Only prepare writes this copy; the rectangles are flushed straight from after, so planning
    // always compares the same two frames.
    Cells shown(kCells);
    return measure(
        [&] { st7796_update_full(before.data(), shown.data()); },
        [&] {
            // Every rule plans with the same Pi cost figures whichever board is emulated, so the
            // areas do not vary by board, only the time they take.
            const st7796_plan::AreaList areas =
                st7796_plan::plan_by(rule, after.data(), shown.data(), st7796_plan::pi_bus_costs());
            // Corners are inclusive. The pointer goes to the area's first pixel and the last
            // argument is the distance between rows in the frame: an area at (128, 208) starts at
            // 208 * kWidth + 128. An empty plan sends nothing.
            for (const st7796_plan::Area &a : areas)
                st7796_flush_rect(a.x0, a.y0, a.x1, a.y1,
                                  after.data() + std::size_t{a.y0} * kWidth + a.x0, kWidth);
        });
}

// Pairs a planner rule with its column heading.
struct Rule {
    st7796_plan::Rule rule;
    const char *name;
};
// Headings and rows both loop over this array, so a rule added here gets its column in each and
// joins the search for the best.
constexpr Rule kRules[] = {{st7796_plan::Rule::full, "full"},
                           {st7796_plan::Rule::bounding_box, "box"},
                           {st7796_plan::Rule::grow, "grow"},
                           {st7796_plan::Rule::capped, "capped"},
                           {st7796_plan::Rule::bands, "bands"}};

// st7796_update against every strategy, on each board: the Pi 3's bus
// time of each, and st7796_update over the best of them per board.
double g_worst_over_best = 0;

// Measures each rule afresh but takes update's figures from the caller, who has already measured
// them. Times are printed for the Pi 3 only, the ratios for each board.
void print_strategies(const char *change, const Cells &before, const Cells &after,
                      const BusUse &update)
{
    double best[std::size(kBoards)];
    // Larger than any real time, so the first rule measured always replaces it.
    std::fill(std::begin(best), std::end(best), 1e300);
    std::printf("| %-34s |", change);
    for (const Rule &r : kRules) {
        const BusUse use = rule_use(r.rule, before, after);
        for (std::size_t b = 0; b < std::size(kBoards); ++b)
            best[b] = std::min(best[b], use.us[b]);
        std::printf(" %8.3f |", use.us[0] / 1000);
    }
    std::printf(" %8.3f |", update.us[0] / 1000);
    for (std::size_t b = 0; b < std::size(kBoards); ++b) {
        // When nothing changed, a rule can send nothing and take no time; the ratio then counts as
        // 1 instead of dividing by zero. Otherwise 1.05 means 5 % slower than the best rule on
        // that board.
        const double ratio = best[b] > 0 ? update.us[b] / best[b] : 1;
        // Collects over all calls; main prints it after the last row.
        g_worst_over_best = std::max(g_worst_over_best, ratio);
        std::printf(" %6.3f |", ratio);
    }
    std::printf("\n");
}

// The "/ full" column compares Pi 3 times only. The casts match %llu, as uint64_t need not be
// unsigned long long.
void print_row(const char *change, uint32_t pixels, const BusUse &use, const BusUse &full)
{
    std::printf("| %-34s | %6u | %3llu | %3llu | %6llu | %8.3f | %6.4f | %8.3f | %8.3f |\n", change,
                pixels, static_cast<unsigned long long>(use.windows),
                static_cast<unsigned long long>(use.transfers),
                static_cast<unsigned long long>(use.bytes), use.us[0] / 1000,
                use.us[0] / full.us[0], use.us[1] / 1000, use.us[2] / 1000);
}

// Median CPU time of work in microseconds.
double median_us(const std::function<void()> &work, int repetitions)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    // Only the middle element has to be in its sorted place: with 101 repetitions that is index
    // 50. repetitions must be at least 1.
    std::nth_element(times.begin(), times.begin() + repetitions / 2, times.end());
    return times[repetitions / 2];
}

// Patterns that cost a planner the most: many changed spans of a row, in
// columns that line up, are shifted or wander.
struct Pattern {
    const char *name;
    // Says whether the pixel is to differ from the shown frame. A plain function pointer, so the
    // lambdas in the table cannot capture anything.
    bool (*changed)(int x, int y);
};
// Shift 0 picks x = 0, 10, 20 and so on, shift 5 picks x = 5, 15, 25.
bool shifted_rows_of(int x, int shift_of_row) { return (x + shift_of_row) % 10 == 0; }
// 300 rows, picked once by a fixed hash, shifted by 5.
bool picked_row(int y) { return (static_cast<unsigned>(y) * 2654435761u >> 7) % 480 < 300; }
constexpr Pattern kPatterns[] = {
    {"dot every 10 px, odd rows shifted 5",
     [](int x, int y) { return shifted_rows_of(x, y % 2 * 5); }},
    {"dot every 10 px, 300 rows shifted 5",
     [](int x, int y) { return shifted_rows_of(x, picked_row(y) ? 5 : 0); }},
    {"dot every 10 px in columns", [](int x, int) { return x % 10 == 0; }},
    {"dot every 10 px on a diagonal", [](int x, int y) { return (x + y) % 10 == 0; }},
    {"dot every 10 px, every third row", [](int x, int y) { return y % 3 == 0 && x % 10 == 0; }},
    {"one pixel in 16 at random",
     [](int x, int y) {
         // The pixel's index is multiplied as unsigned, where overflow wraps by definition, and
         // higher bits of the product decide. The choice looks scattered but is the same on every
         // run.
         return (static_cast<unsigned>(y * kWidth + x) * 2654435761u >> 12) % 16 == 0;
     }},
};

// Flipping all 16 bits changes a pixel whatever its colour, 0xEF7D to 0x1082 for example, so the
// frames differ exactly where the pattern says.
Cells pattern_frame(const Cells &shown, const Pattern &pattern)
{
    Cells cells = shown;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (pattern.changed(x, y))
                cells[static_cast<std::size_t>(y) * kWidth + x] ^= 0xFFFF;
    return cells;
}

// Medians of interleaved runs with their min and max, in microseconds.
struct Spread {
    // Holds ratios as well as microseconds, depending on the list it is made from.
    double median, min, max;
};
// Takes a copy, because sorting would destroy the order of the rounds in the caller's list. The
// list must not be empty; with 15 values the median is index 7.
Spread spread_of(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front(), times.back()};
}
double elapsed_us(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// The planner's CPU on the patterns against st7796_update_full's, through
// the emulated module as a program run by itself (no trace kept), in runs
// interleaved so that a change of load hits both.
void print_planner_cpu()
{
    // Odd, so that the median is a value that was actually measured.
    constexpr int kRounds = 15;
    const Cells shown = screen();
    Cells copy(kCells);
    std::printf("\nCPU of st7796_update and its planner on this machine against "
                "st7796_update_full's, medians of %d interleaved runs (min-max), no trace kept\n\n",
                kRounds);
    std::printf("| %-38s | %5s | %9s | %9s | %19s | %19s |\n", "change", "areas", "bus / full",
                "full us", "plan / full", "update / full");
    std::printf(
        "|%s|------:|-----------:|----------:|--------------------:|--------------------:|\n",
        std::string(40, '-').c_str());
    const st7796_plan::BusCosts costs = st7796_plan::pi_bus_costs();
    for (const Pattern &pattern : kPatterns) {
        const Cells frame = pattern_frame(shown, pattern);
        // The ratios are formed round by round from neighbouring runs. Their median can therefore
        // differ from the ratio of the printed medians.
        std::vector<double> full, plan, update, plan_ratio, update_ratio;
        for (int round = 0; round < kRounds; ++round) {
            full.push_back(elapsed_us([&] { st7796_update_full(frame.data(), copy.data()); }));
            plan.push_back(elapsed_us([&] {
                const st7796_plan::AreaList areas =
                    st7796_plan::plan_update(frame.data(), shown.data(), costs);
                // Empty assembly that claims to read the areas and touch memory. Without it the
                // compiler could treat the plan as unused and drop the work being timed.
                asm volatile("" : : "r"(areas.begin()) : "memory");
            }));
            // The full update above has brought copy to frame, and st7796_update would find no
            // change. The reset stands outside the timed call, so its cost is not counted.
            copy = shown;
            update.push_back(elapsed_us([&] { st7796_update(frame.data(), copy.data()); }));
            plan_ratio.push_back(plan.back() / full.back());
            update_ratio.push_back(update.back() / full.back());
        }
        const Spread f = spread_of(full), p = spread_of(plan_ratio), u = spread_of(update_ratio);
        // Planned once more, untimed, for the area count and the modelled cost.
        const st7796_plan::AreaList areas =
            st7796_plan::plan_update(frame.data(), shown.data(), costs);
        // Cost of the plan over that of one area covering the screen, both from the planner's own
        // model; 1 means the plan saves nothing.
        const double bus = static_cast<double>(st7796_plan::cost_ns(areas, costs)) /
                           static_cast<double>(st7796_plan::cost_ns(
                               st7796_plan::Area{0, 0, kWidth - 1, kHeight - 1}, costs));
        std::printf(
            "| %-38s | %5zu | %10.3f | %9.1f | %5.2f (%5.2f-%5.2f) | %5.2f (%5.2f-%5.2f) |\n",
            pattern.name, areas.size(), bus, f.median, p.median, p.min, p.max, u.median, u.min,
            u.max);
    }
    std::printf("(aim: plan / full at most 3 for every pattern)\n");
}

void start_module()
{
    // The access layer's start-up lines stay out of the table.
    std::fflush(stdout);
    // The flush before this lets buffered table text reach the real output, and the one after
    // st7796_init sends the start-up lines to /dev/null. Either one missing would put text on the
    // wrong side.
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    // From here the trace is kept in memory, which count_trace depends on. The reset comes before
    // the module and the panel are initialised again.
    lcdsim::reset();
    DEV_ModuleInit();
    st7796_init();
    std::fflush(stdout);
    dup2(saved, 1);
    close(null);
    close(saved);
}

}  // namespace

// Runs in two phases: CPU timing on the module as first started, then start_module and the bus
// tables. The later tables reuse full, cases and updates from the earlier ones.
int main()
{
    // The CPU table first, before a reset keeps the trace in memory.
    lcdsim::set_program_default("", 0);
    {
        // The scope ends before the table is printed, and the early return restores the output as
        // well.
        QuietStdout quiet;
        if (DEV_ModuleInit() != 0)
            return 1;
        st7796_init();
    }
    print_planner_cpu();
    start_module();
    const Cells base = screen();
    // Needs no preparation, as a flush sends the whole frame whatever the panel shows. This is the
    // reference for the "/ full" columns and the closing CPU percentages.
    const BusUse full = measure(
        [] {},
        [&] { st7796_flush(0, 0, kWidth - 1, kHeight - 1, const_cast<uint16_t *>(base.data())); });

    const lcdsim::BusModel defaults;
    std::printf("Bus time in the emulator's model at its defaults (%u us per SPI ioctl, %u us per "
                "transfer, %u us per GPIO call; spidev bufsiz %zu)\n\n",
                defaults.spi_call_us, defaults.spi_transfer_us, defaults.gpio_call_us,
                defaults.spi_bufsiz);
    std::printf("| %-34s | %6s | %3s | %3s | %6s | %8s | %6s | %8s | %8s |\n", "change", "pixels",
                "win", "xfr", "bytes", "Pi 3 ms", "/ full", "Pi 4 ms", "Pi 5 ms");
    std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), "-------:", "----:",
                "----:", "-------:", "---------:", "-------:", "---------:", "---------:");
    // Compared with itself, so its ratio is 1.
    print_row("full-screen st7796_flush", kCells, full, full);

    struct Case {
        const char *change;
        Cells before, after;
    };
    // The position links a case to its entry in updates, which the strategy table relies on
    // further down.
    const Case cases[] = {
        {"nothing changed", base, base},
        {"64 x 64 button changes colour", button(kBlue), button(kGreen)},
        {"32 x 32 sprite moves 4 px", sprite_at(100), sprite_at(104)},
        {"line of Font24 text replaced", text_line("Temperature 21.5 C"),
         text_line("Humidity 48 % 1013")},
        {"100 scattered single pixels", base, scattered_pixels()},
        {"whole screen changed", base, whole_screen()},
        {"list scrolled by one 30-pixel row", list_at(0), list_at(30)},
        {"list scrolled smoothly by 4 pixels", list_at(0), list_at(4)},
    };
    std::vector<BusUse> updates;
    for (const Case &c : cases) {
        uint32_t pixels = 0;
        updates.push_back(update_use(c.before, c.after, &pixels));
        print_row(c.change, pixels, updates.back(), full);
    }

    // Every second tick of the clock's minute.
    constexpr uint32_t kStart = 10 * 3600 + 8 * 60;
    // kStart is 10:08:00, or 36480 seconds. The 60 ticks run up to 10:09:00, so the last one
    // crosses into a new minute.
    BusUse worst, sum;
    uint32_t worst_pixels = 0, sum_pixels = 0;
    for (uint32_t s = kStart; s < kStart + 60; ++s) {
        uint32_t pixels = 0;
        const BusUse use = update_use(clock_at(s), clock_at(s + 1), &pixels);
        sum.windows += use.windows;
        sum.transfers += use.transfers;
        sum.bytes += use.bytes;
        for (std::size_t b = 0; b < std::size(kBoards); ++b)
            sum.us[b] += use.us[b];
        sum_pixels += pixels;
        // The Pi 3 alone decides which tick is the worst. The whole record is taken over, so the
        // Pi 4 and Pi 5 columns show that same tick, not maxima of their own.
        if (use.us[0] > worst.us[0]) {
            worst = use;
            worst_pixels = pixels;
        }
    }
    // The counts are divided as integers and lose their fraction, 179 windows giving 2; the times
    // below keep theirs.
    BusUse mean{sum.windows / 60, sum.transfers / 60, sum.bytes / 60, {}};
    for (std::size_t b = 0; b < std::size(kBoards); ++b)
        mean.us[b] = sum.us[b] / 60;
    print_row("clock's second tick, mean of 60", sum_pixels / 60, mean, full);
    print_row("clock's second tick, worst of 60", worst_pixels, worst, full);

    std::printf("\nThe strategies st7796_update chooses from, Pi 3 ms by the model, and "
                "st7796_update over the best of them on each board\n\n");
    std::printf("| %-34s |", "change");
    for (const Rule &r : kRules)
        std::printf(" %8s |", r.name);
    std::printf(" %8s | %6s | %6s | %6s |\n", "update", "Pi 3", "Pi 4", "Pi 5");
    std::printf("|%s|", std::string(36, '-').c_str());
    // One column more than there are rules, for st7796_update itself.
    for (std::size_t i = 0; i < std::size(kRules) + 1; ++i)
        std::printf("---------:|");
    std::printf("-------:|-------:|-------:|\n");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        print_strategies(cases[i].change, cases[i].before, cases[i].after, updates[i]);
    // Three samples, at :00, :20 and :40, since each one measures every rule on every board.
    for (uint32_t s = kStart; s < kStart + 60; s += 20) {
        char name[48];
        std::snprintf(name, sizeof name, "clock's second tick at :%02u", s % 60);
        // Only there because update_use needs somewhere to store the count.
        uint32_t pixels = 0;
        print_strategies(name, clock_at(s), clock_at(s + 1),
                         update_use(clock_at(s), clock_at(s + 1), &pixels));
    }
    std::printf("\nst7796_update over the best strategy, worst row and board: %.3f\n",
                g_worst_over_best);

    // What opening a window costs: one pixel changed, less its wire time.
    Cells one_pixel = base;
    // one_pixel is a copy with its own buffer; without this the pixel would go into whichever
    // image was selected last.
    select(one_pixel);
    Paint_SetPixel(160, 240, kRed);
    uint32_t pixels = 0;
    const BusUse window = update_use(base, one_pixel, &pixels);
    // The planner's figures are in nanoseconds; dividing by 1000.0 keeps the fraction in
    // microseconds.
    std::printf("\nOne window of one pixel on a Pi 3: %.1f us (the planner counts %.1f us plus "
                "the pixel's %.2f us)\n",
                window.us[0], st7796_plan::pi_bus_costs().window_ns / 1000.0,
                st7796_plan::pi_bus_costs().polled_pixel_ns / 1000.0);

    // CPU: the planner alone, a pure function of the two frames, on the
    // changes above that cost it the most.
    std::printf("\nCPU of the planner on this machine, against the %.3f ms a full flush spends "
                "on a Pi 3's bus:\n",
                full.us[0] / 1000);
    const st7796_plan::BusCosts costs = st7796_plan::pi_bus_costs();
    for (const Case &c : cases) {
        // Here before itself serves as the shown frame: the planner only reads it, so it needs no
        // reset between the 101 runs.
        const double us = median_us(
            [&] {
                const st7796_plan::AreaList areas =
                    st7796_plan::plan_update(c.after.data(), c.before.data(), costs);
                asm volatile("" : : "r"(areas.begin()) : "memory");
            },
            101);
        // The share of a full Pi 3 flush: 500 us of planning against a flush of 100 ms would be
        // 0.5 %.
        std::printf("  %-36s %8.1f us  (%.3f %%)\n", c.change, us, 100 * us / full.us[0]);
    }
    return 0;
}
