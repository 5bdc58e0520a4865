// The BMP loader on the independent BMP Suite: every file with the decision
// taken for it, and every file that loads compared with the suite's own PNG
// rendering, reduced to 5-6-5 by the loader's conversion rules.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <memory>

#include "bmp_support.h"

using namespace bmptest;

namespace {

// Table rows name files relative to this directory, so "g/pal1.bmp" is read from bmpsuite/g/,
// while a row's PNG is looked up under bmpsuite/reference/.
const std::string kSuite = std::string(LCDKIT_TEST_DATA_DIR) + "/bmpsuite/";

// A PNG as RGBA samples of its own depth (8 or 16 bits).
struct Reference {
    uint32_t width = 0;
    uint32_t height = 0;
    // Taken after libpng's conversions, not from the PNG header. Both the opacity test and the
    // shift that recovers file components depend on it matching the scale of samples.
    unsigned depth = 0;
    // Holds exactly width * height * 4 entries, because read_png gives even opaque pictures a
    // fourth sample.
    std::vector<uint16_t> samples;  // red, green, blue, alpha per pixel, rows top first

    // Channels run from 0 for red to 3 for alpha. Coordinates are not checked, so callers keep x
    // below width and y below height.
    uint16_t sample(uint32_t x, uint32_t y, int channel) const
    {
        // Widening y first makes the whole index a size_t calculation. With a width of 127, green
        // of pixel (2, 1) is entry (127 + 2) * 4 + 1 = 517.
        return samples[(size_t{y} * width + x) * 4 + channel];
    }
    // The loader ignores alpha; where the reference is not opaque it shows
    // another colour than the file holds.
    bool opaque(uint32_t x, uint32_t y) const { return sample(x, y, 3) == (1u << depth) - 1; }
};

// Decodes the whole picture into 16-bit samples, whatever its stored format. Returns false if the
// file cannot be opened or libpng reports an error; out may then be partly filled, so the caller
// has to stop there.
bool read_png(const std::string &path, Reference &out)
{
    // The deleter closes the file on every return path, and unique_ptr does not call it for a null
    // pointer.
    const std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file) {
        return false;
    }
    // With no handlers given, libpng prints its own error message and then jumps to the setjmp
    // point below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Both vectors are declared ahead of setjmp, since a jump back over their declarations would
    // leave their scope without running the destructors.
    std::vector<png_bytep> rows;
    std::vector<uint8_t> data;
    // setjmp yields 0 when first reached and non-zero when a libpng call further down fails, so
    // this one branch handles the errors of all the reads that follow.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // The conversions have to be requested between png_read_info and png_read_update_info.
    // Expansion also turns PNG transparency entries into a real alpha channel, which opaque()
    // later relies on; 16-bit samples stay 16 bits wide.
    png_set_expand(png);  // palette to RGB, small grey depths to 8 bits
    png_set_gray_to_rgb(png);
    // For 8-bit samples only the low byte of the filler is used, giving 255, the value opaque()
    // expects at that depth. The filler also guarantees four samples per pixel.
    png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);  // opaque where the PNG has no alpha
    // Makes the depth and row size queried below describe the converted rows instead of the stored
    // ones.
    png_read_update_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.depth = png_get_bit_depth(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    // Sized once before any row pointer is taken; a later resize could move the buffer and leave
    // the pointers in rows dangling.
    data.resize(stride * out.height);
    for (uint32_t y = 0; y < out.height; ++y) {
        rows.push_back(data.data() + y * stride);
    }
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    // One or two bytes per sample, as the expansion leaves no depth below 8.
    const unsigned bytes = out.depth / 8;
    out.samples.clear();
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t i = 0; i < out.width * 4; ++i) {
            const uint8_t *s = rows[y] + i * bytes;
            // PNG stores 16-bit samples high byte first, so bytes 0x12 and 0x34 become 0x1234 on
            // any host.
            out.samples.push_back(bytes == 2 ? static_cast<uint16_t>(s[0] << 8 | s[1]) : s[0]);
        }
    }
    return true;
}

// A component of `bits` bits in the file, to `target` bits: narrowed by
// dropping low bits, widened by (2^target - 1) / (2^bits - 1).
uint32_t to_565_component(uint32_t value, unsigned bits, unsigned target)
{
    // A colour with an empty mask contributes nothing. The early return also keeps the widening
    // formula from dividing by (1 << 0) - 1, which is zero.
    if (bits == 0)
        return 0;
    // An 8-bit 200 becomes 200 >> 3 = 25 in five bits. Equal widths shift by zero and pass through
    // unchanged.
    if (bits >= target)
        return value >> (bits - target);
    // Full scale maps to full scale and the division rounds down: a 2-bit 3 becomes 31 in five
    // bits, and a 2-bit 2 becomes 2 * 31 / 3 = 20.
    return value * ((1u << target) - 1) / ((1u << bits) - 1);
}

// Only Loads leads on to the border and pixel checks; the other two are judged by result code and
// messages, plus an untouched canvas for Refused.
enum class Outcome { Loads, Refused, Truncated };

// A width may be 0, as for a missing blue mask, or larger than the reference's depth, as with the
// 18-bit green of rgb32-7187; the comparison handles both.
struct Bits {
    unsigned red, green, blue;  // component widths in the file; 8 for palettes and 24 bits
};
constexpr Bits kBytes{8, 8, 8};

struct SuiteCase {
    const char *file;
    Outcome outcome;
    // Null makes the test assume a 127 x 64 picture and skip the pixel comparison.
    const char *reference;  // PNG in reference/ to compare with, or null
    Bits bits;
    const char *decision;
};

// Lets GoogleTest print a failing parameter as its file name instead of a dump of the struct's
// bytes.
std::ostream &operator<<(std::ostream &os, const SuiteCase &c) { return os << c.file; }

// GoogleTest accepts only letters, digits and underscores here, and names must be unique within an
// instantiation. "g/pal8-0.bmp" turns into "g_pal8_0_bmp" and then "g_pal8_0".
std::string test_name(const testing::TestParamInfo<SuiteCase> &info)
{
    std::string name = info.param.file;
    for (char &ch : name) {
        // The cast matters because isalnum is undefined for negative char values.
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    // Drops the four characters left from ".bmp", so every table entry has to end in that
    // extension.
    return name.substr(0, name.size() - 4);
}

class BmpSuite : public testing::TestWithParam<SuiteCase> {};

// Each table row runs as its own test: size the canvas from the reference, load the file, check
// the outcome, and for loaded files check the border and then the pixels.
TEST_P(BmpSuite, FileHasItsDecidedOutcome)
{
    const SuiteCase &c = GetParam();
    Reference ref;
    if (c.reference) {
        // Stops the test at once, because the canvas size and all later comparisons come from this
        // reference.
        ASSERT_TRUE(read_png(kSuite + "reference/" + c.reference, ref)) << c.reference;
    } else {
        ref.width = 127;
        ref.height = 64;
    }
    // One spare column and row show anything drawn outside the picture.
    Canvas canvas(static_cast<uint16_t>(ref.width + 1), static_cast<uint16_t>(ref.height + 1));
    // The canvas is not passed in, so it has to exist before this call for the checks below to see
    // what the loader drew.
    const Loaded got = load(kSuite + c.file);
    switch (c.outcome) {
    case Outcome::Refused:
        EXPECT_EQ(got.result, GUI_BMP_REFUSED) << got.out;
        EXPECT_NE(got.out.find(" refused: "), std::string::npos) << got.out;
        // A refusal must come before any drawing, not after part of the picture has appeared.
        EXPECT_TRUE(canvas.untouched());
        return;
    case Outcome::Truncated:
        EXPECT_EQ(got.result, GUI_BMP_TRUNCATED) << got.out;
        EXPECT_NE(got.err.find("get bmpdata:"), std::string::npos);
        // First and last occurrence coincide only when there is a single report. They would also
        // match if both were npos, which the check before this one rules out.
        EXPECT_EQ(got.err.find("get bmpdata:"), got.err.rfind("get bmpdata:")) << "one report";
        return;
    case Outcome::Loads:
        // Ends the test on a failed load, which would otherwise add pixel mismatches that say
        // nothing new.
        ASSERT_EQ(got.result, GUI_BMP_OK) << got.out;
        EXPECT_EQ(got.err, "");
        break;
    }
    // Runs up to and including ref.width, so the corner shared by the spare row and spare column
    // is covered here and the next loop can leave it out.
    for (uint32_t x = 0; x <= ref.width; ++x) {
        EXPECT_EQ(canvas.at(static_cast<uint16_t>(x), static_cast<uint16_t>(ref.height)),
                  kUntouched);
    }
    for (uint32_t y = 0; y < ref.height; ++y) {
        EXPECT_EQ(canvas.at(static_cast<uint16_t>(ref.width), static_cast<uint16_t>(y)),
                  kUntouched);
    }
    // Reached by pal8badindex, whose out-of-range indices have no fixed colours to compare; its
    // result and border have been checked by now.
    if (!c.reference) {
        return;
    }
    int wrong = 0;
    uint32_t compared = 0;
    for (uint32_t y = 0; y < ref.height; ++y) {
        for (uint32_t x = 0; x < ref.width; ++x) {
            if (!ref.opaque(x, y)) {
                continue;
            }
            ++compared;
            const unsigned widths[3] = {c.bits.red, c.bits.green, c.bits.blue};
            const unsigned targets[3] = {5, 6, 5};
            uint32_t expected = 0;
            for (int ch = 0; ch < 3; ++ch) {
                // The file's own component, recovered from the reference's sample.
                const unsigned known = std::min(widths[ch], ref.depth);
                // Keeps the top bits of the sample: an 8-bit 206 for a 5-bit component gives 206
                // >> 3 = 25. Capping the width at the reference's depth stops the shift count from
                // wrapping below zero for wider components.
                const uint32_t value = ref.sample(x, y, ch) >> (ref.depth - known);
                // Red is shifted in first and ends in the top five bits. Components 31, 0 and 31
                // build up as 31, then 1984, then 63519, which is 0xF81F.
                expected = expected << targets[ch] | to_565_component(value, known, targets[ch]);
            }
            const uint16_t drawn = canvas.at(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
            // The counter advances only on a mismatch. The first five are described in detail, and
            // the rest are just counted for the total checked after the loops.
            if (drawn != expected && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": drawn 0x" << std::hex << drawn
                              << ", expected 0x" << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // Keeps a mostly transparent reference from passing with little compared. For 127 x 64 pixels,
    // at least 4065 of the 8128 must be opaque.
    EXPECT_GT(compared, ref.width * ref.height / 2) << "too few opaque pixels to compare";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Good, BmpSuite, testing::Values(
    SuiteCase{"g/pal1.bmp", Outcome::Loads, "pal1.png", kBytes, ""},
    SuiteCase{"g/pal1bg.bmp", Outcome::Loads, "pal1bg.png", kBytes, ""},
    SuiteCase{"g/pal1wb.bmp", Outcome::Loads, "pal1.png", kBytes, ""},
    SuiteCase{"g/pal4.bmp", Outcome::Loads, "pal4.png", kBytes, ""},
    SuiteCase{"g/pal4gs.bmp", Outcome::Loads, "pal4gs.png", kBytes, ""},
    SuiteCase{"g/pal4rle.bmp", Outcome::Refused, nullptr, kBytes, "RLE4"},
    SuiteCase{"g/pal8-0.bmp", Outcome::Loads, "pal8.png", kBytes, ""},
    SuiteCase{"g/pal8.bmp", Outcome::Loads, "pal8.png", kBytes, ""},
    SuiteCase{"g/pal8gs.bmp", Outcome::Loads, "pal8gs.png", kBytes, ""},
    SuiteCase{"g/pal8nonsquare.bmp", Outcome::Loads, "pal8nonsquare-e.png", kBytes, ""},
    SuiteCase{"g/pal8os2.bmp", Outcome::Refused, nullptr, kBytes, "OS/2 1.x header"},
    SuiteCase{"g/pal8rle.bmp", Outcome::Refused, nullptr, kBytes, "RLE8"},
    SuiteCase{"g/pal8topdown.bmp", Outcome::Loads, "pal8.png", kBytes, ""},
    SuiteCase{"g/pal8v4.bmp", Outcome::Loads, "pal8.png", kBytes, ""},
    SuiteCase{"g/pal8v5.bmp", Outcome::Loads, "pal8.png", kBytes, ""},
    SuiteCase{"g/pal8w124.bmp", Outcome::Loads, "pal8w124.png", kBytes, ""},
    SuiteCase{"g/pal8w125.bmp", Outcome::Loads, "pal8w125.png", kBytes, ""},
    SuiteCase{"g/pal8w126.bmp", Outcome::Loads, "pal8w126.png", kBytes, ""},
    SuiteCase{"g/rgb16-565.bmp", Outcome::Loads, "rgb16-565.png", Bits{5, 6, 5}, ""},
    SuiteCase{"g/rgb16-565pal.bmp", Outcome::Loads, "rgb16-565.png", Bits{5, 6, 5}, ""},
    SuiteCase{"g/rgb16.bmp", Outcome::Loads, "rgb16.png", Bits{5, 5, 5}, ""},
    SuiteCase{"g/rgb16bfdef.bmp", Outcome::Loads, "rgb16.png", Bits{5, 5, 5}, ""},
    SuiteCase{"g/rgb24.bmp", Outcome::Loads, "rgb24.png", kBytes, ""},
    SuiteCase{"g/rgb24pal.bmp", Outcome::Loads, "rgb24.png", kBytes, ""},
    SuiteCase{"g/rgb32.bmp", Outcome::Loads, "rgb24.png", kBytes, ""},
    SuiteCase{"g/rgb32bf.bmp", Outcome::Loads, "rgb24.png", kBytes, ""},
    SuiteCase{"g/rgb32bfdef.bmp", Outcome::Loads, "rgb24.png", kBytes, ""}),
    test_name);

// Questionable files: each row is the decision taken for it.
INSTANTIATE_TEST_SUITE_P(Questionable, BmpSuite, testing::Values(
    SuiteCase{"q/pal1huffmsb.bmp", Outcome::Refused, nullptr, kBytes, "OS/2 Huffman 1D compression"},
    SuiteCase{"q/pal1p1.bmp", Outcome::Loads, "pal1p1.png", kBytes, "one palette entry; index 1 unused"},
    SuiteCase{"q/pal2.bmp", Outcome::Refused, nullptr, kBytes, "2 bits per pixel"},
    SuiteCase{"q/pal2color.bmp", Outcome::Refused, nullptr, kBytes, "2 bits per pixel"},
    SuiteCase{"q/pal4rlecut.bmp", Outcome::Refused, nullptr, kBytes, "RLE4"},
    SuiteCase{"q/pal4rletrns.bmp", Outcome::Refused, nullptr, kBytes, "RLE4"},
    SuiteCase{"q/pal8offs.bmp", Outcome::Loads, "pal8.png", kBytes, "gap before the pixels: read from bOffset"},
    SuiteCase{"q/pal8os2-hs.bmp", Outcome::Refused, nullptr, kBytes, "OS/2 1.x header"},
    SuiteCase{"q/pal8os2-sz.bmp", Outcome::Refused, nullptr, kBytes, "OS/2 1.x header"},
    SuiteCase{"q/pal8os2sp.bmp", Outcome::Refused, nullptr, kBytes, "OS/2 1.x header"},
    SuiteCase{"q/pal8os2v2-16.bmp", Outcome::Refused, nullptr, kBytes, "16-byte OS/2 2.x header"},
    SuiteCase{"q/pal8os2v2-40sz.bmp", Outcome::Loads, "pal8.png", kBytes, "reads as a 40-byte header"},
    SuiteCase{"q/pal8os2v2-sz.bmp", Outcome::Loads, "pal8.png", kBytes, "64-byte header, palette after it"},
    SuiteCase{"q/pal8os2v2.bmp", Outcome::Loads, "pal8.png", kBytes, "64-byte header, palette after it"},
    SuiteCase{"q/pal8oversizepal.bmp", Outcome::Loads, "pal8.png", kBytes, "first 256 of 300 entries"},
    SuiteCase{"q/pal8rlecut.bmp", Outcome::Refused, nullptr, kBytes, "RLE8"},
    SuiteCase{"q/pal8rletrns.bmp", Outcome::Refused, nullptr, kBytes, "RLE8"},
    SuiteCase{"q/rgb16-231.bmp", Outcome::Loads, "rgb16-231.png", Bits{2, 3, 1}, "masks, widened"},
    SuiteCase{"q/rgb16-3103.bmp", Outcome::Loads, "rgb16-3103.png", Bits{3, 10, 3}, "masks"},
    SuiteCase{"q/rgb16faketrns.bmp", Outcome::Loads, "rgb16.png", Bits{5, 5, 5}, "bit 15 ignored, not transparency"},
    SuiteCase{"q/rgb24jpeg.bmp", Outcome::Refused, nullptr, kBytes, "JPEG"},
    SuiteCase{"q/rgb24largepal.bmp", Outcome::Loads, "rgb24.png", kBytes, "palette of a 24-bit file not used"},
    SuiteCase{"q/rgb24png.bmp", Outcome::Refused, nullptr, kBytes, "PNG"},
    SuiteCase{"q/rgb24rle24.bmp", Outcome::Refused, nullptr, kBytes, "OS/2 RLE24"},
    SuiteCase{"q/rgb32-111110.bmp", Outcome::Loads, "rgb24.png", Bits{11, 11, 10}, "masks"},
    SuiteCase{"q/rgb32-7187.bmp", Outcome::Loads, "rgb32-7187.png", Bits{7, 18, 7}, "masks"},
    SuiteCase{"q/rgb32-xbgr.bmp", Outcome::Loads, "rgb24.png", kBytes, "masks"},
    SuiteCase{"q/rgb32fakealpha.bmp", Outcome::Loads, "rgb24.png", kBytes, "fourth byte ignored, not alpha"},
    SuiteCase{"q/rgb32h52.bmp", Outcome::Loads, "rgb24.png", kBytes, "masks inside a 52-byte header"},
    SuiteCase{"q/rgba16-1924.bmp", Outcome::Loads, "rgba16-1924.png", Bits{1, 9, 2}, "masks, alpha ignored"},
    SuiteCase{"q/rgba16-4444.bmp", Outcome::Loads, "rgba16-4444.png", Bits{4, 4, 4}, "masks, alpha ignored"},
    SuiteCase{"q/rgba16-5551.bmp", Outcome::Loads, "rgba16-5551.png", Bits{5, 5, 5}, "masks, alpha ignored"},
    SuiteCase{"q/rgba32-1.bmp", Outcome::Loads, "rgba32.png", kBytes, "masks, alpha ignored"},
    SuiteCase{"q/rgba32-1010102.bmp", Outcome::Loads, "rgba32-1010102.png", Bits{10, 10, 10}, "masks, alpha ignored"},
    SuiteCase{"q/rgba32-2.bmp", Outcome::Loads, "rgba32.png", kBytes, "masks, alpha ignored"},
    SuiteCase{"q/rgba32-61754.bmp", Outcome::Loads, "rgba32-61754.png", Bits{6, 17, 5}, "masks, alpha ignored"},
    SuiteCase{"q/rgba32-81284.bmp", Outcome::Loads, "rgba32-81284.png", Bits{8, 12, 8}, "masks, alpha ignored"},
    SuiteCase{"q/rgba32abf.bmp", Outcome::Refused, nullptr, kBytes, "alpha bit fields (6)"},
    SuiteCase{"q/rgba32h56.bmp", Outcome::Loads, "rgba32.png", kBytes, "masks inside a 56-byte header"},
    SuiteCase{"q/rgba64.bmp", Outcome::Refused, nullptr, kBytes, "64 bits per pixel"}),
    test_name);

// Damaged files that still load are compared with the picture of an intact file, which shows that
// the bad field had no effect. The Truncated rows have no reference, so even reallybig gets a
// canvas of just 128 x 65.
INSTANTIATE_TEST_SUITE_P(Bad, BmpSuite, testing::Values(
    SuiteCase{"b/badbitcount.bmp", Outcome::Refused, nullptr, kBytes, "30000 bits per pixel"},
    SuiteCase{"b/badbitssize.bmp", Outcome::Loads, "pal1.png", kBytes, "image size not used"},
    SuiteCase{"b/baddens1.bmp", Outcome::Loads, "pal1.png", kBytes, "density not used"},
    SuiteCase{"b/baddens2.bmp", Outcome::Loads, "pal1.png", kBytes, "density not used"},
    SuiteCase{"b/badfilesize.bmp", Outcome::Loads, "pal1.png", kBytes, "file size field not used"},
    SuiteCase{"b/badheadersize.bmp", Outcome::Loads, "pal1.png", kBytes, "66-byte header, palette after it"},
    SuiteCase{"b/badpalettesize.bmp", Outcome::Loads, "pal8.png", kBytes, "colour count not used"},
    SuiteCase{"b/badplanes.bmp", Outcome::Loads, "pal1.png", kBytes, "planes not used"},
    SuiteCase{"b/badrle.bmp", Outcome::Refused, nullptr, kBytes, "RLE8"},
    SuiteCase{"b/badrle4.bmp", Outcome::Refused, nullptr, kBytes, "RLE4"},
    SuiteCase{"b/badrle4bis.bmp", Outcome::Refused, nullptr, kBytes, "RLE4"},
    SuiteCase{"b/badrle4ter.bmp", Outcome::Refused, nullptr, kBytes, "RLE4"},
    SuiteCase{"b/badrlebis.bmp", Outcome::Refused, nullptr, kBytes, "RLE8"},
    SuiteCase{"b/badrleter.bmp", Outcome::Refused, nullptr, kBytes, "RLE8"},
    SuiteCase{"b/badwidth.bmp", Outcome::Refused, nullptr, kBytes, "negative width"},
    SuiteCase{"b/pal8badindex.bmp", Outcome::Loads, nullptr, kBytes, "indices past the 101 colours read what lies there"},
    SuiteCase{"b/reallybig.bmp", Outcome::Truncated, nullptr, kBytes, "3000000 x 2000000 claimed, data ends in row 0"},
    SuiteCase{"b/rgb16-880.bmp", Outcome::Loads, "rgb16-880.png", Bits{8, 8, 0}, "blue mask 0: no blue"},
    SuiteCase{"b/rletopdown.bmp", Outcome::Refused, nullptr, kBytes, "RLE8"},
    SuiteCase{"b/shortfile.bmp", Outcome::Truncated, nullptr, kBytes, "data ends in row 13"},
    SuiteCase{"x/ba-bm.bmp", Outcome::Refused, nullptr, kBytes, "signature BA"}),
    test_name);
// clang-format on

}  // namespace
