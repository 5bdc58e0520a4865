// The library's drawing calls against the reference that puts every pixel
// through the described pixel write: the same cells and the same printed
// lines, over a table of edge cases and a seeded random sweep of every call,
// rotation, mirroring and depth.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "GUI_BMP.h"
#include "GUI_Paint.h"
#include "bmp_file.h"
#include "paint_reference.h"

namespace {

// One side of the comparison: the same calls, drawn by the library or by
// the reference.
struct Calls {
    // The two tables below fill these pointers by position, so a new call needs a field here and
    // an entry at the same place in both tables.
    void (*clear_windows)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t);
    void (*image)(const unsigned char *, uint16_t, uint16_t, uint16_t, uint16_t);
    void (*point)(uint16_t, uint16_t, uint16_t, DOT_PIXEL, DOT_STYLE);
    void (*line)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, DOT_PIXEL, LINE_STYLE);
    void (*rectangle)(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, DOT_PIXEL, DRAW_FILL);
    void (*circle)(uint16_t, uint16_t, uint16_t, uint16_t, DOT_PIXEL, DRAW_FILL);
    void (*character)(uint16_t, uint16_t, char, sFONT *, uint16_t, uint16_t);
    void (*string)(uint16_t, uint16_t, const char *, sFONT *, uint16_t, uint16_t);
    void (*bmp)(const char *);
};

// The lambda captures nothing and so converts to a plain function pointer; it gives GUI_ReadBmp
// the void(const char *) shape of the bmp field.
const Calls kLibrary{
    Paint_ClearWindows, Paint_DrawImage,     Paint_DrawPoint,
    Paint_DrawLine,     Paint_DrawRectangle, Paint_DrawCircle,
    Paint_DrawChar,     Paint_DrawString_EN, [](const char *path) { GUI_ReadBmp(path); },
};
const Calls kReference{
    reference::ClearWindows, reference::DrawImage,     reference::DrawPoint,
    reference::DrawLine,     reference::DrawRectangle, reference::DrawCircle,
    reference::DrawChar,     reference::DrawString_EN, reference::ReadBmp,
};

// Width and height are those of the memory. With rotate 90 or 270 the logical axes swap: {20, 12,
// 90, 3, 16} is 20 x 12 cells in memory and 12 x 20 to the drawing calls.
struct Target {
    uint16_t width;
    uint16_t height;
    uint16_t rotate;
    uint16_t mirror;  // stored in the record as it is, valid or not
    uint16_t depth;
};

using Draw = std::function<void(const Calls &)>;

// All that a run leaves behind for comparison: the whole buffer, including the cells behind the
// image, and the text from standard output.
struct Outcome {
    std::vector<uint16_t> cells;
    std::string printed;
};

// Standard output and error into memory for one call: a capture through
// files would cost more than the drawing. (glibc's stdout and stderr are
// assignable.)
class Printed {
public:
    // The real streams are saved before the body replaces them, so restore() can put them back.
    Printed() : out_(stdout), err_(stderr)
    {
        // The memory stream keeps the addresses of text_ and size_ and updates both on a flush or
        // close. The object must therefore stay where it is while the stream is open.
        stdout = open_memstream(&text_, &size_);
        stderr = open_memstream(&errors_, &errors_size_);
    }
    ~Printed()
    {
        // Closing comes before freeing, because fclose still writes to the buffers. If text() has
        // already restored the streams, this call does nothing.
        restore();
        free(text_);
        free(errors_);
    }
    // A copy would free the same buffers a second time and close the same streams.
    Printed(const Printed &) = delete;
    Printed &operator=(const Printed &) = delete;
    std::string text()
    {
        // text_ and size_ are valid only once the stream is flushed or closed, so the capture ends
        // here; later output goes to the real streams again.
        restore();
        return std::string(text_, size_);
    }

private:
    void restore()
    {
        // stdout differs from the saved stream only while the capture is on, which makes a second
        // call harmless to the restored streams.
        if (stdout != out_) {
            fclose(stdout);
            fclose(stderr);
            stdout = out_;
            stderr = err_;
        }
    }
    FILE *out_;
    FILE *err_;
    char *text_ = nullptr;
    size_t size_ = 0;
    char *errors_ = nullptr;  // the loader's reports of short files; not compared
    size_t errors_size_ = 0;
};

// Draws one case on one side. Both sides get their own copy of the same start cells, so a
// difference in the outcomes can only come from the drawing.
Outcome run(const Target &t, const std::vector<uint16_t> &start, const Draw &draw,
            const Calls &side)
{
    Outcome o{start, {}};
    // Paint is one global record shared by both sides, so each run binds it anew to its own cells
    // and leaves nothing of the previous run's target in use.
    Paint_NewImage(o.cells.data(), t.width, t.height, t.rotate, 0, t.depth);
    // Written straight into the record because Paint_NewImage takes no mirroring; this also lets
    // the invalid value 4 through.
    Paint.Mirror = t.mirror;
    // The capture starts after the image is bound, so output from the binding itself is not part
    // of the comparison.
    Printed printed;
    draw(side);
    o.printed = printed.text();
    return o;
}

std::string describe(const Target &t)
{
    return std::to_string(t.width) + "x" + std::to_string(t.height) + " rotate " +
           std::to_string(t.rotate) + " mirror " + std::to_string(t.mirror) + " depth " +
           std::to_string(t.depth);
}

// The first difference of the two outcomes, empty when they agree.
std::string difference(const Target &t, const std::vector<uint16_t> &start, const Draw &draw)
{
    const Outcome ours = run(t, start, draw, kLibrary);
    const Outcome described = run(t, start, draw, kReference);
    // Text is compared first: when the printed lines differ, they are reported alone and the cells
    // are not looked at.
    if (ours.printed != described.printed) {
        return "printed:\n" + ours.printed + "described:\n" + described.printed;
    }
    // Both buffers are copies of start and have the same size, so one index serves both. The loop
    // also covers the cells behind the image.
    for (size_t i = 0; i < ours.cells.size(); ++i) {
        if (ours.cells[i] != described.cells[i]) {
            // The longest message, with a 20-digit index, takes about 50 characters, so 96 are
            // enough.
            char text[96];
            snprintf(text, sizeof text, "cell %zu: 0x%04X, described 0x%04X", i, ours.cells[i],
                     described.cells[i]);
            return text;
        }
    }
    return "";
}

// Cells behind the image too, so that a write past its end shows.
std::vector<uint16_t> cells_for(const Target &t, std::mt19937 &random)
{
    // The 64 extra cells are filled at random like the rest. Both sides start from the same
    // values, so a stray write by one side shows unless it happens to store the value already
    // there.
    std::vector<uint16_t> cells(size_t{t.width} * t.height + 64);
    for (uint16_t &cell : cells) {
        cell = static_cast<uint16_t>(random());
    }
    return cells;
}

constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kWhite = 0xFFFF;

// 5 x 3 pixels, little-endian words.
const std::vector<unsigned char> kSmallImage = [] {
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 15; ++i) {
        // Low byte first: pixel 0 is 0xF000, pixel 1 is 0xEF11 and pixel 14 is 0xE2EE. No two
        // pixels are equal, so a shifted or swapped pixel changes the cells.
        bytes.push_back(static_cast<unsigned char>(i * 17));
        bytes.push_back(static_cast<unsigned char>(0xF0 - i));
    }
    return bytes;
}();

// One row of the table. The name becomes part of the test's name, so it must be unique and consist
// of letters, digits and underscores. The draw runs once per side and must make the same calls
// both times.
struct EdgeCase {
    const char *name;
    Target target;
    Draw draw;
};

// clang-format off
const EdgeCase kEdgeCases[] = {
    {"filled_rectangle_whole_image", {20, 12, 0, 0, 16},
     [](const Calls &c) { c.rectangle(0, 0, 20, 12, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
    {"filled_rectangle_wide_dots_cross_the_edge", {20, 12, 0, 0, 16},
     [](const Calls &c) { c.rectangle(18, 3, 20, 10, kRed, DOT_PIXEL_3X3, DRAW_FILL_FULL); }},
    {"filled_rectangle_left_of_the_image", {20, 12, 90, 3, 16},
     [](const Calls &c) { c.rectangle(0, 0, 5, 4, kRed, DOT_PIXEL_4X4, DRAW_FILL_FULL); }},
    {"filled_rectangle_corner_beyond", {20, 12, 0, 0, 16},
     [](const Calls &c) { c.rectangle(2, 2, 21, 5, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
    {"filled_rectangle_fill_value_2", {20, 12, 180, 1, 16},
     [](const Calls &c) { c.rectangle(9, 8, 2, 3, kRed, DOT_PIXEL_2X2, static_cast<DRAW_FILL>(2)); }},
    {"filled_rectangle_dot_size_0", {20, 12, 0, 0, 16},
     [](const Calls &c) { c.rectangle(2, 2, 8, 8, kRed, static_cast<DOT_PIXEL>(0), DRAW_FILL_FULL); }},
    {"filled_rectangle_1_bit", {20, 12, 270, 2, 1},
     [](const Calls &c) { c.rectangle(3, 1, 12, 9, 0, DOT_PIXEL_2X2, DRAW_FILL_FULL); }},
    {"filled_rectangle_rotation_45", {20, 12, 45, 0, 16},
     [](const Calls &c) { c.rectangle(1, 1, 6, 6, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
    {"filled_rectangle_mirror_4", {20, 12, 0, 4, 16},
     [](const Calls &c) { c.rectangle(1, 1, 6, 6, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
    {"clear_windows_to_the_edge", {20, 12, 90, 0, 16},
     [](const Calls &c) { c.clear_windows(3, 2, 12, 20, kRed); }},
    {"clear_windows_past_the_edge", {20, 12, 0, 0, 16},
     [](const Calls &c) { c.clear_windows(15, 10, 25, 14, kRed); }},
    {"clear_windows_reversed", {20, 12, 0, 0, 16},
     [](const Calls &c) { c.clear_windows(9, 2, 3, 8, kRed); }},
    {"line_through_the_image", {20, 12, 0, 0, 16},
     [](const Calls &c) { c.line(0, 0, 20, 12, kRed, DOT_PIXEL_1X1, LINE_STYLE_SOLID); }},
    {"line_wide_inside", {20, 12, 270, 1, 16},
     [](const Calls &c) { c.line(4, 4, 8, 7, kRed, DOT_PIXEL_3X3, LINE_STYLE_SOLID); }},
    {"line_dotted_wide", {20, 12, 0, 0, 16},
     [](const Calls &c) { c.line(5, 5, 15, 8, kRed, DOT_PIXEL_2X2, LINE_STYLE_DOTTED); }},
    {"line_end_beyond", {20, 12, 0, 0, 16},
     [](const Calls &c) { c.line(5, 5, 15, 13, kRed, DOT_PIXEL_1X1, LINE_STYLE_SOLID); }},
    {"circle_filled_inside", {40, 30, 0, 0, 16},
     [](const Calls &c) { c.circle(20, 15, 10, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
    {"circle_filled_touching_the_bottom", {40, 30, 90, 2, 16},
     [](const Calls &c) { c.circle(15, 20, 9, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
    {"circle_filled_over_the_top_left", {40, 30, 0, 0, 16},
     [](const Calls &c) { c.circle(5, 5, 9, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
    {"circle_filled_radius_0", {40, 30, 0, 0, 16},
     [](const Calls &c) { c.circle(20, 15, 0, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
    {"circle_filled_radius_32768", {40, 30, 0, 0, 16},
     [](const Calls &c) { c.circle(20, 15, 32768, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
    {"circle_outline_wrapping_radius", {40, 30, 0, 0, 16},
     [](const Calls &c) { c.circle(20, 15, 9000, kRed, DOT_PIXEL_2X2, DRAW_FILL_EMPTY); }},
    {"circle_outline_wide_dots_inside", {40, 30, 270, 3, 16},
     [](const Calls &c) { c.circle(15, 20, 8, kRed, DOT_PIXEL_3X3, DRAW_FILL_EMPTY); }},
    {"circle_outline_dots_over_the_edge", {40, 30, 0, 0, 16},
     [](const Calls &c) { c.circle(20, 15, 12, kRed, DOT_PIXEL_4X4, DRAW_FILL_EMPTY); }},
    {"circle_centre_on_the_width", {40, 30, 0, 0, 16},
     [](const Calls &c) { c.circle(40, 0, 3, kRed, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
    {"image_clipped_by_memory_not_logical", {20, 12, 90, 0, 16},
     [](const Calls &c) { c.image(kSmallImage.data(), 10, 9, 5, 3); }},
    {"image_at_the_last_column", {20, 12, 0, 0, 16},
     [](const Calls &c) { c.image(kSmallImage.data(), 19, 4, 5, 3); }},
    {"image_inside_mirrored", {20, 12, 180, 3, 16},
     [](const Calls &c) { c.image(kSmallImage.data(), 2, 3, 5, 3); }},
    {"char_crossing_the_right_edge", {20, 30, 0, 0, 16},
     [](const Calls &c) { c.character(10, 2, 'W', &Font24, kRed, 0); }},
    {"char_on_the_width", {20, 30, 0, 0, 16},
     [](const Calls &c) { c.character(20, 2, 'W', &Font24, kRed, 0); }},
    {"char_transparent_rotated", {30, 40, 90, 1, 16},
     [](const Calls &c) { c.character(3, 2, '@', &Font16, kRed, kWhite); }},
    {"char_without_a_slot", {30, 40, 0, 0, 16},
     [](const Calls &c) { c.character(3, 2, '\x7F', &Font16, kRed, 0); }},
    {"string_wrapping_over_its_first_line", {40, 30, 0, 0, 16},
     [](const Calls &c) { c.string(2, 3, "wrap\tand wrap again", &Font12, 0x1234, kRed); }},
    {"string_1_bit", {40, 30, 0, 0, 1},
     [](const Calls &c) { c.string(2, 3, "Bits", &Font8, 0, kRed); }},
};
// clang-format on

void PrintTo(const EdgeCase &c, std::ostream *os) { *os << c.name; }

// Each table row becomes a test of its own, so one failing case does not hide the others.
class EdgeCases : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeCases, SameCellsAndLinesAsThePixelPath)
{
    const EdgeCase &c = GetParam();
    // A new generator with a fixed seed for each test keeps the start cells the same whichever
    // tests run and in whatever order.
    std::mt19937 random(1);
    // Comparing with the empty string, rather than testing for it, makes a failure print the
    // difference itself.
    EXPECT_EQ(difference(c.target, cells_for(c.target, random), c.draw), "") << describe(c.target);
}

INSTANTIATE_TEST_SUITE_P(Table, EdgeCases, testing::ValuesIn(kEdgeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The random sweep

class Sweep {
public:
    // All random choices of a sweep come from this one generator, so a case depends on every pick
    // made before it. The seed repeats a sweep with the same standard library; another library's
    // uniform_int_distribution may map the same numbers differently.
    explicit Sweep(uint32_t seed) : random_(seed) {}

    // Sizes start at 1, so an image is never empty. About one target in 60 gets the rotation 45
    // and, independently, one in 60 the mirroring 4, which keeps the odd values in the sweep
    // without crowding out the regular ones.
    Target target()
    {
        static constexpr uint16_t kRotations[] = {0, 90, 180, 270};
        Target t{};
        t.width = static_cast<uint16_t>(pick(1, 40));
        t.height = static_cast<uint16_t>(pick(1, 40));
        t.rotate = one_in(60) ? 45 : kRotations[pick(0, 3)];
        t.mirror = static_cast<uint16_t>(one_in(60) ? 4 : pick(0, 3));
        t.depth = one_in(4) ? 1 : 16;
        return t;
    }

    // A position on an axis of `extent`, near its edges as often as inside,
    // wrapped below 0 now and then.
    uint16_t position(uint16_t extent) { return static_cast<uint16_t>(pick(-3, extent + 3)); }
    uint16_t color()
    {
        static constexpr uint16_t kColors[] = {0x0000, 0xFFFF, kRed, 0x07E0};
        // A third of the colours are arbitrary 16-bit values; the rest come from the table, so
        // that equal ink and paper, and ink equal to white, turn up often.
        return one_in(3) ? static_cast<uint16_t>(random_()) : kColors[pick(0, 3)];
    }
    // Mostly 1 to 8. One pick in 40 takes a value just outside that range instead: 0 * 9 = 0 or 1
    // * 9 = 9.
    DOT_PIXEL size() { return static_cast<DOT_PIXEL>(one_in(40) ? pick(0, 1) * 9 : pick(1, 8)); }
    sFONT *font()
    {
        static sFONT *const kFonts[] = {&Font8, &Font12, &Font16, &Font20, &Font24};
        return kFonts[pick(0, 4)];
    }
    // One code in ten is any byte, including 0 and those above 0x7E. Where char is signed, a pick
    // of 200 arrives as -56.
    char code() { return static_cast<char>(one_in(10) ? pick(0, 255) : pick(0x20, 0x7E)); }

    // Both ends are included, and low must not be above high.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool one_in(int n) { return pick(1, n) == 1; }
    std::mt19937 &random() { return random_; }

private:
    std::mt19937 random_;
};

using MakeDraw = std::function<Draw(Sweep &, const Target &, std::vector<unsigned char> &)>;

struct CallKind {
    const char *name;
    // The count also enters the seed in the test below, so changing it gives this kind a wholly
    // different sequence of cases.
    int cases;
    // Makes every random choice up front and returns a draw that captures the results by value.
    // Picking inside the draw would give the two sides different arguments, as it runs once for
    // each. The vector is the caller's storage for bytes the draw only points to; it must outlive
    // both runs unchanged.
    MakeDraw make;
};

// The image's logical extent, as the calls test against.
uint16_t logical_width(const Target &t) { return t.rotate % 180 == 0 ? t.width : t.height; }
// The rotation 45 counts as turned here, since 45 % 180 is not 0: a 20 x 12 image gets the logical
// extent 12 x 20, as with 90.
uint16_t logical_height(const Target &t) { return t.rotate % 180 == 0 ? t.height : t.width; }

const CallKind kCallKinds[] = {
    {"point", 8000,
     [](Sweep &s, const Target &t, std::vector<unsigned char> &) -> Draw {
         const uint16_t x = s.position(logical_width(t));
         const uint16_t y = s.position(logical_height(t));
         const uint16_t color = s.color();
         const DOT_PIXEL size = s.size();
         const auto style = static_cast<DOT_STYLE>(s.pick(1, 2));
         return [=](const Calls &c) { c.point(x, y, color, size, style); };
     }},
    {"line", 20000,
     [](Sweep &s, const Target &t, std::vector<unsigned char> &) -> Draw {
         const uint16_t x0 = s.position(logical_width(t));
         const uint16_t y0 = s.position(logical_height(t));
         const uint16_t x1 = s.position(logical_width(t));
         const uint16_t y1 = s.position(logical_height(t));
         const uint16_t color = s.color();
         const DOT_PIXEL size = s.size();
         const auto style = static_cast<LINE_STYLE>(s.one_in(4) ? 1 : 0);
         return [=](const Calls &c) { c.line(x0, y0, x1, y1, color, size, style); };
     }},
    {"rectangle", 20000,
     [](Sweep &s, const Target &t, std::vector<unsigned char> &) -> Draw {
         const uint16_t x0 = s.position(logical_width(t));
         const uint16_t y0 = s.position(logical_height(t));
         const uint16_t x1 = s.position(logical_width(t));
         const uint16_t y1 = s.position(logical_height(t));
         const uint16_t color = s.color();
         const DOT_PIXEL size = s.size();
         // Three cases in four are fixed at 1, and the rest are spread over 0 to 2, so 1 comes up
         // in five of six cases.
         const auto fill = static_cast<DRAW_FILL>(s.one_in(4) ? s.pick(0, 2) : 1);
         return [=](const Calls &c) { c.rectangle(x0, y0, x1, y1, color, size, fill); };
     }},
    {"circle", 20000,
     [](Sweep &s, const Target &t, std::vector<unsigned char> &) -> Draw {
         const uint16_t cx = s.position(logical_width(t));
         const uint16_t cy = s.position(logical_height(t));
         // Never wraps below 0; on a logical width of 20 the radius goes up to 24, more than the
         // image can hold.
         const auto radius = static_cast<uint16_t>(s.pick(0, logical_width(t) + 4));
         const uint16_t color = s.color();
         const DOT_PIXEL size = s.size();
         const auto fill = static_cast<DRAW_FILL>(s.one_in(4) ? s.pick(0, 2) : 1);
         return [=](const Calls &c) { c.circle(cx, cy, radius, color, size, fill); };
     }},
    {"clear_windows", 10000,
     [](Sweep &s, const Target &t, std::vector<unsigned char> &) -> Draw {
         // Ends that wrap would make windows of billions of pixels.
         const uint16_t x0 = s.position(logical_width(t));
         const uint16_t y0 = s.position(logical_height(t));
         // Only the starts may wrap. On a logical width of 20 the end is 0 to 23, so windows that
         // cross the edge or run backwards still occur.
         const auto x1 = static_cast<uint16_t>(s.pick(0, logical_width(t) + 3));
         const auto y1 = static_cast<uint16_t>(s.pick(0, logical_height(t) + 3));
         const uint16_t color = s.color();
         return [=](const Calls &c) { c.clear_windows(x0, y0, x1, y1, color); };
     }},
    {"image", 12000,
     [](Sweep &s, const Target &t, std::vector<unsigned char> &source) -> Draw {
         // Positions are taken on the memory's extent, not the logical one, so that they fall near
         // the memory edges under rotation too.
         const uint16_t x = s.position(t.width);
         const uint16_t y = s.position(t.height);
         const auto w = static_cast<uint16_t>(s.pick(0, 30));
         const auto h = static_cast<uint16_t>(s.pick(0, 12));
         // Two bytes per pixel; a width or height of 0 leaves the source empty. The resize comes
         // before data() is taken below, as it may move the bytes.
         source.resize(size_t{2} * w * h);
         for (unsigned char &b : source) {
             b = static_cast<unsigned char>(s.random()());
         }
         const unsigned char *bytes = source.data();
         return [=](const Calls &c) { c.image(bytes, x, y, w, h); };
     }},
    {"char", 24000,
     [](Sweep &s, const Target &t, std::vector<unsigned char> &) -> Draw {
         const uint16_t x = s.position(logical_width(t));
         const uint16_t y = s.position(logical_height(t));
         const char code = s.code();
         sFONT *font = s.font();
         const uint16_t ink = s.color();
         const uint16_t paper = s.one_in(2) ? kWhite : s.color();
         return [=](const Calls &c) { c.character(x, y, code, font, ink, paper); };
     }},
    {"string", 8000,
     [](Sweep &s, const Target &t, std::vector<unsigned char> &text) -> Draw {
         const uint16_t x = s.position(logical_width(t));
         const uint16_t y = s.position(logical_height(t));
         text.assign(static_cast<size_t>(s.pick(0, 12)), 0);
         for (unsigned char &b : text) {
             const char code = s.code();
             b = static_cast<unsigned char>(code == 0 ? 'x' : code);  // no early end
         }
         // The terminator must be in place before the pointer is taken, since push_back may move
         // the text.
         text.push_back(0);
         const char *chars = reinterpret_cast<const char *>(text.data());
         sFONT *font = s.font();
         const uint16_t paper = s.one_in(2) ? kWhite : s.color();
         const uint16_t ink = s.color();
         // The string call is given paper before ink, the reverse of the character call above.
         return [=](const Calls &c) { c.string(x, y, chars, font, paper, ink); };
     }},
    {"bmp", 5000,
     [](Sweep &s, const Target &, std::vector<unsigned char> &) -> Draw {
         static constexpr uint16_t kBits[] = {1, 4, 8, 16, 24, 32};
         // The process id keeps test processes that run side by side from overwriting each other's
         // file. Within a process every case reuses the path.
         static const std::string path =
             testing::TempDir() + "lcdkit_differential_" + std::to_string(getpid()) + ".bmp";
         bmptest::Bmp bmp;
         bmp.bits = kBits[s.pick(0, 5)];
         bmp.width = s.pick(1, 32);
         const int rows = s.pick(1, 32);
         // In a BMP a negative height marks rows stored from top to bottom, so both row orders are
         // covered.
         bmp.height = s.one_in(4) ? -rows : rows;
         if (bmp.bits <= 8) {
             // One entry for each value a pixel can take: 2, 16 or 256. Deeper images keep the
             // palette empty.
             bmp.palette.resize(size_t{1} << bmp.bits);
             for (uint32_t &entry : bmp.palette) {
                 entry = s.random()() & 0xFFFFFF;
             }
         }
         // Bits are rounded up to whole bytes: 9 pixels of 1 bit take (9 + 7) / 8 = 2 bytes, 5
         // pixels of 4 bits take 3.
         const size_t row_bytes = (size_t{bmp.bits} * static_cast<size_t>(bmp.width) + 7) / 8;
         bmp.rows.assign(static_cast<size_t>(rows), bmptest::Row(row_bytes));
         for (bmptest::Row &row : bmp.rows) {
             for (uint8_t &b : row) {
                 b = static_cast<uint8_t>(s.random()());
             }
         }
         std::vector<uint8_t> bytes = bmp.bytes();
         // Cut short now and then, keeping a pixel byte.
         const size_t pixels_at = 54 + 4 * bmp.palette.size();
         if (s.one_in(5)) {
             bytes.resize(static_cast<size_t>(
                 s.pick(static_cast<int>(pixels_at) + 1, static_cast<int>(bytes.size()))));
         }
         // The temporary stream is closed at the end of this statement, so the whole file is
         // written before either side reads it.
         std::ofstream(path, std::ios::binary)
             .write(reinterpret_cast<const char *>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
         // The path is static and needs no capture; the draw holds nothing of bmp or bytes, which
         // end with this function.
         return [](const Calls &c) { c.bmp(path.c_str()); };
     }},
};

// GoogleTest finds this overload through the type's namespace and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const CallKind &kind, std::ostream *os) { *os << kind.name; }

class RandomSweep : public testing::TestWithParam<CallKind> {};

// Runs all cases of one call in a single test. Failures are reported with the case number and
// target, and the loop goes on until three have been found, so that a broken call does not flood
// the log.
TEST_P(RandomSweep, SameCellsAndLinesAsThePixelPath)
{
    const CallKind &kind = GetParam();
    // Kinds with the same count share a seed: line, rectangle and circle all start from 0x1CD0 +
    // 20000 = 27376 and so see the same first target.
    Sweep sweep(0x1CD0 + static_cast<uint32_t>(kind.cases));
    // Lives outside the loop and is refilled by the kinds that need it. The draw may point into
    // it, so it must not change before difference returns.
    std::vector<unsigned char> data;
    int failures = 0;
    for (int i = 0; i < kind.cases && failures < 3; ++i) {
        const Target t = sweep.target();
        // Target, start cells and arguments come from one generator in this order. An added or
        // dropped pick anywhere shifts everything after it, so a reported case number holds only
        // for unchanged code.
        const std::vector<uint16_t> start = cells_for(t, sweep.random());
        const Draw draw = kind.make(sweep, t, data);
        const std::string diff = difference(t, start, draw);
        if (!diff.empty()) {
            ++failures;
            ADD_FAILURE() << kind.name << " case " << i << ", " << describe(t) << ": " << diff;
        }
    }
}

// The names of the kinds become test names, which lets a single call's sweep be chosen with a
// filter.
INSTANTIATE_TEST_SUITE_P(Calls, RandomSweep, testing::ValuesIn(kCallKinds),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
