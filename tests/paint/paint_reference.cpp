/*
 * Draws pixels, lines, shapes, text and BMP files in the plainest way, so that the result is easy
 * to check against the rules. Shapes break down into DrawLine and DrawPoint, strings into
 * DrawChar, and all of them end in SetPixel, which alone applies rotation, mirroring, depth and
 * byte order. The only shared state is the global Paint record, so an image has to be bound before
 * a call. The lines printed on standard output are part of the result: their text, number and
 * order count as much as the pixels.
 */
#include "paint_reference.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace reference {

void SetPixel(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color)
{
    // The test lets a coordinate equal to the width or height through. On an unrotated 8 x 6 image
    // x = 9 is dropped silently here, while x = 8 goes on to the memory test below and prints a
    // line.
    if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
        return;
    }
    uint16_t X;
    uint16_t Y;
    switch (Paint.Rotate) {
    case 0:
        X = Xpoint;
        Y = Ypoint;
        break;
    case 90:
        // With WidthMemory 24 the point (2, 3) goes to X 20, Y 2. Ypoint 24 gives -1, which wraps
        // to 65535 and is caught by the memory test.
        X = static_cast<uint16_t>(Paint.WidthMemory - Ypoint - 1);
        Y = Xpoint;
        break;
    case 180:
        X = static_cast<uint16_t>(Paint.WidthMemory - Xpoint - 1);
        Y = static_cast<uint16_t>(Paint.HeightMemory - Ypoint - 1);
        break;
    case 270:
        X = Ypoint;
        Y = static_cast<uint16_t>(Paint.HeightMemory - Xpoint - 1);
        break;
    default:
        // An unknown rotation draws nothing; X and Y have no value at this point.
        return;
    }
    // Mirroring works on memory coordinates, after the rotation. A coordinate outside memory stays
    // outside: with WidthMemory 24, X = 65535 mirrors to 24 and X = 24 mirrors to 65535.
    switch (Paint.Mirror) {
    case MIRROR_NONE:
        break;
    case MIRROR_HORIZONTAL:
        X = static_cast<uint16_t>(Paint.WidthMemory - X - 1);
        break;
    case MIRROR_VERTICAL:
        Y = static_cast<uint16_t>(Paint.HeightMemory - Y - 1);
        break;
    case MIRROR_ORIGIN:
        X = static_cast<uint16_t>(Paint.WidthMemory - X - 1);
        Y = static_cast<uint16_t>(Paint.HeightMemory - Y - 1);
        break;
    default:
        return;
    }
    if (X >= Paint.WidthMemory || Y >= Paint.HeightMemory) {
        puts("Debug : Exceeding display boundaries\r");
        return;
    }
    if (Paint.Depth == 1) {
        // Eight pixels share a cell, leftmost in the highest bit: X = 10 is cell 1 of its row,
        // mask 0x20. Only the low byte of the cell is kept, and only colour 0 clears the bit; any
        // other colour sets it.
        const uint32_t Addr = (X >> 3) + Y * uint32_t{Paint.WidthByte};
        const uint8_t Rdata = static_cast<uint8_t>(Paint.Image[Addr]);
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (X & 7));
        Paint.Image[Addr] = Color == 0 ? static_cast<uint8_t>(Rdata & ~bit) : Rdata | bit;
    } else {
        const uint32_t Addr = X + Y * uint32_t{Paint.WidthByte};
        // Cells hold the colour with its bytes swapped, so 0xF800 is stored as 0x00F8.
        Paint.Image[Addr] = static_cast<uint16_t>((Color << 8) | (Color >> 8));
    }
}

void ClearWindows(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color)
{
    // The end column and row are left out, so equal or reversed bounds draw nothing.
    for (uint16_t Y = Ystart; Y < Yend; Y++) {
        for (uint16_t X = Xstart; X < Xend; X++) {
            SetPixel(X, Y, Color);
        }
    }
}

void DrawImage(const unsigned char *image, uint16_t xStart, uint16_t yStart, uint16_t W_Image,
               uint16_t H_Image)
{
    for (uint32_t j = 0; j < H_Image; j++) {
        for (uint32_t i = 0; i < W_Image; i++) {
            // Clips against the memory extents, not the rotated ones, and adds in 32 bits so that
            // a large start cannot wrap back into the image. In a rotated image SetPixel still
            // rejects what lies outside.
            if (xStart + i < Paint.WidthMemory && yStart + j < Paint.HeightMemory) {
                // The source keeps its full row length even where columns are clipped: with
                // W_Image 5, pixel (2, 1) is k = 7, bytes 14 and 15, low byte first.
                const size_t k = j * W_Image + i;
                SetPixel(static_cast<uint16_t>(xStart + i), static_cast<uint16_t>(yStart + j),
                         static_cast<uint16_t>(image[2 * k] | image[2 * k + 1] << 8));
            }
        }
    }
}

void DrawPoint(uint16_t Xpoint, uint16_t Ypoint, uint16_t Color, DOT_PIXEL Dot_Pixel,
               DOT_STYLE Dot_Style)
{
    if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
        puts("Debug : Paint_DrawPoint Input exceeds the normal display range\r");
        return;
    }
    if (Dot_Pixel < DOT_PIXEL_1X1 || Dot_Pixel > DOT_PIXEL_8X8) {
        return;
    }
    const auto n = static_cast<int16_t>(Dot_Pixel);
    // Size n covers columns x - n to x + n - 2 and rows y - n to y + n - 1, one row more than
    // columns: size 2 at (10, 10) covers columns 8 to 10 and rows 8 to 11. Positions below zero
    // wrap to values near 65535, which SetPixel drops silently.
    if (Dot_Style == DOT_FILL_AROUND) {
        for (int16_t XDir_Num = 0; XDir_Num < 2 * n - 1; XDir_Num++) {
            for (int16_t YDir_Num = 0; YDir_Num < 2 * n; YDir_Num++) {
                SetPixel(static_cast<uint16_t>(Xpoint + XDir_Num - n),
                         static_cast<uint16_t>(Ypoint + YDir_Num - n), Color);
            }
        }
    } else {
        // A square of n - 1 pixels starting at (x - 1, y - 1), so size 1 draws nothing.
        for (int16_t XDir_Num = 0; XDir_Num < n - 1; XDir_Num++) {
            for (int16_t YDir_Num = 0; YDir_Num < n - 1; YDir_Num++) {
                SetPixel(static_cast<uint16_t>(Xpoint + XDir_Num - 1),
                         static_cast<uint16_t>(Ypoint + YDir_Num - 1), Color);
            }
        }
    }
}

void DrawLine(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
              DOT_PIXEL Line_width, LINE_STYLE Line_Style)
{
    if (Xstart > Paint.Width || Ystart > Paint.Height || Xend > Paint.Width ||
        Yend > Paint.Height) {
        puts("Debug : Paint_DrawLine Input exceeds the normal display range\r");
        return;
    }
    uint16_t Xpoint = Xstart;
    uint16_t Ypoint = Ystart;
    // Bresenham's algorithm with dy kept at or below zero. From (0, 0) to (2, 1): dx = 2, dy = -1,
    // Esp = 1, and the dots are (0, 0), (1, 1) and (2, 1).
    const int32_t dx = Xend - Xstart >= 0 ? Xend - Xstart : Xstart - Xend;
    const int32_t dy = Yend - Ystart <= 0 ? Yend - Ystart : Ystart - Yend;
    const int32_t XAddway = Xstart < Xend ? 1 : -1;
    const int32_t YAddway = Ystart < Yend ? 1 : -1;
    int32_t Esp = dx + dy;
    uint8_t Dotted_Len = 0;
    for (;;) {
        Dotted_Len++;
        // Counts dots, not pixels, and paints each third one white instead of skipping it. The
        // reset keeps the count at 1 to 3 on a dotted line; on other lines its wrap-around has no
        // effect.
        if (Line_Style == LINE_STYLE_DOTTED && Dotted_Len % 3 == 0) {
            DrawPoint(Xpoint, Ypoint, 0xFFFF, Line_width, DOT_FILL_AROUND);
            Dotted_Len = 0;
        } else {
            DrawPoint(Xpoint, Ypoint, Color, Line_width, DOT_FILL_AROUND);
        }
        // Fixed before both tests, because the column step changes Esp and the row step must still
        // judge the old value.
        const int32_t e2 = 2 * Esp;
        if (e2 >= dy) {
            if (Xpoint == Xend) {
                break;
            }
            Esp += dy;
            Xpoint = static_cast<uint16_t>(Xpoint + XAddway);
        }
        if (e2 <= dx) {
            if (Ypoint == Yend) {
                break;
            }
            Esp += dx;
            Ypoint = static_cast<uint16_t>(Ypoint + YAddway);
        }
    }
}

void DrawRectangle(uint16_t Xstart, uint16_t Ystart, uint16_t Xend, uint16_t Yend, uint16_t Color,
                   DOT_PIXEL Line_width, DRAW_FILL Draw_Fill)
{
    if (Xstart > Paint.Width || Ystart > Paint.Height || Xend > Paint.Width ||
        Yend > Paint.Height) {
        puts("Debug : Input exceeds the normal display range\r");
        return;
    }
    if (Draw_Fill) {
        // The last row is left out, and Ystart at or below Yend draws nothing. Swapped columns
        // still fill, since DrawLine walks either way.
        for (uint16_t Ypoint = Ystart; Ypoint < Yend; Ypoint++) {
            DrawLine(Xstart, Ypoint, Xend, Ypoint, Color, Line_width, LINE_STYLE_SOLID);
        }
    } else {
        DrawLine(Xstart, Ystart, Xend, Ystart, Color, Line_width, LINE_STYLE_SOLID);
        DrawLine(Xstart, Ystart, Xstart, Yend, Color, Line_width, LINE_STYLE_SOLID);
        DrawLine(Xend, Yend, Xend, Ystart, Color, Line_width, LINE_STYLE_SOLID);
        DrawLine(Xend, Yend, Xstart, Yend, Color, Line_width, LINE_STYLE_SOLID);
    }
}

void DrawCircle(uint16_t X_Center, uint16_t Y_Center, uint16_t Radius, uint16_t Color,
                DOT_PIXEL Line_width, DRAW_FILL Draw_Fill)
{
    if (X_Center > Paint.Width || Y_Center >= Paint.Height) {
        puts("Debug : Paint_DrawCircle Input exceeds the normal display range\r");
        return;
    }
    int16_t XCurrent = 0;
    // A radius of 32768 or more turns negative here, so the loop below never runs and nothing is
    // drawn.
    auto YCurrent = static_cast<int16_t>(Radius);
    auto Esp = static_cast<int16_t>(3 - (Radius << 1));
    // A negative sum wraps, for example -5 to 65531, and DrawPoint then rejects the dot with its
    // own line, one for each dot.
    const auto point = [&](int32_t dx, int32_t dy, DOT_PIXEL size) {
        DrawPoint(static_cast<uint16_t>(X_Center + dx), static_cast<uint16_t>(Y_Center + dy), Color,
                  size, DOT_FILL_AROUND);
    };
    while (XCurrent <= YCurrent) {
        if (Draw_Fill == DRAW_FILL_FULL) {
            // Fills from the diagonal out to the circle in all eight octants, always with single
            // dots, whatever Line_width says. Dots on the axes and diagonals are written more than
            // once, which shows in the number of messages.
            for (int32_t sCountY = XCurrent; sCountY <= YCurrent; sCountY++) {
                const int32_t x = XCurrent;
                const int32_t s = sCountY;
                point(x, s, DOT_PIXEL_1X1);
                point(-x, s, DOT_PIXEL_1X1);
                point(-s, x, DOT_PIXEL_1X1);
                point(-s, -x, DOT_PIXEL_1X1);
                point(-x, -s, DOT_PIXEL_1X1);
                point(x, -s, DOT_PIXEL_1X1);
                point(s, -x, DOT_PIXEL_1X1);
                point(s, x, DOT_PIXEL_1X1);
            }
        } else {
            const int32_t x = XCurrent;
            const int32_t y = YCurrent;
            point(x, y, Line_width);
            point(-x, y, Line_width);
            point(-y, x, Line_width);
            point(-y, -x, Line_width);
            point(-x, -y, Line_width);
            point(x, -y, Line_width);
            point(y, -x, Line_width);
            point(y, x, Line_width);
        }
        // Both updates use XCurrent before its increment. Radius 3 starts at Esp = -3 and gives
        // the octant points (0, 3), (1, 3) and (2, 2).
        if (Esp < 0) {
            Esp = static_cast<int16_t>(Esp + 4 * XCurrent + 6);
        } else {
            Esp = static_cast<int16_t>(Esp + 10 + 4 * (XCurrent - YCurrent));
            YCurrent--;
        }
        XCurrent++;
    }
}

void DrawChar(uint16_t Xpoint, uint16_t Ypoint, char Acsii_Char, sFONT *Font, uint16_t ink,
              uint16_t paper)
{
    if (Xpoint > Paint.Width || Ypoint > Paint.Height) {
        puts("Debug : Paint_DrawChar Input exceeds the normal display range\r");
        return;
    }
    const uint32_t row_bytes = Font->Width / 8u + (Font->Width % 8u ? 1u : 0u);
    const uint32_t slots = Font->Height >= 48 ? 96 : 95;
    // Codes below 0x20 wrap to huge slots, so the one comparison rejects both ends. The cast keeps
    // codes above 0x7F from turning negative.
    const uint32_t slot = static_cast<unsigned char>(Acsii_Char) - 0x20u;
    if (slot >= slots) {
        return;
    }
    const uint8_t *ptr = Font->table + slot * Font->Height * row_bytes;
    for (uint16_t Page = 0; Page < Font->Height; Page++) {
        for (uint16_t Column = 0; Column < Font->Width; Column++) {
            const auto x = static_cast<uint16_t>(Xpoint + Column);
            const auto y = static_cast<uint16_t>(Ypoint + Page);
            if (*ptr & (0x80 >> (Column % 8))) {
                SetPixel(x, y, ink);
            } else if (paper != 0xFFFF) {
                SetPixel(x, y, paper);
            }
            if (Column % 8 == 7) {
                ptr++;
            }
        }
        // Steps over the partly used last byte of a row. Width 11 moves on once at column 7 and
        // once here; width 16 moves at columns 7 and 15 and needs no step here.
        if (Font->Width % 8 != 0) {
            ptr++;
        }
    }
}

void DrawString_EN(uint16_t Xstart, uint16_t Ystart, const char *pString, sFONT *Font,
                   uint16_t paper, uint16_t ink)
{
    if (Xstart > Paint.Width || Ystart > Paint.Height) {
        puts("Debug : Paint_DrawString_EN Input exceeds the normal display range\r");
        return;
    }
    uint32_t Xpoint = Xstart;
    uint32_t Ypoint = Ystart;
    for (; *pString != '\0'; ++pString) {
        // Wraps to the start column, not to column 0; text that runs past the bottom starts again
        // at its first position and draws over itself.
        if (Xpoint + Font->Width > Paint.Width) {
            Xpoint = Xstart;
            Ypoint += Font->Height;
        }
        if (Ypoint + Font->Height > Paint.Height) {
            Xpoint = Xstart;
            Ypoint = Ystart;
        }
        // DrawChar takes ink before paper, the reverse of this function's own parameters. Both are
        // uint16_t, so a mix-up would compile.
        DrawChar(static_cast<uint16_t>(Xpoint), static_cast<uint16_t>(Ypoint), *pString, Font, ink,
                 paper);
        Xpoint += Font->Width;
    }
}

namespace {

uint32_t le(const std::vector<uint8_t> &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= uint32_t{b[at + i]} << (8 * i);
    }
    return v;
}

uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b)
{
    // Keeps the top 5, 6 and 5 bits: (200, 100, 50) becomes 25, 25 and 6, which is 0xCB26.
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

}  // namespace

void ReadBmp(const char *path)
{
    FILE *file = fopen(path, "rb");
    printf("open:%s \n", path);
    std::vector<uint8_t> head(54);
    fread(head.data(), 1, head.size(), file);
    const uint32_t offset = le(head, 10, 4);
    const auto width = static_cast<int32_t>(le(head, 18, 4));
    const auto height = static_cast<int32_t>(le(head, 22, 4));
    const auto bits = static_cast<uint16_t>(le(head, 28, 2));
    printf("bBitCount=%d \n", bits);
    const bool top_down = height < 0;
    const uint32_t rows = static_cast<uint32_t>(top_down ? -height : height);

    uint16_t palette[256] = {};
    // A file of up to 8 bits has 2^bits entries of four bytes from offset 54, stored blue, green,
    // red. The test on bits comes first so that the shift is never done with 32.
    for (uint32_t i = 0; bits <= 8 && i < (1u << bits); ++i) {
        uint8_t q[3];
        fseek(file, 54 + 4 * static_cast<long>(i), SEEK_SET);
        fread(q, 1, 3, file);
        palette[i] = rgb565(q[2], q[1], q[0]);
    }
    const uint32_t row_bytes = (static_cast<uint32_t>(width) * bits + 7) / 8;
    // Rows are padded to a multiple of four bytes. Three 24-bit pixels take 9 bytes and 3 of
    // padding; the outer remainder turns a padding of 4 into 0.
    const uint32_t indent = (4 - row_bytes % 4) % 4;
    const uint32_t len = bits / 8u;
    fseek(file, offset, SEEK_SET);
    for (uint32_t row = 0; row < rows; ++row) {
        const uint32_t y = top_down ? row : rows - 1 - row;
        for (uint32_t col = 0; col < static_cast<uint32_t>(width);) {
            uint8_t px[4] = {};
            // Only 24 and 32 bits report the place of the cut, and the row printed is the file's
            // row, not the image row y.
            if (fread(px, 1, bits <= 8 ? 1 : len, file) != (bits <= 8 ? 1 : len)) {
                if (bits >= 24) {
                    printf("x:%d,y:%d\r\n", static_cast<int>(col), static_cast<int>(row));
                }
                fclose(file);
                return;
            }
            // Advances col itself, as the loop header does not. Positions above 65535 are skipped,
            // because the cast would wrap them back into the picture.
            const auto set = [&](uint16_t color) {
                if (col <= UINT16_MAX && y <= UINT16_MAX) {
                    SetPixel(static_cast<uint16_t>(col), static_cast<uint16_t>(y), color);
                }
                ++col;
            };
            if (bits <= 8) {
                // Takes pixels from the high bits down: at 4 bits the byte 0xA7 gives 10, then 7.
                // The test on col drops the unused bits at the end of a row.
                for (uint32_t k = 0; k < 8u / bits && col < static_cast<uint32_t>(width); ++k) {
                    set(palette[static_cast<uint8_t>(px[0] << (k * bits)) >> (8 - bits)]);
                }
            } else if (bits == 16) {
                // Green grows from 5 to 6 bits by scaling with 63 / 31, so 31 becomes 63 and 16
                // becomes 32; red and blue keep their 5 bits.
                const uint32_t v = px[0] | px[1] << 8;
                set(static_cast<uint16_t>((v >> 10 & 0x1F) << 11 |
                                          (63 * (v >> 5 & 0x1F) / 31) << 5 | (v & 0x1F)));
            } else {
                set(rgb565(px[2], px[1], px[0]));
            }
        }
        fseek(file, indent, SEEK_CUR);
    }
    fclose(file);
}

}  // namespace reference
