// GUI_ReadPng and GUI_ReadJpeg against Pillow's decoding of the same files:
// every kind of file below is decoded by both, and the cells must equal
// Pillow's pixels truncated to RGB565 and blended over what was there.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "GUI_Images.h"
#include "GUI_Paint.h"
#include "captured_output.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;

constexpr uint16_t rgb565(uint8_t r, uint8_t g, uint8_t b)
{
    // Low bits are dropped, not rounded: (255, 128, 7) becomes 31, 32, 0, which is 0xFC00.
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// The reference blend, channel by channel of the 5-6-5 word.
uint16_t blend(uint16_t fg, uint16_t bg, unsigned a)
{
    // Adding 127 before the division rounds to the nearest step. Alpha 255 gives exactly f and
    // alpha 0 exactly b; 31 over 0 at alpha 128 is (3968 + 127) / 255 = 16.
    const auto mix = [a](unsigned f, unsigned b) { return (f * a + b * (255 - a) + 127) / 255; };
    return static_cast<uint16_t>(mix(fg >> 11, bg >> 11) << 11 |
                                 mix(fg >> 5 & 63, bg >> 5 & 63) << 5 | mix(fg & 31, bg & 31));
}

// What is in the image before a file is drawn: every cell different.
uint16_t backdrop(uint32_t x, uint32_t y)
{
    // The products wrap modulo 2^32 and the low 16 bits are kept. Being a pure function of the
    // position, it lets the tests recompute what a cell held before drawing instead of keeping a
    // copy.
    return static_cast<uint16_t>(x * 2654435761u ^ y * 40503u);
}

// A decoded picture: four bytes per pixel in the order red, green, blue, alpha, rows from the top
// without padding.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Reads the oracle's .rgba file: width and height as little-endian 32-bit numbers, then the
// pixels. A file too short for that header gives a 0 x 0 picture, which the callers have to notice
// before they index into it.
Picture read_oracle(const fs::path &path)
{
    const std::string bytes = testsupport::read_file(path.string());
    Picture p;
    if (bytes.size() < 8) {
        return p;
    }
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
    // The top byte is widened to unsigned first, since shifting it by 24 as an int could run into
    // the sign bit.
    p.width = b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24;
    p.height = b[4] | b[5] << 8 | b[6] << 16 | uint32_t{b[7]} << 24;
    p.rgba.assign(b + 8, b + bytes.size());
    return p;
}

// A PNG that Pillow cannot write, by libpng: any colour type, depth and
// interlace, over the same kind of pattern.
void write_png(const std::string &path, uint32_t width, uint32_t height, int type, int depth,
               bool interlaced, bool with_trns = false)
{
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, depth, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The transparency key has to be set before png_write_info, which writes the chunks that
    // precede the image data. Pixels of grey value 1 become fully transparent, the rest stay
    // opaque.
    if (with_trns) {
        png_color_16 key{};
        key.gray = 1;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const int channels = type == PNG_COLOR_TYPE_RGB          ? 3
                         : type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                             : 1;
    const uint32_t max = (1u << depth) - 1;
    std::vector<uint32_t> samples(size_t{width} * channels);
    // Rounded up to whole bytes: 19 one-bit pixels need 3.
    std::vector<uint8_t> row((size_t{width} * channels * depth + 7) / 8);
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t y = 0; y < height; ++y) {
        // Samples narrower than a byte are ORed in below, so bits left from the previous row would
        // show through.
        std::fill(row.begin(), row.end(), 0);
        for (uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // The shift binds tighter than the mask, so max picks the low depth bits of the
                // shifted value. The factors c + 1 and c + 3 give the channels different patterns.
                const uint32_t v = (x * 40503u * (c + 1) + y * 2654435761u * (c + 3)) >> 7 & max;
                const size_t bit = (size_t{x} * channels + c) * depth;
                // PNG stores 16-bit samples high byte first.
                if (depth == 16) {
                    row[bit / 8] = static_cast<uint8_t>(v >> 8);
                    row[bit / 8 + 1] = static_cast<uint8_t>(v);
                } else {
                    // Packs from the top bit down: at depth 2 the second sample starts at bit 2
                    // and is shifted by 8 - 2 - 2 = 4. At depth 8 the shift is 0.
                    row[bit / 8] |= static_cast<uint8_t>(v << (8 - depth - bit % 8));
                }
            }
        }
        rows.push_back(row);
    }
    std::vector<png_bytep> pointers;
    for (auto &r : rows) {
        pointers.push_back(r.data());
    }
    // Takes the whole picture at once and makes the Adam7 passes itself, which is why the rows are
    // collected first instead of written one by one.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(file);
}

struct Files {
    ScratchDir dir;
    std::vector<fs::path> pictures;  // every .png and .jpg, with its .rgba beside it
};

// Runs the Python oracle on a directory. Its error output is merged into the pipe so that a
// failure here can show it, and any exit status but 0 fails the test.
void run_oracle(const std::string &what, const std::string &dir)
{
    const std::string command =
        std::string(LCDKIT_PYTHON) + " " + LCDKIT_ORACLE + " " + what + " " + dir + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) {
        out += buffer;
    }
    ASSERT_EQ(pclose(pipe), 0) << command << ":\n"
                               << out << "(Pillow: tools/install-deps.sh images)";
}

// The kinds, made once for the whole suite.
const Files &files()
{
    // Built by the first caller and never deleted, so the reference and the paths stay valid for
    // every later test.
    static Files *made = [] {
        auto *f = new Files;
        const std::string d = f->dir.path() + "/";
        struct Kind {
            const char *name;
            uint32_t width, height;
            int type, depth;
            bool interlaced, trns;
        };
        static constexpr Kind kLibpngKinds[] = {
            {"png-g1", 19, 7, PNG_COLOR_TYPE_GRAY, 1, false, false},
            {"png-g2", 19, 7, PNG_COLOR_TYPE_GRAY, 2, false, false},
            {"png-g4", 19, 7, PNG_COLOR_TYPE_GRAY, 4, false, false},
            {"png-g8-trns", 19, 7, PNG_COLOR_TYPE_GRAY, 8, false, true},
            {"png-g16", 19, 7, PNG_COLOR_TYPE_GRAY, 16, false, false},
            {"png-ga16", 19, 7, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
            {"png-rgb16", 19, 7, PNG_COLOR_TYPE_RGB, 16, false, false},
            {"png-rgba16", 19, 7, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
            {"png-rgb8-adam7", 33, 21, PNG_COLOR_TYPE_RGB, 8, true, false},
            {"png-rgba16-adam7", 33, 21, PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false},
            {"png-g2-adam7", 33, 21, PNG_COLOR_TYPE_GRAY, 2, true, false},
        };
        for (const Kind &k : kLibpngKinds) {
            write_png(d + k.name + ".png", k.width, k.height, k.type, k.depth, k.interlaced,
                      k.trns);
        }
        run_oracle("make", f->dir.path());
        // Decoding comes after both sets of pictures exist, because each one needs its .rgba file.
        // The pil- names used by the tests are not among the kinds above; they come from the
        // "make" step.
        run_oracle("decode", f->dir.path());
        // The list is fixed here. Cut, damaged or renamed copies that tests later write into the
        // same directory do not join it.
        for (const auto &entry : fs::directory_iterator(f->dir.path())) {
            const auto ext = entry.path().extension();
            if (ext == ".png" || ext == ".jpg") {
                f->pictures.push_back(entry.path());
            }
        }
        // Directory order is unspecified; sorting makes the tests go through the files in the same
        // order on each run.
        std::sort(f->pictures.begin(), f->pictures.end());
        return f;
    }();
    return *made;
}

uint8_t read_picture(const fs::path &path, uint16_t x, uint16_t y)
{
    uint8_t result = 0xFF;
    testsupport::quietly([&] {
        result = path.extension() == ".png" ? GUI_ReadPng(path.c_str(), x, y)
                                            : GUI_ReadJpeg(path.c_str(), x, y);
    });
    return result;
}

// An image filled with the backdrop, in memory order.
struct Image {
    uint16_t width, height;
    std::vector<uint16_t> cells;

    // Makes this image the one Paint draws into, so the object has to outlive the drawing and
    // cells must not be resized. Mirroring is set even for MIRROR_NONE, so that none is carried
    // over from an earlier Image.
    Image(uint16_t w, uint16_t h, uint16_t rotate = 0, uint8_t mirror = MIRROR_NONE)
        : width(w), height(h), cells(size_t{w} * h)
    {
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint16_t c = backdrop(x, y);
                // Cells hold the colour with its bytes swapped: 0x1234 is stored as 0x3412.
                // memory() swaps them back, so the tests compare plain RGB565 words.
                cells[size_t{y} * w + x] = static_cast<uint16_t>(c << 8 | c >> 8);
            }
        }
        Paint_NewImage(cells.data(), w, h, rotate, 0, 16);
        testsupport::quietly([&] { Paint_SetMirroring(mirror); });
    }
    uint16_t memory(uint32_t x, uint32_t y) const
    {
        const uint16_t c = cells[size_t{y} * width + x];
        return static_cast<uint16_t>(c << 8 | c >> 8);
    }
};

// The colour of picture pixel (px, py) over the backdrop colour bg.
uint16_t expected(const Picture &p, uint32_t px, uint32_t py, uint16_t bg)
{
    // There is no range check here; callers must first establish that (px, py) lies inside the
    // picture.
    const uint8_t *c = &p.rgba[(size_t{py} * p.width + px) * 4];
    return blend(rgb565(c[0], c[1], c[2]), bg, c[3]);
}

TEST(Images, EveryKindIsDecodedAsPillowDecodesIt)
{
    // Eleven kinds come from libpng above, so the oracle must have added at least 19. Without this
    // the loop could pass over a nearly empty directory.
    ASSERT_GE(files().pictures.size(), 30u);
    for (const fs::path &path : files().pictures) {
        SCOPED_TRACE(path.filename().string());
        const Picture oracle = read_oracle(fs::path(path).replace_extension(".rgba"));
        ASSERT_GT(oracle.width, 0u);
        // Placed at (3, 2) in an image that clips the 1 x 2000 picture.
        const uint16_t w = static_cast<uint16_t>(std::min<uint32_t>(oracle.width + 5, 300));
        // Offset 2 with 4 extra rows leaves two untouched rows above and two below; the width
        // likewise leaves three columns and two. A 19 x 7 picture gets a 24 x 11 image, so stray
        // writes around it show up.
        const uint16_t h = static_cast<uint16_t>(std::min<uint32_t>(oracle.height + 4, 300));
        Image image(w, h);
        ASSERT_EQ(read_picture(path, 3, 2), GUI_BMP_OK);
        int wrong = 0;
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const bool inside =
                    x >= 3 && y >= 2 && x - 3 < oracle.width && y - 2 < oracle.height;
                const uint16_t want =
                    inside ? expected(oracle, x - 3, y - 2, backdrop(x, y)) : backdrop(x, y);
                // The counter only moves on a mismatch, so every wrong cell is counted but just
                // the first three are printed.
                if (image.memory(x, y) != want && wrong++ < 3) {
                    ADD_FAILURE() << "cell (" << x << ", " << y << "): " << std::hex
                                  << image.memory(x, y) << ", Pillow's " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Rotation 90 with the columns mirrored: logical (x, y) is memory
// (x, y) mirrored twice over: X = W - 1 - (W - 1 - y) = y, Y = x.
TEST(Images, TurnedAndMirroredImagesTakeThePictureAsPaintSetPixelWould)
{
    for (const char *name : {"pil-rgba8.png", "pil-exif6.jpg"}) {
        SCOPED_TRACE(name);
        const fs::path path = files().dir.path() + "/" + name;
        const Picture oracle = read_oracle(fs::path(path).replace_extension(".rgba"));
        Image image(30, 50, 90, MIRROR_HORIZONTAL);        // logical 50 x 30
        ASSERT_EQ(read_picture(path, 40, 5), GUI_BMP_OK);  // cut at the right and bottom edges
        for (uint32_t mx = 0; mx < 30; ++mx) {
            for (uint32_t my = 0; my < 50; ++my) {
                // The turn and the mirror together swap the axes, so memory cell (mx, my) is
                // logical (my, mx). The backdrop was laid down in memory order and is still looked
                // up by (mx, my).
                const uint32_t x = my;
                const uint32_t y = mx;
                const bool inside =
                    x >= 40 && y >= 5 && x - 40 < oracle.width && y - 5 < oracle.height;
                const uint16_t want =
                    inside ? expected(oracle, x - 40, y - 5, backdrop(mx, my)) : backdrop(mx, my);
                ASSERT_EQ(image.memory(mx, my), want) << "memory (" << mx << ", " << my << ")";
            }
        }
    }
}

// Paint's coordinates wrap modulo 65536: an origin of (-5, -2) cuts the
// picture at the left and top edges, and nothing wraps around.
TEST(Images, AnOriginLeftOfAndAboveTheImageCutsThePicture)
{
    for (const char *name : {"pil-rgba8.png", "pil-exif8.jpg"}) {
        SCOPED_TRACE(name);
        const fs::path path = files().dir.path() + "/" + name;
        const Picture oracle = read_oracle(fs::path(path).replace_extension(".rgba"));
        Image image(60, 40);
        // The casts give 65531 and 65534. Picture column 5 and row 2 then land on cell (0, 0), as
        // the + 5 and + 2 below assume.
        ASSERT_EQ(read_picture(path, static_cast<uint16_t>(-5), static_cast<uint16_t>(-2)),
                  GUI_BMP_OK);
        for (uint32_t y = 0; y < 40; ++y) {
            for (uint32_t x = 0; x < 60; ++x) {
                const bool inside = x + 5 < oracle.width && y + 2 < oracle.height;
                const uint16_t want =
                    inside ? expected(oracle, x + 5, y + 2, backdrop(x, y)) : backdrop(x, y);
                ASSERT_EQ(image.memory(x, y), want) << "cell (" << x << ", " << y << ")";
            }
        }
    }
}

std::string message_of(const fs::path &path, uint8_t *result)
{
    return testsupport::stdout_of([&] {
        *result = path.extension() == ".png" ? GUI_ReadPng(path.c_str(), 0, 0)
                                             : GUI_ReadJpeg(path.c_str(), 0, 0);
    });
}

// The bytes in a file named after path, its suffix added, of extension ext
// (by default path's).
fs::path variant(const fs::path &path, const std::string &suffix, std::string bytes,
                 std::string ext = "")
{
    // The copy goes beside the originals under a new stem, so the shared pictures stay intact for
    // other tests. Another extension sends the same bytes to the other reader.
    const fs::path out = files().dir.path() + "/" + path.stem().string() + suffix +
                         (ext.empty() ? path.extension().string() : ext);
    FILE *f = fopen(out.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return out;
}

// The result and the one line that names the file and the failure.
void expect_failure(const fs::path &path, uint8_t code, const char *what)
{
    uint8_t result = 0xFF;
    Image image(40, 40);
    const std::string out = message_of(path, &result);
    EXPECT_EQ(result, code) << out;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The wording after the last colon is left open.
    EXPECT_EQ(
        out.rfind("open:" + path.string() + " \nDebug : " + path.string() + " " + what + ": ", 0),
        0u)
        << out;
    // One newline ends the "open:" line and one the failure line, so a second message would be
    // caught.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

TEST(Images, EveryKindCutShortIsTruncated)
{
    for (const fs::path &path : files().pictures) {
        SCOPED_TRACE(path.filename().string());
        const std::string bytes = testsupport::read_file(path.string());
        // Twelve bytes hold a PNG's signature and the length of its first chunk but not the
        // chunk's type. Three bytes off the end cut into the CRC of its closing chunk, so even a
        // file with all its pixels must count as truncated.
        for (const size_t keep : {size_t{12}, bytes.size() / 2, bytes.size() - 3}) {
            SCOPED_TRACE(keep);
            expect_failure(variant(path, "-cut" + std::to_string(keep), bytes.substr(0, keep)),
                           GUI_BMP_TRUNCATED, "truncated");
        }
    }
}

// A damaged IDAT fails its CRC; a JPEG's frame header gets an impossible
// sample precision.
TEST(Images, EveryKindDamagedIsCorrupt)
{
    for (const fs::path &path : files().pictures) {
        SCOPED_TRACE(path.filename().string());
        std::string bytes = testsupport::read_file(path.string());
        const bool png = path.extension() == ".png";
        // In a PNG this is the third data byte after the IDAT name. In a JPEG, the marker and the
        // segment length take four bytes and the precision follows; 0xC0 marks a baseline frame,
        // 0xC2 a progressive one.
        const size_t at = png ? bytes.find("IDAT") + 6
                          : bytes.find("\xFF\xC0") != std::string::npos
                              ? bytes.find("\xFF\xC0") + 4
                              : bytes.find("\xFF\xC2") + 4;
        ASSERT_LT(at, bytes.size());
        // Flipping one bit always changes the byte, whatever it was, so the stored CRC no longer
        // matches.
        bytes[at] = static_cast<char>(png ? bytes[at] ^ 0x40 : 7);
        expect_failure(variant(path, "-damaged", bytes), GUI_IMAGE_CORRUPT, "corrupt");
    }
}

TEST(Images, OtherFilesAreRefusedAndMissingOnesNotOpened)
{
    const fs::path png = files().dir.path() + "/pil-rgb8.png";
    const fs::path jpeg = files().dir.path() + "/pil-baseline.jpg";
    // The .jpg name takes PNG bytes to GUI_ReadJpeg, so the refusal must come from the content and
    // not from the name.
    expect_failure(variant(png, "-named-jpeg", testsupport::read_file(png.string()), ".jpg"),
                   GUI_BMP_REFUSED, "refused");
    uint8_t result = 0;
    EXPECT_EQ(message_of(files().dir.path() + "/none.png", &result),
              "Debug : Cann't open the file!\n");
    EXPECT_EQ(result, GUI_BMP_CANNOT_OPEN);
    EXPECT_EQ(message_of(files().dir.path() + "/none.jpg", &result),
              "Debug : Cann't open the file!\n");
    EXPECT_EQ(result, GUI_BMP_CANNOT_OPEN);
    EXPECT_EQ(GUI_ReadPng(jpeg.c_str(), 0, 0), GUI_BMP_REFUSED);
    EXPECT_EQ(GUI_ReadJpeg(png.c_str(), 0, 0), GUI_BMP_REFUSED);
    EXPECT_EQ(GUI_ReadPng(files().dir.path().c_str(), 0, 0), GUI_BMP_REFUSED);  // a directory
}

// Over 2^24 pixels nothing is decoded: a JPEG whose frame header claims
// 4097 x 4096, and a real PNG of that size (a grey 1-bit one is small).
TEST(Images, PicturesOfMoreThanTwoToThe24PixelsAreTooLarge)
{
    const fs::path jpeg = files().dir.path() + "/pil-baseline.jpg";
    std::string bytes = testsupport::read_file(jpeg.string());
    const size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Both numbers are high byte first. 4097 x 4096 is 16781312, one row of 4096 above 2^24, so
    // the limit is tested close to its edge.
    const char size[] = {0x10, 0x00, 0x10, 0x01};  // height 4096, width 4097
    // The size sits after the marker, the length and the precision byte, 2 + 2 + 1 = 5 bytes in.
    // The explicit count of 4 is needed because the bytes include a zero.
    bytes.replace(sof + 5, 4, size, 4);
    expect_failure(variant(jpeg, "-huge", bytes), GUI_IMAGE_TOO_LARGE, "too large");

    const std::string png = files().dir.path() + "/huge.png";
    write_png(png, 4097, 4096, PNG_COLOR_TYPE_GRAY, 1, false);
    Image image(40, 40);
    const std::vector<uint16_t> before = image.cells;
    expect_failure(png, GUI_IMAGE_TOO_LARGE, "too large");
    EXPECT_EQ(image.cells, before);
}

}  // namespace
