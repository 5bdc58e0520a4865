// Geometric primitives: dots, lines, rectangles, circles, and the messages of
// rejected positions.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "GUI_Paint.h"
#include "paint_canvas.h"

namespace paint_test {
namespace {

const std::string POINT_RANGE = "Debug : Paint_DrawPoint Input exceeds the normal display range";
const std::string LINE_RANGE = "Debug : Paint_DrawLine Input exceeds the normal display range";
// Carries no function name, unlike the point, line and circle messages. The texts are compared in
// full, so the difference has to stay.
const std::string RECT_RANGE = "Debug : Input exceeds the normal display range";
const std::string CIRCLE_RANGE = "Debug : Paint_DrawCircle Input exceeds the normal display range";
const std::string BOUNDARY = "Debug : Exceeding display boundaries";

// One expected block for one size and style. The around style with size n covers columns x - n to
// x + n - 2 and rows y - n to y + n - 1; the right-up style covers a square of n - 1 pixels from
// (x - 1, y - 1). Size 5 around (10, 10) is therefore columns 5 to 13 and rows 5 to 14.
struct DotCase {
    DOT_PIXEL size;
    DOT_STYLE style;
    int x0, y0, x1, y1;  // covered block, inclusive; x1 < x0 for none
};

TEST(PaintDrawPoint, ShapesOfBothStylesAndSeveralSizes)
{
    // Point (10, 10) on a 20 x 20 image.
    const DotCase cases[] = {
        {DOT_PIXEL_1X1, DOT_FILL_AROUND, 9, 9, 9, 10},
        {DOT_PIXEL_2X2, DOT_FILL_AROUND, 8, 8, 10, 11},
        {DOT_PIXEL_3X3, DOT_FILL_AROUND, 7, 7, 11, 12},
        {DOT_PIXEL_5X5, DOT_FILL_AROUND, 5, 5, 13, 14},
        {DOT_PIXEL_8X8, DOT_FILL_AROUND, 2, 2, 16, 17},
        {DOT_PIXEL_1X1, DOT_FILL_RIGHTUP, 0, 0, -1, -1},
        {DOT_PIXEL_2X2, DOT_FILL_RIGHTUP, 9, 9, 9, 9},
        {DOT_PIXEL_3X3, DOT_FILL_RIGHTUP, 9, 9, 10, 10},
        {DOT_PIXEL_8X8, DOT_FILL_RIGHTUP, 9, 9, 15, 15},
        // Every style but DOT_FILL_AROUND is the right-up shape.
        {DOT_PIXEL_3X3, static_cast<DOT_STYLE>(0), 9, 9, 10, 10},
        {DOT_PIXEL_3X3, static_cast<DOT_STYLE>(3), 9, 9, 10, 10},
        {DOT_PIXEL_3X3, static_cast<DOT_STYLE>(0x80000000u), 9, 9, 10, 10},
        // Sizes outside the enumeration draw nothing.
        {static_cast<DOT_PIXEL>(0), DOT_FILL_AROUND, 0, 0, -1, -1},
        {static_cast<DOT_PIXEL>(9), DOT_FILL_AROUND, 0, 0, -1, -1},
        {static_cast<DOT_PIXEL>(0xFFFFFFFFu), DOT_FILL_RIGHTUP, 0, 0, -1, -1},
    };
    for (const DotCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " style " << c.style);
        // A fresh canvas for each case, constructed before the call because the drawing functions
        // write into the image that is bound at that moment.
        Canvas canvas(20, 20);
        EXPECT_EQ(output_of([&] { Paint_DrawPoint(10, 10, INK, c.size, c.style); }), "");
        // Compares the whole picture, so a pixel outside the block fails the test just like a
        // missing one inside it.
        EXPECT_EQ(canvas.picture(), block(20, 20, c.x0, c.y0, c.x1, c.y1));
        EXPECT_TRUE(canvas.guard_intact());
    }
}

TEST(PaintDrawPoint, SmallDotsAsPictures)
{
    Canvas canvas(8, 6);
    // The three dots do not overlap: the first covers column 0 in rows 1 and 2, the second columns
    // 2 to 4 in rows 0 to 3, the third columns 6 and 7 in rows 3 and 4.
    Paint_DrawPoint(1, 2, INK, DOT_PIXEL_1X1, DOT_FILL_AROUND);
    Paint_DrawPoint(4, 2, INK, DOT_PIXEL_2X2, DOT_FILL_AROUND);
    Paint_DrawPoint(7, 4, INK, DOT_PIXEL_3X3, DOT_FILL_RIGHTUP);
    EXPECT_EQ(canvas.picture(), join({
                                    "..###...",
                                    "#.###...",
                                    "#.###...",
                                    "..###.##",
                                    "......##",
                                    "........",
                                }));
}

TEST(PaintDrawPoint, PixelsLeftOfOrAboveTheImageAreDroppedSilently)
{
    Canvas canvas(6, 4);
    // Size 1 at the origin covers column -1 in rows -1 and 0, so no pixel of it lands in the
    // image.
    EXPECT_EQ(output_of([] { Paint_DrawPoint(0, 0, INK, DOT_PIXEL_1X1, DOT_FILL_AROUND); }), "");
    EXPECT_EQ(canvas.picture(), blank(6, 4));
    // Columns -1..1, rows -2..1.
    EXPECT_EQ(output_of([] { Paint_DrawPoint(1, 0, INK, DOT_PIXEL_2X2, DOT_FILL_AROUND); }), "");
    // The canvas is still blank from the first dot, so this picture is the second dot alone:
    // columns 0 and 1 of rows 0 and 1 are what remains of it.
    EXPECT_EQ(canvas.picture(), join({"##....", "##....", "......", "......"}));
}

// Each rejected call prints its line once and draws nothing; each accepted
// edge position prints nothing.
struct RangeCase {
    const char *name;
    // Held as a function so that the call runs only after the loop has set up its canvas and
    // started to capture the output.
    std::function<void()> draw;
    std::string output;
};

// Each case moves one argument just out of range and leaves the others valid, so a missing test on
// that argument shows up by name. The first rejected column is 9, as 8 is still accepted; for a
// circle's centre row it is already 6, the height itself.
TEST(PaintRangeTests, RejectedPositionsPrintTheirLine)
{
    // 8 x 6 image: Width 8, Height 6.
    const RangeCase rejected[] = {
        {"point x", [] { Paint_DrawPoint(9, 0, INK, DOT_PIXEL_1X1, DOT_FILL_AROUND); },
         POINT_RANGE},
        {"point y", [] { Paint_DrawPoint(0, 7, INK, DOT_PIXEL_1X1, DOT_FILL_AROUND); },
         POINT_RANGE},
        {"point wrapped", [] { Paint_DrawPoint(65535, 1, INK, DOT_PIXEL_1X1, DOT_FILL_AROUND); },
         POINT_RANGE},
        {"line xstart", [] { Paint_DrawLine(9, 1, 2, 2, INK, DOT_PIXEL_1X1, LINE_STYLE_SOLID); },
         LINE_RANGE},
        {"line ystart", [] { Paint_DrawLine(1, 7, 2, 2, INK, DOT_PIXEL_1X1, LINE_STYLE_SOLID); },
         LINE_RANGE},
        {"line xend", [] { Paint_DrawLine(1, 1, 9, 2, INK, DOT_PIXEL_1X1, LINE_STYLE_SOLID); },
         LINE_RANGE},
        {"line yend", [] { Paint_DrawLine(1, 1, 2, 7, INK, DOT_PIXEL_1X1, LINE_STYLE_SOLID); },
         LINE_RANGE},
        {"rect xstart", [] { Paint_DrawRectangle(9, 1, 2, 2, INK, DOT_PIXEL_1X1, DRAW_FILL_FULL); },
         RECT_RANGE},
        {"rect ystart",
         [] { Paint_DrawRectangle(1, 7, 2, 2, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); }, RECT_RANGE},
        {"rect xend", [] { Paint_DrawRectangle(1, 1, 9, 2, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); },
         RECT_RANGE},
        {"rect yend", [] { Paint_DrawRectangle(1, 1, 2, 7, INK, DOT_PIXEL_1X1, DRAW_FILL_FULL); },
         RECT_RANGE},
        {"circle x", [] { Paint_DrawCircle(9, 2, 1, INK, DOT_PIXEL_1X1, DRAW_FILL_FULL); },
         CIRCLE_RANGE},
        {"circle y at height",
         [] { Paint_DrawCircle(2, 6, 1, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); }, CIRCLE_RANGE},
        {"circle y", [] { Paint_DrawCircle(2, 7, 1, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); },
         CIRCLE_RANGE},
    };
    for (const RangeCase &c : rejected) {
        SCOPED_TRACE(c.name);
        Canvas canvas(8, 6);
        // An exact comparison, so the line may appear only once. A filled rectangle that reached
        // its lines before testing the range would print the line message as well.
        EXPECT_EQ(output_of(c.draw), lines(c.output));
        EXPECT_EQ(canvas.picture(), blank(8, 6));
    }
}

TEST(PaintRangeTests, PositionsAtTheWidthOrHeightAreAccepted)
{
    // Dots of size 1 cover the column left of their point, so a point at the
    // width still lands inside; its row must stay above the height.
    const std::pair<const char *, std::function<void()>> accepted[] = {
        {"point", [] { Paint_DrawPoint(8, 1, INK, DOT_PIXEL_1X1, DOT_FILL_AROUND); }},
        {"line", [] { Paint_DrawLine(8, 1, 8, 1, INK, DOT_PIXEL_1X1, LINE_STYLE_SOLID); }},
        {"rect", [] { Paint_DrawRectangle(8, 1, 8, 1, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); }},
        {"circle", [] { Paint_DrawCircle(8, 1, 0, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); }},
    };
    // All four calls come down to the same single dot at (8, 1), which covers column 7 in rows 0
    // and 1, so one picture serves them all. The rectangle draws it as four lines of one dot, the
    // circle of radius 0 as eight equal dots.
    for (const auto &[name, draw] : accepted) {
        SCOPED_TRACE(name);
        Canvas canvas(8, 6);
        EXPECT_EQ(output_of(draw), "");
        EXPECT_EQ(canvas.picture(),
                  join({".......#", ".......#", "........", "........", "........", "........"}));
    }
}

// A line case in a small box: its end points and the dots it must draw.
struct LineCase {
    const char *name;
    int xs, ys, xe, ye;
    // One string for each row. The size of this picture is also the box that apply() mirrors
    // within, so it must fit the end points exactly, without a margin.
    std::vector<std::string> dots;
};

// The eight symmetries of the square: the algorithm only looks at |dx|, |dy|
// and the directions, so a mirrored line draws the mirrored dots, and a
// transposed expectation serves the octant mirrored at the diagonal.
struct Symmetry {
    const char *name;
    bool transpose, flip_x, flip_y;
};
constexpr Symmetry SYMMETRIES[] = {
    {"identity", false, false, false},
    {"flip x", false, true, false},
    {"flip y", false, false, true},
    {"reversed", false, true, true},
    {"transposed", true, false, false},
    {"transposed, flip x", true, true, false},
    {"transposed, flip y", true, false, true},
    {"transposed, reversed", true, true, true},
};

// Maps a point of a w x h box into the mirrored box. The transposition comes first and swaps the
// extents too, because the flips work in the transposed box: with "transposed, flip x", the point
// (2, 1) of a 3 x 2 box becomes (1, 2) in a 2 x 3 box and then (0, 2).
std::pair<int, int> apply(const Symmetry &s, int x, int y, int w, int h)
{
    if (s.transpose) {
        std::swap(x, y);
        std::swap(w, h);
    }
    return {s.flip_x ? w - 1 - x : x, s.flip_y ? h - 1 - y : y};
}

// Draws each line in all eight orientations and expects the picture mapped in the same way. This
// works for ties too: both step tests of the algorithm include equality, so swapping the axes
// swaps the tests. A reversed line is a case of its own, since a tie is settled from the starting
// end: (0, 0) to (2, 1) gives two dots in the lower row, the way back two in the upper one.
TEST(PaintDrawLine, DotsMatchTheirPictureInEveryOctant)
{
    const LineCase cases[] = {
        {"one dot", 0, 0, 0, 0, {"#"}},
        {"three by one", 0, 0, 3, 1, {"##..", "..##"}},
        {"three by one, reversed", 3, 1, 0, 0, {"##..", "..##"}},
        {"two by one, tie in y", 0, 0, 2, 1, {"#..", ".##"}},
        {"two by one, reversed", 2, 1, 0, 0, {"##.", "..#"}},
        {"four by one, late tie", 0, 0, 4, 1, {"##...", "..###"}},
        {"five by two", 0, 0, 5, 2, {"##....", "..##..", "....##"}},
        {"diagonal", 0, 0, 3, 3, {"#...", ".#..", "..#.", "...#"}},
        {"horizontal", 0, 0, 4, 0, {"#####"}},
    };
    // Keeps the dots off the edges. A size-1 dot reaches one column left and one row up, and the
    // longest picture, 6 dots, ends at 2 + 5 = 7, well inside the 10 x 10 canvas in both
    // directions.
    constexpr int OFFSET = 2;
    constexpr uint16_t SIZE = 10;
    for (const LineCase &c : cases) {
        const int w = static_cast<int>(c.dots[0].size());
        const int h = static_cast<int>(c.dots.size());
        for (const Symmetry &s : SYMMETRIES) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << s.name);
            std::vector<std::string> dots(SIZE, std::string(SIZE, '.'));
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const auto [tx, ty] = apply(s, x, y, w, h);
                    // Moves the expected dot with the same mapping as the end points below, so the
                    // two cannot disagree about the orientation.
                    dots[OFFSET + ty][OFFSET + tx] = c.dots[y][x];
                }
            }
            const auto [xs, ys] = apply(s, c.xs, c.ys, w, h);
            const auto [xe, ye] = apply(s, c.xe, c.ye, w, h);
            const auto at = [](int v) { return static_cast<uint16_t>(OFFSET + v); };
            // Copied into an array because the lambda below captures by reference, and structured
            // bindings such as xs cannot be captured by a lambda before C++20.
            const uint16_t ends[] = {at(xs), at(ys), at(xe), at(ye)};

            Canvas canvas(SIZE, SIZE);
            const std::string out = output_of([&] {
                Paint_DrawLine(ends[0], ends[1], ends[2], ends[3], INK, DOT_PIXEL_1X1,
                               LINE_STYLE_SOLID);
            });
            EXPECT_EQ(out, "");
            // The grid marks the dots' positions, not pixels; stamp turns each mark into the
            // pixels that a dot of the given size covers.
            EXPECT_EQ(canvas.picture(), stamp(dots, 1));
            EXPECT_TRUE(canvas.guard_intact());
        }
    }
}

TEST(PaintDrawLine, WidthIsTheDotSize)
{
    Canvas canvas(10, 8);
    // The width changes only the dots, not the path: dx = 3 and dy = -1 lead through (3, 3), (4,
    // 3), (5, 4) and (6, 4), as they would at size 1.
    Paint_DrawLine(3, 3, 6, 4, INK, DOT_PIXEL_2X2, LINE_STYLE_SOLID);
    EXPECT_EQ(canvas.picture(), stamp(
                                    {
                                        "..........",
                                        "..........",
                                        "..........",
                                        "...##.....",
                                        ".....##...",
                                        "..........",
                                        "..........",
                                        "..........",
                                    },
                                    2));
}

TEST(PaintDrawLine, DottedLinePaintsEveryThirdDotWhite)
{
    // Dots at columns 1..7 of row 1; a size-1 dot covers the column to its left.
    Canvas canvas(9, 3);
    Paint_DrawLine(1, 1, 7, 1, INK, DOT_PIXEL_1X1, LINE_STYLE_DOTTED);
    // An o stands for white. The third and sixth of the seven dots are white; they sit at columns
    // 3 and 6 and so cover columns 2 and 5.
    EXPECT_EQ(canvas.picture(), join({"##o##o#..", "##o##o#..", "........."}));
}

TEST(PaintDrawLine, DottedGapsArePaintedNotSkipped)
{
    // Size 2: each dot covers three columns, the later dot wins the overlap.
    Canvas canvas(11, 5);
    // Dot 3 at column 4 paints columns 2 to 4 white, then dots 4 and 5 cover columns 3 and 4
    // again, so only column 2 stays white. The same happens to dot 6, which leaves column 5.
    Paint_DrawLine(2, 2, 8, 2, INK, DOT_PIXEL_2X2, LINE_STYLE_DOTTED);
    EXPECT_EQ(canvas.picture(),
              join({"##o##o###..", "##o##o###..", "##o##o###..", "##o##o###..", "..........."}));
}

TEST(PaintDrawLine, DottedCountRunsAcrossSteps)
{
    // Ten dots down a diagonal: 3, 6 and 9 are white.
    Canvas canvas(11, 11);
    // Each step moves in both directions and must still count as one dot. Every dot covers two
    // rows, its own and the one above, so dot 3 shows as an o in column 2 of rows 2 and 3.
    Paint_DrawLine(1, 1, 10, 10, INK, DOT_PIXEL_1X1, LINE_STYLE_DOTTED);
    EXPECT_EQ(canvas.picture(), join({
                                    "#..........",
                                    "##.........",
                                    ".#o........",
                                    "..o#.......",
                                    "...##......",
                                    "....#o.....",
                                    ".....o#....",
                                    "......##...",
                                    ".......#o..",
                                    "........o#.",
                                    ".........#.",
                                }));
}

TEST(PaintDrawLine, StylesOtherThanDottedAreSolid)
{
    // Only the one dotted value may select dots; values outside the enumeration fall back to a
    // solid line, and the last has all 32 bits set.
    for (const uint32_t style : {0u, 2u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(style);
        Canvas canvas(9, 3);
        Paint_DrawLine(1, 1, 7, 1, INK, DOT_PIXEL_1X1, static_cast<LINE_STYLE>(style));
        EXPECT_EQ(canvas.picture(), join({"#######..", "#######..", "........."}));
    }
}

struct RectangleCase {
    const char *name;
    uint16_t xs, ys, xe, ye;
    DOT_PIXEL width;
    // Kept as a plain number so that a case can pass 2, which is cast to DRAW_FILL only at the
    // call.
    uint32_t fill;
    std::vector<std::string> dots;
};

// The outline may be given by any two opposite corners, because a line can be walked either way.
// The fill counts its rows upwards and stops before the end row, so swapped columns still fill
// while swapped or equal rows draw nothing.
TEST(PaintDrawRectangle, OutlinesAndFills)
{
    const std::vector<std::string> outline = {
        "........", "........", "..####..", "..#..#..", "..####..", "........", "........",
    };
    // The fill from row 2 to row 4 draws rows 2 and 3 only. These are rows of dots; as each dot
    // also covers the row above it, the pixels reach from row 1 to row 3.
    const std::vector<std::string> rows_2_and_3 = {
        "........", "........", "..####..", "..####..", "........", "........", "........",
    };
    const std::vector<std::string> row_2 = {
        "........", "........", "..####..", "........", "........", "........", "........",
    };
    const std::vector<std::string> none(7, "........");
    const RectangleCase cases[] = {
        {"outline", 2, 2, 5, 4, DOT_PIXEL_1X1, DRAW_FILL_EMPTY, outline},
        {"outline, corners swapped", 5, 4, 2, 2, DOT_PIXEL_1X1, DRAW_FILL_EMPTY, outline},
        {"outline, x swapped", 5, 2, 2, 4, DOT_PIXEL_1X1, DRAW_FILL_EMPTY, outline},
        {"filled leaves out the last row", 2, 2, 5, 4, DOT_PIXEL_1X1, DRAW_FILL_FULL, rows_2_and_3},
        {"filled, x swapped", 5, 2, 2, 4, DOT_PIXEL_1X1, DRAW_FILL_FULL, rows_2_and_3},
        {"filled, y swapped", 2, 4, 5, 2, DOT_PIXEL_1X1, DRAW_FILL_FULL, none},
        {"filled, one row", 2, 2, 5, 2, DOT_PIXEL_1X1, DRAW_FILL_FULL, none},
        {"outline, one row", 2, 2, 5, 2, DOT_PIXEL_1X1, DRAW_FILL_EMPTY, row_2},
        {"any non-zero fill fills", 2, 2, 5, 4, DOT_PIXEL_1X1, 2, rows_2_and_3},
        {"outline of width 2", 2, 2, 5, 4, DOT_PIXEL_2X2, DRAW_FILL_EMPTY, outline},
        {"filled of width 2", 2, 2, 5, 4, DOT_PIXEL_2X2, DRAW_FILL_FULL, rows_2_and_3},
    };
    for (const RectangleCase &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(8, 7);
        const std::string out = output_of([&] {
            Paint_DrawRectangle(c.xs, c.ys, c.xe, c.ye, INK, c.width,
                                static_cast<DRAW_FILL>(c.fill));
        });
        EXPECT_EQ(out, "");
        // The dots are the same for every line width, so one grid serves both widths and the width
        // of the case serves as the stamp size.
        EXPECT_EQ(canvas.picture(), stamp(c.dots, static_cast<int>(c.width)));
        EXPECT_TRUE(canvas.guard_intact());
    }
}

TEST(PaintDrawRectangle, OutlineDrawsEachCornerTwice)
{
    // Every dot on row 6, the height, reaches one row past the edge and
    // reports it: the left and right edges end there and the bottom edge has
    // three dots, so five lines.
    Canvas canvas(6, 6);
    const std::string out =
        output_of([] { Paint_DrawRectangle(1, 1, 3, 6, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); });
    // Row 6 passes the first range test, which allows the height itself, and fails the test
    // against the memory, which prints. The three bottom dots include both corners, which the side
    // edges have already drawn and reported once: 1 + 1 + 3 = 5.
    EXPECT_EQ(out, lines(BOUNDARY, 5));
}

struct CircleCase {
    const char *name;
    uint16_t radius;
    DOT_PIXEL width;
    uint32_t fill;
    // Separate from width because a filled circle is made of single dots: a fill of width 3 still
    // needs stamp size 1.
    int stamp_size;
    std::vector<std::string> dots;
};

// The grids mark dot centres, which is why they are symmetric about (7, 7) although the pixels of
// a dot are not. Radius 5 starts with Esp = -7 and takes the octant points (0, 5), (1, 5), (2, 5)
// and (3, 4); mirroring them eight ways gives the outline, and the fill closes each row between
// its ends.
TEST(PaintDrawCircle, OutlinesAndFills)
{
    // Centre (7, 7) on a 16 x 16 image.
    const std::vector<std::string> r0 = {
        "................", "................", "................", "................",
        "................", "................", "................", ".......#........",
        "................", "................", "................", "................",
        "................", "................", "................", "................",
    };
    const std::vector<std::string> r1_outline = {
        "................", "................", "................", "................",
        "................", "................", ".......#........", "......#.#.......",
        ".......#........", "................", "................", "................",
        "................", "................", "................", "................",
    };
    // At radius 1 the outline is just the four neighbours, since the loop ends after x = 0. The
    // fill runs from 0 to 1 in that step and so adds the centre.
    const std::vector<std::string> r1_filled = {
        "................", "................", "................", "................",
        "................", "................", ".......#........", "......###.......",
        ".......#........", "................", "................", "................",
        "................", "................", "................", "................",
    };
    const std::vector<std::string> r3_outline = {
        "................", "................", "................", "................",
        "......###.......", ".....#...#......", "....#.....#.....", "....#.....#.....",
        "....#.....#.....", ".....#...#......", "......###.......", "................",
        "................", "................", "................", "................",
    };
    const std::vector<std::string> r3_filled = {
        "................", "................", "................", "................",
        "......###.......", ".....#####......", "....#######.....", "....#######.....",
        "....#######.....", ".....#####......", "......###.......", "................",
        "................", "................", "................", "................",
    };
    const std::vector<std::string> r5_outline = {
        "................", "................", ".....#####......", "....#.....#.....",
        "...#.......#....", "..#.........#...", "..#.........#...", "..#.........#...",
        "..#.........#...", "..#.........#...", "...#.......#....", "....#.....#.....",
        ".....#####......", "................", "................", "................",
    };
    const std::vector<std::string> r5_filled = {
        "................", "................", ".....#####......", "....#######.....",
        "...#########....", "..###########...", "..###########...", "..###########...",
        "..###########...", "..###########...", "...#########....", "....#######.....",
        ".....#####......", "................", "................", "................",
    };
    // Octant points (0, 6), (1, 6), (2, 6), (3, 5), (4, 4).
    const std::vector<std::string> r6_outline = {
        "................", ".....#####......", "....#.....#.....", "...#.......#....",
        "..#.........#...", ".#...........#..", ".#...........#..", ".#...........#..",
        ".#...........#..", ".#...........#..", "..#.........#...", "...#.......#....",
        "....#.....#.....", ".....#####......", "................", "................",
    };
    // The last case differs from the rectangle: there any non-zero fill fills, while a circle is
    // filled only by DRAW_FILL_FULL itself, so 2 gives an outline.
    const CircleCase cases[] = {
        {"radius 0", 0, DOT_PIXEL_1X1, DRAW_FILL_EMPTY, 1, r0},
        {"radius 0 filled", 0, DOT_PIXEL_1X1, DRAW_FILL_FULL, 1, r0},
        {"radius 1", 1, DOT_PIXEL_1X1, DRAW_FILL_EMPTY, 1, r1_outline},
        {"radius 1 filled adds the centre", 1, DOT_PIXEL_1X1, DRAW_FILL_FULL, 1, r1_filled},
        {"radius 3", 3, DOT_PIXEL_1X1, DRAW_FILL_EMPTY, 1, r3_outline},
        {"radius 3 filled", 3, DOT_PIXEL_1X1, DRAW_FILL_FULL, 1, r3_filled},
        {"radius 5", 5, DOT_PIXEL_1X1, DRAW_FILL_EMPTY, 1, r5_outline},
        {"radius 5 filled", 5, DOT_PIXEL_1X1, DRAW_FILL_FULL, 1, r5_filled},
        {"radius 6", 6, DOT_PIXEL_1X1, DRAW_FILL_EMPTY, 1, r6_outline},
        {"radius 5 of width 2", 5, DOT_PIXEL_2X2, DRAW_FILL_EMPTY, 2, r5_outline},
        {"fill dots are single whatever the width", 5, DOT_PIXEL_3X3, DRAW_FILL_FULL, 1, r5_filled},
        {"a fill of 2 outlines", 3, DOT_PIXEL_1X1, 2, 1, r3_outline},
    };
    for (const CircleCase &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 16);
        const std::string out = output_of([&] {
            Paint_DrawCircle(7, 7, c.radius, INK, c.width, static_cast<DRAW_FILL>(c.fill));
        });
        EXPECT_EQ(out, "");
        // Uses the stamp size of the case, not its line width, because the two differ for filled
        // circles.
        EXPECT_EQ(canvas.picture(), stamp(c.dots, c.stamp_size));
        EXPECT_TRUE(canvas.guard_intact());
    }
}

// Radius 10 round (11, 11) on a 23 x 23 image. The octant points are
// (0, 10), (1, 10), (2, 10), (3, 10), (4, 9), (5, 9), (6, 8), (7, 7).
const std::vector<std::string> R10_OUTLINE = {
    ".......................", "........#######........", "......##.......##......",
    ".....#...........#.....", "....#.............#....", "...#...............#...",
    "..#.................#..", "..#.................#..", ".#...................#.",
    ".#...................#.", ".#...................#.", ".#...................#.",
    ".#...................#.", ".#...................#.", ".#...................#.",
    "..#.................#..", "..#.................#..", "...#...............#...",
    "....#.............#....", ".....#...........#.....", "......##.......##......",
    "........#######........", ".......................",
};
// The rows of the outline above, each closed between its outermost dots. A gap inside would mean
// that the runs of neighbouring octants do not meet.
const std::vector<std::string> R10_FILLED = {
    ".......................", "........#######........", "......###########......",
    ".....#############.....", "....###############....", "...#################...",
    "..###################..", "..###################..", ".#####################.",
    ".#####################.", ".#####################.", ".#####################.",
    ".#####################.", ".#####################.", ".#####################.",
    "..###################..", "..###################..", "...#################...",
    "....###############....", ".....#############.....", "......###########......",
    "........#######........", ".......................",
};

// Long enough for the decision variable to change sign back and forth: it is -17, -11, -1, 13, -5,
// 17, 11 and 13 at the eight points, and y drops by one after each value that is not negative. A
// wrong term in either update moves a dot of the outline.
TEST(PaintDrawCircle, LargerRadiusFollowsTheDecisionVariable)
{
    for (const auto &[fill, dots] :
         {std::pair{DRAW_FILL_EMPTY, R10_OUTLINE}, std::pair{DRAW_FILL_FULL, R10_FILLED}}) {
        SCOPED_TRACE(fill);
        Canvas canvas(23, 23);
        Paint_DrawCircle(11, 11, 10, INK, DOT_PIXEL_1X1, fill);
        EXPECT_EQ(canvas.picture(), stamp(dots, 1));
    }
}

TEST(PaintDrawCircle, RadiusOneDrawsEachNeighbourTwice)
{
    // Centre on the last row: the dot below it covers the row past the edge,
    // once for each of its two writes.
    Canvas canvas(6, 6);
    // The only step has x = 0, where x and -x name the same dot, so the eight writes fall on four
    // neighbours, two on each. The lower one is centred on row 6 and covers rows 5 and 6, and row
    // 6 is the one that prints.
    EXPECT_EQ(output_of([] { Paint_DrawCircle(3, 5, 1, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); }),
              lines(BOUNDARY, 2));
}

TEST(PaintDrawCircle, CrossingTheTopLeftCornerReportsEachDotOutside)
{
    // Radius 5 round (0, 0): of each step's eight dots, those with a negative
    // coordinate are rejected: four in the first step (x = 0), six in each of
    // the other three.
    Canvas canvas(12, 12);
    const std::string out =
        output_of([] { Paint_DrawCircle(0, 0, 5, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); });
    // The message is the point's and not the circle's: the centre is in range, and each dot is
    // tested for itself after its negative coordinate has wrapped to a value near 65535. The sum
    // is 4 + 3 * 6 = 22.
    EXPECT_EQ(out, lines(POINT_RANGE, 22));
    // Only the quarter with no negative coordinate remains. A centre on row 0 or column 0 still
    // counts as a dot, though half or all of its pixels fall outside.
    EXPECT_EQ(canvas.picture(), stamp(
                                    {
                                        ".....#......",
                                        ".....#......",
                                        ".....#......",
                                        "....#.......",
                                        "...#........",
                                        "###.........",
                                        "............",
                                        "............",
                                        "............",
                                        "............",
                                        "............",
                                        "............",
                                    },
                                    1));
}

TEST(PaintDrawCircle, CrossingTheRightEdgeAcceptsDotsAtTheWidth)
{
    // Radius 3 round (9, 4) on a 10 x 10 image: dots at x = 11 and 12 are
    // rejected (eight of them), dots at x = 10, the width, land in column 9.
    Canvas canvas(10, 10);
    const std::string out =
        output_of([] { Paint_DrawCircle(9, 4, 3, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); });
    // The octant points are (0, 3), (1, 3) and (2, 2). The first two steps each send two dots to x
    // = 12, the last sends four to x = 11: 2 + 2 + 4 = 8.
    EXPECT_EQ(out, lines(POINT_RANGE, 8));
    // The dots' grid is one column wider than the image.
    EXPECT_EQ(canvas.picture(), stamp(
                                    {
                                        "...........",
                                        "........###",
                                        ".......#...",
                                        "......#....",
                                        "......#....",
                                        "......#....",
                                        ".......#...",
                                        "........###",
                                        "...........",
                                        "...........",
                                    },
                                    1, 10));
    EXPECT_TRUE(canvas.guard_intact());
}

TEST(PaintDrawCircle, CentreTestsDifferBetweenColumnAndRow)
{
    Canvas canvas(8, 6);
    // Column 8 equals the width and passes. The dot on row 0 also covers row -1, which is dropped
    // without a message, so the output stays empty.
    EXPECT_EQ(output_of([] { Paint_DrawCircle(8, 0, 0, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); }),
              "");
    // Row 6 equals the height and is rejected at the centre test, so the circle's line appears
    // once and no dot is tried.
    EXPECT_EQ(output_of([] { Paint_DrawCircle(0, 6, 0, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); }),
              lines(CIRCLE_RANGE));
}

TEST(PaintDrawCircle, RadiusOf32768OrMoreDrawsNothing)
{
    Canvas canvas(8, 6);
    // As signed 16-bit values these are -32768, -25536 and -1, and a loop that runs while x <= y
    // never starts from x = 0. The fill is used because it would touch the most pixels if the loop
    // did run.
    for (const uint16_t radius : {32768, 40000, 65535}) {
        SCOPED_TRACE(radius);
        EXPECT_EQ(
            output_of([&] { Paint_DrawCircle(4, 3, radius, INK, DOT_PIXEL_1X1, DRAW_FILL_FULL); }),
            "");
        EXPECT_EQ(canvas.picture(), blank(8, 6));
    }
}

}  // namespace
}  // namespace paint_test
