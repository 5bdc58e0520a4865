// The dirty area: after every kind of drawing call, in every rotation and
// mirroring, it is exactly the box of the cells that changed.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "GUI_BMP.h"
#include "GUI_Paint.h"
#include "bmp_file.h"
#include "paint_canvas.h"
#include "scratch_dir.h"

// The prototype is written out here, not shared through a header. C linkage carries no parameter
// types, so a change to the C function's signature has to be repeated here by hand; the linker
// would not report a mismatch.
extern "C" int paint_dirty_area_from_c(uint16_t *image, PAINT_AREA *area);

namespace paint_test {
namespace {

constexpr uint16_t kWidth = 24;  // memory extent; not square, so a swapped axis shows
constexpr uint16_t kHeight = 16;
// Must differ from each cell value the cases write. A pixel painted in the colour it already has
// leaves no difference in the buffer, so changed_box would come out smaller than the area the
// library reports.
constexpr uint16_t kBackground = 0x1234;

// {written, Xstart, Ystart, Xend, Yend}; all zero when nothing was written.
using Box = std::array<int, 5>;

// Folds the return value and the record into one comparable array, so a failed take equals Box{}
// while a change of the single cell (0, 0) gives {1, 0, 0, 0, 0}. Taking also empties the area, so
// two calls in a row answer differently.
Box take()
{
    PAINT_AREA area{};
    return Paint_TakeDirtyArea(&area) ? Box{1, area.Xstart, area.Ystart, area.Xend, area.Yend}
                                      : Box{};
}

// The box of the memory pixels whose colour differs between two buffers.
Box changed_box(const std::vector<uint16_t> &before, const std::vector<uint16_t> &after,
                uint16_t depth)
{
    // Reads one pixel in memory coordinates. Rows are kWidth cells apart at both depths; at depth
    // 1 a cell holds eight pixels, leftmost in the highest bit, so only the first three cells of a
    // row are used. Pixel (10, 2) is cell 1 + 2 * 24 = 49, shifted right by 5.
    const auto pixel = [depth](const std::vector<uint16_t> &cells, int x, int y) {
        if (depth == 1) {
            return (cells[x / 8 + y * kWidth] >> (7 - x % 8)) & 1;
        }
        return int{cells[x + y * kWidth]};
    };
    Box box{};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (pixel(before, x, y) == pixel(after, x, y)) {
                continue;
            }
            // The first difference seeds both corners; starting from zeros instead would pull the
            // minimum to column 0 and row 0. The edges are inclusive, so changes at (5, 9) and
            // (20, 2) give {1, 5, 2, 20, 9}.
            if (box[0] == 0) {
                box = {1, x, y, x, y};
            }
            box = {1, std::min(box[1], x), std::min(box[2], y), std::max(box[3], x),
                   std::max(box[4], y)};
        }
    }
    return box;
}

// 5 x 3 pixels of colours unlike the background, low byte first.
const std::vector<unsigned char> &icon()
{
    // Built once and kept for the whole process, so the pointer from data() stays valid for each
    // draw.
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b;
        for (int i = 0; i < 15; ++i) {
            // Pixel i is the colour 0xA000 + i, two bytes each, 30 bytes in all. No such value
            // equals kBackground in either byte order.
            b.insert(b.end(), {static_cast<unsigned char>(i), 0xA0});
        }
        return b;
    }();
    return bytes;
}

// A 3 x 2 24-bit picture that the loader draws at the image's origin.
std::string bmp_path(const testsupport::ScratchDir &dir)
{
    bmptest::Bmp bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.rows = {bmptest::bgr({{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}),
                bmptest::bgr({{9, 9, 9}, {200, 100, 50}, {1, 2, 3}})};
    const std::vector<uint8_t> bytes = bmp.bytes();
    // The content is built from a pair of iterators because a BMP holds zero bytes, at which a
    // plain C string would end.
    return dir.file("picture.bmp", std::string(bytes.begin(), bytes.end()));
}

struct DrawCase {
    const char *name;
    std::function<void()> draw;
};

// Every position lies inside 16 x 16, so the whole table fits every rotation;
// some shapes cross an edge on purpose.
const std::vector<DrawCase> &draw_cases()
{
    // These are static so that the lambdas below can name bmp without capturing it, and so that
    // the directory object lives as long as the table: the BMP case opens the file again for each
    // orientation.
    static const testsupport::ScratchDir dir;
    static const std::string bmp = bmp_path(dir);
    static const std::vector<DrawCase> cases = {
        {"pixel", [] { Paint_SetPixel(3, 5, INK); }},
        {"pixel dropped", [] { Paint_SetPixel(200, 5, INK); }},
        {"line", [] { Paint_DrawLine(2, 3, 11, 7, INK, DOT_PIXEL_1X1, LINE_STYLE_SOLID); }},
        {"steep line", [] { Paint_DrawLine(9, 14, 6, 1, INK, DOT_PIXEL_1X1, LINE_STYLE_SOLID); }},
        {"wide line over the edge",
         [] { Paint_DrawLine(0, 1, 5, 9, INK, DOT_PIXEL_3X3, LINE_STYLE_SOLID); }},
        {"dotted line", [] { Paint_DrawLine(1, 2, 13, 2, INK, DOT_PIXEL_2X2, LINE_STYLE_DOTTED); }},
        {"point", [] { Paint_DrawPoint(7, 8, INK, DOT_PIXEL_4X4, DOT_FILL_RIGHTUP); }},
        {"rectangle",
         [] { Paint_DrawRectangle(2, 3, 12, 9, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); }},
        {"filled rectangle",
         [] { Paint_DrawRectangle(4, 1, 10, 12, INK, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
        {"circle over the edge",
         [] { Paint_DrawCircle(3, 4, 6, INK, DOT_PIXEL_1X1, DRAW_FILL_EMPTY); }},
        {"filled circle", [] { Paint_DrawCircle(8, 8, 5, INK, DOT_PIXEL_1X1, DRAW_FILL_FULL); }},
        {"clear window", [] { Paint_ClearWindows(2, 3, 9, 7, INK); }},
        {"opaque text", [] { Paint_DrawString_EN(1, 2, "Ab", &Font8, 0x07E0, INK); }},
        {"transparent text", [] { Paint_DrawString_EN(1, 2, "Ab", &Font8, 0xFFFF, INK); }},
        {"number", [] { Paint_DrawNum(0, 7, -4, &Font12, 0x07E0, INK); }},
        {"image", [] { Paint_DrawImage(icon().data(), 2, 3, 5, 3); }},
        {"image over the edge", [] { Paint_DrawImage(icon().data(), 21, 14, 5, 3); }},
        {"clear", [] { Paint_Clear(INK); }},
        {"bitmap",
         [] {
             // One byte for each cell of the buffer, 24 * 16 = 384. The vector only has to live
             // until the call returns.
             const std::vector<unsigned char> bytes(kWidth * kHeight, 0xC3);
             Paint_DrawBitMap(bytes.data());
         }},
        {"BMP", [] { GUI_ReadBmp(bmp.c_str()); }},
    };
    return cases;
}

struct Orientation {
    uint16_t rotate;
    uint8_t mirror;
};

// Runs each case on a fresh buffer in every rotation and mirroring and compares the reported area
// with the difference between two snapshots. The expectation comes from the buffer alone, so it
// needs no knowledge of how a shape is drawn.
void expect_area_is_the_change(uint16_t depth, const std::vector<const char *> &skip = {})
{
    for (const DrawCase &c : draw_cases()) {
        // Searching for a std::string makes the comparison go by text; comparing two char pointers
        // would only compare addresses.
        if (std::find(skip.begin(), skip.end(), std::string(c.name)) != skip.end()) {
            continue;
        }
        for (uint16_t rotate : {0, 90, 180, 270}) {
            // Counts through the mirror constants, so they have to stay consecutive, with
            // MIRROR_NONE the lowest and MIRROR_ORIGIN the highest.
            for (uint8_t mirror = MIRROR_NONE; mirror <= MIRROR_ORIGIN; ++mirror) {
                // At depth 1 a non-zero colour sets bits, so the cells start at zero and such a
                // write shows. Filling them with kBackground would leave some bits set beforehand
                // and hide writes.
                std::vector<uint16_t> cells(kWidth * kHeight, depth == 1 ? 0 : kBackground);
                output_of([&] {
                    Paint_NewImage(cells.data(), kWidth, kHeight, rotate, 0, depth);
                    Paint_SetMirroring(mirror);
                    Paint_TrackDirtyArea(1);
                });
                // Copied after the setup, so that only the drawing call can account for a
                // difference.
                const std::vector<uint16_t> before = cells;
                output_of(c.draw);
                SCOPED_TRACE(std::string(c.name) + ", rotate " + std::to_string(rotate) +
                             ", mirror " + std::to_string(mirror));
                EXPECT_EQ(take(), changed_box(before, cells, depth));
                EXPECT_EQ(take(), Box{}) << "taking the area starts an empty one";
            }
        }
    }
}

TEST(PaintDirtyArea, IsTheBoxOfTheChangedCellsForEveryCallAndOrientation)
{
    expect_area_is_the_change(16);
}

// At depth 1 the box counts pixels. The whole-buffer copies and the colour
// sources store cells, not bits, so they are covered at colour depth only.
TEST(PaintDirtyArea, CountsPixelsAtDepthOne)
{
    expect_area_is_the_change(1, {"image", "image over the edge", "clear", "bitmap", "BMP"});
}

TEST(PaintDirtyArea, GrowsOverSeveralCallsUntilTaken)
{
    std::vector<uint16_t> cells(kWidth * kHeight);
    Paint_NewImage(cells.data(), kWidth, kHeight, 0, 0, 16);
    Paint_TrackDirtyArea(1);
    EXPECT_EQ(take(), Box{});
    Paint_SetPixel(5, 9, INK);
    Paint_SetPixel(20, 2, INK);
    Paint_SetPixel(7, 4, INK);
    // The third pixel, (7, 4), lies inside the box spanned by the first two and must not move an
    // edge.
    EXPECT_EQ(take(), (Box{1, 5, 2, 20, 9}));

    Paint_SetPixel(1, 1, INK);
    // A null record still reports that there was an area and still empties it, which the next take
    // confirms.
    EXPECT_EQ(Paint_TakeDirtyArea(nullptr), 1);
    EXPECT_EQ(take(), Box{});

    // A failed take leaves the caller's record as it was.
    PAINT_AREA area = {1, 2, 3, 4};
    // The area is empty by now, so the record must keep the values 1 to 4 it was given.
    EXPECT_EQ(Paint_TakeDirtyArea(&area), 0);
    EXPECT_EQ((Box{1, area.Xstart, area.Ystart, area.Xend, area.Yend}), (Box{1, 1, 2, 3, 4}));
}

TEST(PaintDirtyArea, NewAndSelectedImagesStartEmpty)
{
    std::vector<uint16_t> first(kWidth * kHeight);
    std::vector<uint16_t> second(kWidth * kHeight);
    Paint_NewImage(first.data(), kWidth, kHeight, 0, 0, 16);
    Paint_TrackDirtyArea(1);
    Paint_SetPixel(3, 3, INK);
    // Binding other memory has to drop the area, as its coordinates belong to the first buffer.
    Paint_SelectImage(second.data());
    EXPECT_EQ(take(), Box{});

    // Makes the area non-empty again. Without this pixel the check after Paint_NewImage would pass
    // whatever that call does.
    Paint_SetPixel(4, 4, INK);
    Paint_NewImage(first.data(), kWidth, kHeight, 90, 0, 16);
    EXPECT_EQ(take(), Box{});
}

// Relies on each test running in a process of its own (see tests/CMakeLists.txt).
TEST(PaintDirtyArea, IsKeptOnlyWhileTracking)
{
    std::vector<uint16_t> cells(kWidth * kHeight);
    Paint_NewImage(cells.data(), kWidth, kHeight, 0, 0, 16);
    Paint_SetPixel(1, 2, INK);
    Paint_DrawCircle(8, 8, 3, INK, DOT_PIXEL_1X1, DRAW_FILL_FULL);
    Paint_Clear(INK);
    EXPECT_EQ(take(), Box{}) << "off at start";

    Paint_TrackDirtyArea(1);
    Paint_SetPixel(1, 2, INK);
    // Turned on a second time with a pixel still pending: the repeated call must empty the area as
    // well.
    Paint_TrackDirtyArea(1);
    EXPECT_EQ(take(), Box{}) << "turning it on starts an empty area";
    Paint_SetPixel(1, 2, INK);
    Paint_TrackDirtyArea(0);
    // Drawing goes on after the switch-off, so the check covers both the pixel dropped by it and
    // the calls made while tracking is off.
    Paint_SetPixel(3, 4, INK);
    Paint_DrawLine(0, 0, 9, 9, INK, DOT_PIXEL_1X1, LINE_STYLE_SOLID);
    Paint_Clear(INK);
    EXPECT_EQ(take(), Box{}) << "turning it off drops the area";
}

TEST(PaintDirtyArea, WorksFromC)
{
    std::vector<uint16_t> cells(4 * 3);
    PAINT_AREA area{};
    EXPECT_EQ(paint_dirty_area_from_c(cells.data(), &area), 1);
    // The C function draws the single pixel (2, 1), so both inclusive corners are that cell.
    EXPECT_EQ((Box{1, area.Xstart, area.Ystart, area.Xend, area.Yend}), (Box{1, 2, 1, 2, 1}));
}

}  // namespace
}  // namespace paint_test
