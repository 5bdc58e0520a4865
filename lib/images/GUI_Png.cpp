// PNG files through libpng's own reader, every format expanded to 8-bit
// RGB, or RGBA when it has alpha: palettes and low depths widened, tRNS
// turned into alpha, 16-bit channels cut to their high byte.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "picture.h"

namespace {

// What the callbacks leave for the reader; reached through libpng's
// pointers, so it survives the longjmp of an error.
struct DecodeState {
    FILE *file;
    bool ended = false;  // the file ended before libpng was done
    char message[160] = "";
};

DecodeState &state_of(png_structp png)
{
    return *static_cast<DecodeState *>(png_get_error_ptr(png));
}

void on_error(png_structp png, png_const_charp message)
{
    snprintf(state_of(png).message, sizeof state_of(png).message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}  // ancillary chunks: nothing to say

void on_read(png_structp png, png_bytep data, size_t length)
{
    DecodeState &s = *static_cast<DecodeState *>(png_get_io_ptr(png));
    if (fread(data, 1, length, s.file) != length) {
        s.ended = true;
        png_error(png, "the file ends early");
    }
}

struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The picture's rows, by their number, into the image. Only plain data
// lives here: an error jumps back into it from libpng.
uint8_t decode(const char *path, png_structp png, png_infop info, uint16_t x, uint16_t y,
               std::vector<uint8_t> &pixels)
{
    if (setjmp(png_jmpbuf(png))) {
        return picture::fail(path, state_of(png).ended ? picture::kTruncated : picture::kCorrupt,
                             "%s", state_of(png).message);
    }
    png_set_sig_bytes(png, 8);
    // Our own bound, below which libpng's stays out of the way.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Every chunk's CRC-32 already guards the compressed data; zlib's
    // Adler-32 of the inflated rows took an eighth of the time.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (uint64_t{width} * height > picture::kMaxPixels) {
        return picture::fail(path, picture::kTooLarge, "%u x %u pixels, at most %llu",
                             static_cast<unsigned>(width), static_cast<unsigned>(height),
                             static_cast<unsigned long long>(picture::kMaxPixels));
    }
    const int type = png_get_color_type(png, info);
    png_set_strip_16(png);
    png_set_packing(png);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (trns) {
        png_set_tRNS_to_alpha(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    // Opaque pictures stay RGB: no alpha to add and to test for.
    const unsigned channels = trns || (type & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t row_bytes = size_t{width} * channels;
    picture::Placer placer(x, y, picture::Turn{width, height, 1});
    if (passes == 1) {
        pixels.resize(row_bytes);
        for (png_uint_32 row = 0; row < height; ++row) {
            png_read_row(png, pixels.data(), nullptr);
            placer.put_row(row, pixels.data(), channels);
        }
    } else {
        // Each pass adds to the rows of the one before: the whole picture.
        pixels.resize(row_bytes * height);
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 row = 0; row < height; ++row) {
                png_read_row(png, pixels.data() + row * row_bytes, nullptr);
            }
        }
        for (png_uint_32 row = 0; row < height; ++row) {
            placer.put_row(row, pixels.data() + row * row_bytes, channels);
        }
    }
    png_read_end(png, nullptr);
    return picture::kOk;
}

}  // namespace

uint8_t GUI_ReadPng(const char *path, uint16_t x, uint16_t y)
{
    uint8_t result;
    const regular_file::File file = picture::open(path, &result);
    if (!file) {
        return result;
    }
    png_byte signature[8];
    const size_t got = fread(signature, 1, sizeof signature, file.get());
    if (png_sig_cmp(signature, 0, got) != 0 || got == 0) {
        return picture::fail(path, picture::kRefused, "no PNG signature, not a PNG file");
    }
    if (got < sizeof signature) {
        return picture::fail(path, picture::kTruncated, "the file ends in its signature");
    }
    DecodeState state{file.get()};
    ReadStruct read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    read.info = read.png ? png_create_info_struct(read.png) : nullptr;
    if (!read.info) {
        return picture::fail(path, picture::kCorrupt, "out of memory for libpng");
    }
    png_set_read_fn(read.png, &state, on_read);
    std::vector<uint8_t> pixels;
    return decode(path, read.png, read.info, x, y, pixels);
}
