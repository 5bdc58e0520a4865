// icongen: writes lib/icons/image.cpp and, when built with libpng, a contact
// sheet of the six icons to look at.
#include "icongen.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#ifdef ICONGEN_HAVE_PNG
#include <png.h>
#endif

namespace {

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads errno, so callers must reach it before another library call can change that value. The
// false it returns lets them report and fail in one statement.
bool report_failure(const char *path)
{
    std::fprintf(stderr, "icongen: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
}

// Opened in binary mode so that the generated line ends reach the file as they are.
bool write_source(const char *path, const std::vector<icongen::Icon> &icons)
{
    const std::string text = icongen::source_text(icons);
    File file(std::fopen(path, "wb"));
    if (!file)
        return report_failure(path);
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size())
        return report_failure(path);
    // Buffered bytes may be written only at this close, so a full disk can first show up here.
    // release() gives up ownership beforehand; otherwise the FileCloser would close the same
    // stream a second time.
    if (std::fclose(file.release()) != 0)
        return report_failure(path);
    return true;
}

#ifdef ICONGEN_HAVE_PNG
// Three icons a row, two rows, each shown twice as large on a grey card so the
// white backgrounds show as squares.
bool write_sheet(const char *path, const std::vector<icongen::Icon> &icons)
{
    constexpr int kScale = 2, kGap = 12, kColumns = 3;
    constexpr int kCell = icongen::kIconSize * kScale;
    // Rounds up so that a partly filled row still gets its space: six icons give (6 + 2) / 3 = 2
    // rows, seven would give 3.
    const int rows = static_cast<int>((icons.size() + kColumns - 1) / kColumns);
    // One gap follows each cell and one more leads, so the margins match on both sides: 3 * (300 +
    // 12) + 12 = 948 wide, and 636 high for two rows.
    const int width = kColumns * (kCell + kGap) + kGap, height = rows * (kCell + kGap) + kGap;
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3, 160);
    for (std::size_t n = 0; n < icons.size(); ++n) {
        const int left = kGap + static_cast<int>(n % kColumns) * (kCell + kGap);
        const int top = kGap + static_cast<int>(n / kColumns) * (kCell + kGap);
        for (int y = 0; y < kCell; ++y) {
            for (int x = 0; x < kCell; ++x) {
                // Integer division maps each 2 x 2 block of the sheet to one icon pixel: x = 0 and
                // 1 both read column 0.
                const std::size_t k =
                    static_cast<std::size_t>(y / kScale) * icongen::kIconSize + x / kScale;
                const unsigned word = icons[n].bytes[2 * k] | icons[n].bytes[2 * k + 1] << 8;
                const unsigned r5 = word >> 11, g6 = word >> 5 & 0x3F, b5 = word & 0x1F;
                uint8_t *out = &rgb[(static_cast<std::size_t>(top + y) * width + left + x) * 3];
                // Copying the top bits into the empty low ones stretches the range to its full
                // end: 31 becomes 248 | 7 = 255, where a plain shift would leave white slightly
                // grey.
                out[0] = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
                out[1] = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
                out[2] = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
            }
        }
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path, 0, rgb.data(), width * 3, nullptr)) {
        std::fprintf(stderr, "icongen: cannot write %s: %s\n", path, image.message);
        return false;
    }
    return true;
}
#else
// Same signature as the libpng variant, so main needs no condition of its own; asking for --png
// here ends in exit status 1.
bool write_sheet(const char *path, const std::vector<icongen::Icon> &)
{
    std::fprintf(stderr, "icongen: built without libpng, cannot write %s\n", path);
    return false;
}
#endif

int usage()
{
    std::fprintf(stderr, "usage: icongen [--source FILE.cpp] [--png FILE.png]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *source = nullptr, *sheet = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Both options take a value, so an argument in last place cannot be complete. This also
        // keeps the ++i below inside argv.
        if (i + 1 == argc)
            return usage();
        if (arg == "--source")
            source = argv[++i];
        else if (arg == "--png")
            sheet = argv[++i];
        else
            return usage();
    }
    if (!source && !sheet)
        return usage();

    const std::vector<icongen::Icon> icons = icongen::render_icons();
    bool ok = true;
    // The call stands before && ok so that a failed source file does not stop the sheet from being
    // tried.
    if (source)
        ok = write_source(source, icons) && ok;
    if (sheet)
        ok = write_sheet(sheet, icons) && ok;
    return ok ? 0 : 1;
}
