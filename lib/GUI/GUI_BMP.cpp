#include "GUI_BMP.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "GUI_Paint.h"
#include "paint_cells.h"

static_assert(sizeof(BMPFILEHEADER) == 14 && sizeof(BMPINF) == 40);
static_assert(sizeof(RGBQUAD) == 3 && sizeof(ARGBQUAD) == 4);

namespace {

constexpr uint16_t kSignature = 0x4D42;  // "BM", little-endian
constexpr uint32_t kFileHeaderSize = sizeof(BMPFILEHEADER);
constexpr uint32_t kInfoSize = sizeof(BMPINF);
constexpr uint32_t kInfoSizeV2 = 52;     // the first size that holds the colour masks itself
constexpr uint32_t kInfoSizeV3 = 56;     // 16-bit pixels without masks are 5-6-5 here
constexpr uint32_t kInfoSizeOs2v2 = 64;  // compression 3 and 4 mean Huffman and RLE24 here
constexpr uint32_t kMasksOffset = kFileHeaderSize + kInfoSize;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;

struct FileCloser {
    void operator()(FILE *file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

BMPFILEHEADER decode_file_header(const uint8_t *b)
{
    BMPFILEHEADER h;
    h.bType = le16(b);
    h.bSize = le32(b + 2);
    h.bReserved1 = le16(b + 6);
    h.bReserved2 = le16(b + 8);
    h.bOffset = le32(b + 10);
    return h;
}

BMPINF decode_info_header(const uint8_t *b)
{
    BMPINF h;
    h.bInfoSize = le32(b);
    h.bWidth = le32(b + 4);
    h.bHeight = le32(b + 8);
    h.bPlanes = le16(b + 12);
    h.bBitCount = le16(b + 14);
    h.bCompression = le32(b + 16);
    h.bmpImageSize = le32(b + 20);
    h.bXPelsPerMeter = le32(b + 24);
    h.bYPelsPerMeter = le32(b + 28);
    h.bClrUsed = le32(b + 32);
    h.bClrImportant = le32(b + 36);
    return h;
}

using paint_cells::rgb565;

// One colour channel of a direct-colour pixel, reduced or widened to its
// width in 5-6-5. Narrowing drops low bits, as eight-bit components are
// reduced; widening scales by (2^to - 1) / (2^from - 1), as 5-bit green
// becomes 63 * g / 31. Both steps are worked out once per file.
struct Channel {
    uint32_t mask = 0;        // 0: the channel is absent and reads as 0
    unsigned down = 0;        // shift that leaves the wanted (narrowing) or all (widening) bits
    uint32_t widen_to = 0;    // 2^to - 1 when widening, else 0
    uint32_t widen_from = 1;  // 2^from - 1

    uint32_t value(uint32_t pixel) const
    {
        const uint32_t v = (pixel & mask) >> down;
        return widen_to == 0 ? v : v * widen_to / widen_from;
    }
    bool operator==(const Channel &) const = default;
};

std::optional<Channel> channel_of(uint32_t mask, unsigned to)
{
    if (mask == 0) {
        return Channel{};
    }
    const auto shift = static_cast<unsigned>(std::countr_zero(mask));
    const uint32_t run = mask >> shift;
    if ((run & (run + 1)) != 0) {
        return std::nullopt;  // holes in the mask
    }
    const auto from = static_cast<unsigned>(std::popcount(mask));
    if (from >= to) {
        return Channel{mask, shift + from - to};
    }
    return Channel{mask, shift, (1u << to) - 1, (1u << from) - 1};
}

// A direct-colour pixel as a little-endian word, split by its colour masks.
struct DirectFormat {
    Channel red, green, blue;

    uint16_t color(uint32_t pixel) const
    {
        return static_cast<uint16_t>(red.value(pixel) << 11 | green.value(pixel) << 5 |
                                     blue.value(pixel));
    }
    bool operator==(const DirectFormat &) const = default;
};

std::optional<DirectFormat> format_of_masks(const uint32_t (&masks)[3])
{
    const auto red = channel_of(masks[0], 5);
    const auto green = channel_of(masks[1], 6);
    const auto blue = channel_of(masks[2], 5);
    if (!red || !green || !blue) {
        return std::nullopt;
    }
    return DirectFormat{*red, *green, *blue};
}

constexpr uint32_t kMasks555[] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t kMasks565[] = {0xF800, 0x07E0, 0x001F};
constexpr uint32_t kMasksBgr[] = {0x00FF0000, 0x0000FF00, 0x000000FF};

struct Picture {
    uint32_t width;
    uint32_t rows;
    bool top_down;
    uint16_t bits;
    uint32_t offset;
    uint32_t indent;  // padding after each row up to a multiple of four bytes
    uint64_t palette_offset;
    uint64_t file_size;
    DirectFormat format;
    bool bgr_bytes;  // direct colour as blue, green, red bytes: decoded without the masks
};

__attribute__((format(printf, 2, 3))) std::nullopt_t refuse(const char *path, const char *why, ...)
{
    printf("Debug : %s refused: ", path);
    va_list args;
    va_start(args, why);
    vprintf(why, args);
    va_end(args);
    printf("\r\n");
    return std::nullopt;
}

const char *compression_name(uint32_t compression, uint32_t info_size)
{
    if (info_size == kInfoSizeOs2v2) {
        if (compression == 3)
            return "Huffman 1D";
        if (compression == 4)
            return "RLE24";
    }
    switch (compression) {
    case 1:
        return "RLE8";
    case 2:
        return "RLE4";
    case 3:
        return "bit fields, valid for 16 and 32 bits only";
    case 4:
        return "JPEG";
    case 5:
        return "PNG";
    case 6:
        return "alpha bit fields";
    default:
        return "unknown";
    }
}

std::optional<DirectFormat> format_of(FILE *file, const char *path, const BMPINF &info)
{
    if (info.bBitCount == 24 || (info.bBitCount == 32 && info.bCompression == kBiRgb)) {
        return format_of_masks(
            kMasksBgr);  // blue, green, red, and for 32 bits a byte that is ignored
    }
    if (info.bCompression == kBiRgb) {
        if (info.bInfoSize == kInfoSize)
            return format_of_masks(kMasks555);
        if (info.bInfoSize == kInfoSizeV3)
            return format_of_masks(kMasks565);
        return refuse(path,
                      "16-bit pixels without colour masks and a %u-byte header have no "
                      "known layout",
                      static_cast<unsigned>(info.bInfoSize));
    }
    // Bit fields: the masks follow a 40-byte header and are part of the larger ones.
    if (info.bInfoSize != kInfoSize && info.bInfoSize < kInfoSizeV2) {
        return refuse(path, "a %u-byte header has no room for colour masks",
                      static_cast<unsigned>(info.bInfoSize));
    }
    uint8_t bytes[12];
    if (fseeko(file, kMasksOffset, SEEK_SET) != 0 ||
        fread(bytes, 1, sizeof bytes, file) != sizeof bytes) {
        return refuse(path, "the colour masks run past the end of the file");
    }
    const uint32_t masks[3] = {le32(bytes), le32(bytes + 4), le32(bytes + 8)};
    const uint32_t pixel_bits = info.bBitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const auto format = format_of_masks(masks);
    const bool overlap = (masks[0] & masks[1]) | (masks[0] & masks[2]) | (masks[1] & masks[2]);
    if (!format || overlap || ((masks[0] | masks[1] | masks[2]) & ~pixel_bits)) {
        return refuse(path,
                      "colour masks 0x%08X 0x%08X 0x%08X have holes, overlap or exceed %u bits",
                      static_cast<unsigned>(masks[0]), static_cast<unsigned>(masks[1]),
                      static_cast<unsigned>(masks[2]), static_cast<unsigned>(info.bBitCount));
    }
    return format;
}

std::optional<Picture> examine(FILE *file, const char *path, uint64_t file_size,
                               const BMPFILEHEADER &head, const BMPINF &info)
{
    if (head.bType != kSignature) {
        return refuse(path, "no \"BM\" signature, not a BMP file");
    }
    if (info.bInfoSize < kInfoSize) {
        return refuse(path,
                      "information header of %u bytes (OS/2 1.x or unknown), 40 or more "
                      "needed",
                      static_cast<unsigned>(info.bInfoSize));
    }
    if (kFileHeaderSize + uint64_t{info.bInfoSize} > file_size) {
        return refuse(path, "information header of %u bytes runs past the end of the file",
                      static_cast<unsigned>(info.bInfoSize));
    }
    const uint16_t bits = info.bBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return refuse(path, "%u bits per pixel (1, 4, 8, 16, 24 or 32 supported)",
                      static_cast<unsigned>(bits));
    }
    const bool bit_fields = info.bCompression == kBiBitfields && (bits == 16 || bits == 32) &&
                            info.bInfoSize != kInfoSizeOs2v2;
    if (info.bCompression != kBiRgb && !bit_fields) {
        return refuse(path, "compression %u (%s) is not supported",
                      static_cast<unsigned>(info.bCompression),
                      compression_name(info.bCompression, info.bInfoSize));
    }
    const auto width = static_cast<int32_t>(info.bWidth);
    const auto height = static_cast<int32_t>(info.bHeight);
    if (width <= 0) {
        return refuse(path, "width %d, 1 or more needed", static_cast<int>(width));
    }
    if (height == 0) {
        return refuse(path, "height 0, no rows");
    }
    if (head.bOffset >= file_size) {
        return refuse(path, "pixel data offset %u lies at or past the end of the file (%llu bytes)",
                      static_cast<unsigned>(head.bOffset),
                      static_cast<unsigned long long>(file_size));
    }

    Picture p{};
    p.width = info.bWidth;
    p.top_down = height < 0;
    p.rows = p.top_down ? static_cast<uint32_t>(-int64_t{height}) : info.bHeight;
    p.bits = bits;
    p.offset = head.bOffset;
    p.palette_offset = kFileHeaderSize + uint64_t{info.bInfoSize};
    p.file_size = file_size;
    const uint64_t row_bytes = (uint64_t{p.width} * bits + 7) / 8;
    p.indent = static_cast<uint32_t>((4 - row_bytes % 4) % 4);
    if (bits > 8) {
        const auto format = format_of(file, path, info);
        if (!format) {
            return std::nullopt;
        }
        p.format = *format;
        p.bgr_bytes = bits >= 24 && format == format_of_masks(kMasksBgr);
    }
    // The masks of a 40-byte header follow it and belong to the headers.
    const uint64_t headers_end = kFileHeaderSize + uint64_t{info.bInfoSize} +
                                 (bit_fields && info.bInfoSize == kInfoSize ? 12 : 0);
    if (head.bOffset < headers_end) {
        return refuse(path, "pixel data offset %u lies inside the headers (%llu bytes)",
                      static_cast<unsigned>(head.bOffset),
                      static_cast<unsigned long long>(headers_end));
    }
    return p;
}

// The palette as the cells its colours are stored as; entries that lie past
// the end of the file stay black.
std::array<uint16_t, 256> read_palette(FILE *file, const Picture &p)
{
    std::array<uint16_t, 256> palette{};
    if (fseeko(file, static_cast<off_t>(p.palette_offset), SEEK_SET) != 0) {
        return palette;
    }
    for (size_t i = 0; i < (size_t{1} << p.bits); ++i) {
        uint8_t bytes[4];
        if (fread(bytes, 1, sizeof bytes, file) < sizeof(RGBQUAD)) {
            break;
        }
        RGBQUAD entry;
        memcpy(&entry, bytes, sizeof entry);
        palette[i] = paint_cells::cell_of(rgb565(entry.rgbRed, entry.rgbGreen, entry.rgbBlue));
    }
    return palette;
}

// At the end of the file errno says nothing: say that the file ended.
void report_short_read(FILE *file, uint16_t bits, uint64_t col, uint32_t row)
{
    const char *head = "get bmpdata:\r\n";
    if (bits >= 24) {
        printf("x:%d,y:%d\r\n", static_cast<int>(col), static_cast<int>(row));
        head = "get bmpdata: \r\n";
    }
    if (file && ferror(file)) {
        perror(head);
    } else {
        fprintf(stderr, "%s: the file ends before its last pixel row\n", head);
    }
}

// Where a row's pixels go: straight into the image's cells, and through the
// pixel write for those the image does not map plainly (every pixel of a
// 1-bit or unusual image, and the pixels on the edge, which it reports).
struct RowCells {
    uint16_t *first = nullptr;
    ptrdiff_t step = 0;
    uint32_t plain = 0;  // columns stored as cells
    uint32_t y = 0;

    void put(uint32_t col, uint16_t cell) const
    {
        if (col < plain) {
            first[static_cast<ptrdiff_t>(col) * step] = cell;
        } else if (col <= UINT16_MAX && y <= UINT16_MAX) {
            // Positions beyond 16 bits lie outside any image; they must not wrap into it.
            Paint_SetPixel(static_cast<uint16_t>(col), static_cast<uint16_t>(y),
                           paint_cells::cell_of(cell));
        }
    }
};

RowCells row_cells(const std::optional<paint_cells::CellMap> &map, uint32_t y, uint32_t columns)
{
    if (!map || y >= map->height) {
        return RowCells{nullptr, 0, 0, y};
    }
    return RowCells{map->at(0, static_cast<int32_t>(y)), map->step_x,
                    std::min<uint32_t>(columns, map->width), y};
}

// A pixel of `len` bytes as a little-endian word (an ARGBQUAD's blue, green,
// red and alpha), assembled in a register: bytes copied into a record and
// read back as a word stall the load on most CPUs.
uint32_t little_endian(const uint8_t *bytes, unsigned len)
{
    uint32_t word = 0;
    for (unsigned k = 0; k < len; ++k) {
        word |= uint32_t{bytes[k]} << (8 * k);
    }
    return word;
}

// Pixel bytes are read a chunk at a time, one call per chunk rather than per
// pixel; a chunk holds whole pixels of every depth.
constexpr size_t kChunk = 1020;
static_assert(kChunk % 3 == 0 && kChunk % 4 == 0);

// Decodes the first columns of the row at the file position into `out`;
// false, with col where the data ran out, if it came up short.
bool read_row(FILE *file, const Picture &p, const std::array<uint16_t, 256> &palette,
              const RowCells &out, uint32_t columns, uint64_t *col_out)
{
    const unsigned len = p.bits / 8u;
    const unsigned per_byte = p.bits < 8 ? 8u / p.bits : 1u;
    const unsigned index_shift = 8u - p.bits;
    uint8_t chunk[kChunk];
    uint32_t col = 0;
    for (uint64_t left = (uint64_t{columns} * p.bits + 7) / 8; left > 0;) {
        const size_t want = left < kChunk ? static_cast<size_t>(left) : kChunk;
        const size_t got = fread(chunk, 1, want, file);
        if (p.bits == 8) {
            for (size_t i = 0; i < got; ++i, ++col) {
                out.put(col, palette[chunk[i]]);
            }
        } else if (p.bits < 8) {
            for (size_t i = 0; i < got; ++i) {
                for (unsigned k = 0; k < per_byte && col < columns; ++k, ++col) {
                    const auto index = static_cast<uint8_t>(
                        static_cast<uint8_t>(chunk[i] << (k * p.bits)) >> index_shift);
                    out.put(col, palette[index]);
                }
            }
        } else if (p.bgr_bytes) {
            for (size_t i = 0; i + len <= got; i += len, ++col) {
                out.put(col, paint_cells::cell_of(rgb565(chunk[i + 2], chunk[i + 1], chunk[i])));
            }
        } else {
            for (size_t i = 0; i + len <= got; i += len, ++col) {
                out.put(col, paint_cells::cell_of(p.format.color(little_endian(chunk + i, len))));
            }
        }
        if (got < want) {
            *col_out = col;
            return false;
        }
        left -= got;
    }
    return true;
}

// Reads the rows in file order and stops at the first that the file cuts
// short. Paint_SetPixel draws, or reports, only positions up to one past the
// image's logical edge: rows and columns beyond that are not decoded, and
// rows are skipped with one seek, so the time follows what is drawn. Their
// length is still checked against the file, so a cut file gives the same
// report at the same place as if every row had been read.
uint8_t read_rows(FILE *file, const Picture &p, const std::array<uint16_t, 256> &palette)
{
    const uint64_t row_bytes = (uint64_t{p.width} * p.bits + 7) / 8;
    const uint64_t stride = row_bytes + p.indent;
    const auto row_start = [&](uint64_t row) { return p.offset + row * stride; };
    // The first row that the file does not hold whole.
    const uint64_t short_row =
        p.file_size < p.offset + row_bytes ? 0 : (p.file_size - p.offset - row_bytes) / stride + 1;
    // Whole pixels of that row that are there, where its report places the cut.
    const auto cut_at = [&](uint64_t row) {
        const uint64_t start = row_start(row);
        const uint64_t there = p.file_size > start ? p.file_size - start : 0;
        return p.bits >= 8 ? there / (p.bits / 8) : 0;
    };

    const uint32_t last_y = std::min<uint32_t>(Paint.Height, UINT16_MAX);
    const uint32_t columns = std::min<uint32_t>(p.width, uint32_t{Paint.Width} + 1);
    // The rows in file order whose y is at most last_y.
    uint32_t first = 0;
    uint32_t end = p.rows;
    if (p.top_down) {
        end = std::min<uint32_t>(p.rows, last_y + 1);
    } else if (p.rows - 1 > last_y) {
        first = p.rows - 1 - last_y;
    }

    const auto map = paint_cells::cell_map(Paint);
    errno = 0;  // so that a report of a read error does not show an older one
    const uint64_t decoded_bytes = (uint64_t{columns} * p.bits + 7) / 8;
    uint64_t position = UINT64_MAX;  // where the stream is, once known
    for (uint32_t row = first; row < end && row <= short_row; ++row) {
        const uint32_t y = p.top_down ? row : p.rows - 1 - row;
        uint64_t col = 0;
        // A seek drops the stream's buffer, even by 0 bytes: only where needed.
        if ((position != row_start(row) &&
             fseeko(file, static_cast<off_t>(row_start(row)), SEEK_SET) != 0) ||
            !read_row(file, p, palette, row_cells(map, y, columns), columns, &col)) {
            report_short_read(file, p.bits, col, row);
            return GUI_BMP_TRUNCATED;
        }
        position = row_start(row) + decoded_bytes;
    }
    // Cut in a part that is not decoded: in a skipped row or past the columns read.
    if (short_row < p.rows) {
        report_short_read(nullptr, p.bits, cut_at(short_row), static_cast<uint32_t>(short_row));
        return GUI_BMP_TRUNCATED;
    }
    return GUI_BMP_OK;
}

}  // namespace

// A path that is not a regular file (a FIFO would block in open, a device
// may act on it) is refused before it is opened; the file opened must be
// the one examined.
uint8_t GUI_ReadBmp(const char *path)
{
    struct stat named;
    const int fd = stat(path, &named) != 0 ? -1
                   : S_ISREG(named.st_mode)
                       ? open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                       : -2;
    if (fd == -1) {
        puts("Debug : Cann't open the file!");
        return GUI_BMP_CANNOT_OPEN;
    }
    printf("open:%s \n", path);
    struct stat st;
    const bool same_file = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                           st.st_dev == named.st_dev && st.st_ino == named.st_ino;
    const File file{same_file ? fdopen(fd, "rb") : nullptr};
    if (!file) {
        if (fd >= 0) {
            close(fd);
        }
        refuse(path, "not a regular file");
        return GUI_BMP_REFUSED;
    }
    uint8_t bytes[kFileHeaderSize + kInfoSize];
    if (fread(bytes, 1, sizeof bytes, file.get()) != sizeof bytes) {
        refuse(path, "%llu bytes, too short for the two headers (54 bytes)",
               static_cast<unsigned long long>(st.st_size));
        return GUI_BMP_REFUSED;
    }
    const BMPFILEHEADER head = decode_file_header(bytes);
    const BMPINF info = decode_info_header(bytes + kFileHeaderSize);
    printf("bBitCount=%d \n", info.bBitCount);

    const auto picture = examine(file.get(), path, static_cast<uint64_t>(st.st_size), head, info);
    if (!picture) {
        return GUI_BMP_REFUSED;
    }
    std::array<uint16_t, 256> palette{};
    if (picture->bits <= 8) {
        palette = read_palette(file.get(), *picture);
    }
    return read_rows(file.get(), *picture, palette);
}
