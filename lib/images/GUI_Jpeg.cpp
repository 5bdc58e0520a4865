// JPEG files through libjpeg-turbo, decoded a row at a time and placed as
// their EXIF orientation turns them, so no whole picture is held.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "picture.h"

namespace {

// libjpeg-turbo's own TurboJPEG API stops at this many scans: a small
// progressive file of many scans over a large picture would take minutes.
constexpr int kMaxScans = 500;

constexpr uint16_t kExifOrientation = 0x0112;

// What the handlers leave for the reader; reached through libjpeg's
// pointers, so it survives the longjmp of an error.
struct DecodeState {
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    bool ended = false;    // the file ended early: libjpeg went on with grey
    bool corrupt = false;  // damaged data that libjpeg went past, or the end
    char message[JMSG_LENGTH_MAX] = "";
};

DecodeState &state_of(j_common_ptr cinfo) { return *reinterpret_cast<DecodeState *>(cinfo->err); }

void on_error(j_common_ptr cinfo)
{
    DecodeState &s = state_of(cinfo);
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        s.ended = true;
    }
    (*cinfo->err->format_message)(cinfo, s.message);
    std::longjmp(s.jump, 1);
}

// Level -1 is a warning; the others are traces.
void on_message(j_common_ptr cinfo, int level)
{
    if (level != -1) {
        return;
    }
    DecodeState &s = state_of(cinfo);
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
        s.ended = true;
        break;
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        break;
    default:
        return;  // about ancillary data: the pixels are sound
    }
    // The first says where it went wrong; the end of the file says it all.
    if (!s.corrupt || cinfo->err->msg_code == JWRN_JPEG_EOF) {
        (*cinfo->err->format_message)(cinfo, s.message);
    }
    s.corrupt = true;
}

void on_progress(j_common_ptr cinfo)
{
    const auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        DecodeState &s = state_of(cinfo);
        snprintf(s.message, sizeof s.message, "more than %d scans", kMaxScans);
        std::longjmp(s.jump, 1);
    }
}

uint16_t get16(const JOCTET *p, bool big)
{
    return static_cast<uint16_t>(big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]);
}

uint32_t get32(const JOCTET *p, bool big)
{
    return big ? uint32_t{get16(p, true)} << 16 | get16(p + 2, true)
               : uint32_t{get16(p + 2, false)} << 16 | get16(p, false);
}

// The orientation tag of the first IFD of an APP1 "Exif" block; 1 if it
// has none or it is out of range.
int exif_orientation(const jpeg_saved_marker_ptr markers)
{
    for (auto m = markers; m; m = m->next) {
        const JOCTET *d = m->data;
        const uint32_t n = m->data_length;
        if (m->marker != JPEG_APP0 + 1 || n < 14 || memcmp(d, "Exif\0\0", 6) != 0) {
            continue;
        }
        const JOCTET *tiff = d + 6;
        const uint32_t size = n - 6;
        const bool big = tiff[0] == 'M';
        if ((memcmp(tiff, "II", 2) != 0 && !big) || get16(tiff + 2, big) != 42) {
            continue;
        }
        const uint32_t ifd = get32(tiff + 4, big);
        if (ifd > size - 2) {
            continue;
        }
        const uint32_t count = get16(tiff + ifd, big);
        for (uint32_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= size; ++i) {
            const JOCTET *entry = tiff + ifd + 2 + 12 * i;
            if (get16(entry, big) == kExifOrientation) {
                const uint16_t value = get16(entry + 8, big);
                return value >= 1 && value <= 8 ? value : 1;
            }
        }
    }
    return 1;
}

struct Decompress {
    jpeg_decompress_struct cinfo{};
    ~Decompress() { jpeg_destroy_decompress(&cinfo); }
};

// Only plain data lives here: an error jumps back into it from libjpeg.
uint8_t decode(const char *path, FILE *file, DecodeState &s, j_decompress_ptr cinfo, uint16_t x,
               uint16_t y, std::vector<JSAMPLE> &row)
{
    if (setjmp(s.jump)) {
        const uint8_t code =
            s.ended ? picture::kTruncated
            : cinfo->err->msg_code == JERR_NO_SOI || cinfo->err->msg_code == JERR_INPUT_EMPTY
                ? picture::kRefused
                : picture::kCorrupt;
        return picture::fail(path, code, "%s", s.message);
    }
    jpeg_stdio_src(cinfo, file);
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    const JDIMENSION width = cinfo->image_width;
    const JDIMENSION height = cinfo->image_height;
    if (uint64_t{width} * height > picture::kMaxPixels) {
        return picture::fail(path, picture::kTooLarge, "%u x %u pixels, at most %llu",
                             static_cast<unsigned>(width), static_cast<unsigned>(height),
                             static_cast<unsigned long long>(picture::kMaxPixels));
    }
    const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
    if (!grey && cinfo->num_components != 3) {
        return picture::fail(path, picture::kRefused,
                             "%d colour components (CMYK?), greyscale or colour supported",
                             cinfo->num_components);
    }
    cinfo->out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    const picture::Turn turn{width, height, exif_orientation(cinfo->marker_list)};
    jpeg_start_decompress(cinfo);
    const unsigned channels = static_cast<unsigned>(cinfo->output_components);
    // libjpeg-turbo's SIMD colour conversion writes an aligned row with
    // non-temporal stores, which leave it out of the cache we read it from
    // next: an address off the 16-byte grid keeps it on the cached path.
    row.resize(size_t{width} * channels + 1);
    JSAMPLE *out = row.data();
    if (reinterpret_cast<uintptr_t>(out) % 16 == 0) {
        ++out;
    }
    const picture::Placer placer(x, y, turn);
    JSAMPROW rows[1] = {out};
    while (cinfo->output_scanline < height) {
        const JDIMENSION at = cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, rows, 1);
        placer.put_row(at, out, channels);
    }
    jpeg_finish_decompress(cinfo);
    if (s.ended || s.corrupt) {
        // A cut file also shows as damaged data where the file ends.
        return picture::fail(path, s.ended ? picture::kTruncated : picture::kCorrupt, "%s",
                             s.message);
    }
    return picture::kOk;
}

}  // namespace

uint8_t GUI_ReadJpeg(const char *path, uint16_t x, uint16_t y)
{
    uint8_t result;
    const regular_file::File file = picture::open(path, &result);
    if (!file) {
        return result;
    }
    DecodeState state;
    Decompress d;
    d.cinfo.err = jpeg_std_error(&state.err);
    state.err.error_exit = on_error;
    state.err.emit_message = on_message;
    state.progress.progress_monitor = on_progress;
    // jpeg_create_decompress fails only by a mismatch of library versions.
    if (setjmp(state.jump)) {
        return picture::fail(path, picture::kCorrupt, "%s", state.message);
    }
    jpeg_create_decompress(&d.cinfo);
    d.cinfo.progress = &state.progress;
    std::vector<JSAMPLE> row;
    return decode(path, file.get(), state, &d.cinfo, x, y, row);
}
