// The showcase end to end: showcase_sim run as a child process on the
// emulated module; its exit status, its standard error and the picture on
// the panel.
//
// The whole picture is compared by checksum with showcase.fnv1a64. When the
// drawing changes on purpose, look at build/showcase.png and store the new
// value with: make showcase-checksum
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "checksum.h"
#include "child_process.h"
#include "panel_snapshot.h"
#include "scratch_dir.h"
#include "showcase_layout.h"

namespace {

using showcase::Window;
using testsupport::PanelSnapshot;
using testsupport::read_file;
using testsupport::ScratchDir;

// What the tests look at after one run. If the PNG could not be read the snapshot may hold no
// pixels, so tests assert its size before indexing it.
struct ShowcaseRun {
    int status = -1;  // exit status, or -1 when killed or not started
    std::string errors;
    PanelSnapshot snapshot;
};

// Runs the program with the emulator writing its snapshot into dir; any
// inherited LCDSIM_ settings are dropped.
ShowcaseRun run_showcase(const ScratchDir &dir, const std::vector<std::string> &arguments = {},
                         const std::string &program = SHOWCASE_PATH)
{
    const std::string png = dir.path("panel.png");
    testsupport::ChildOptions options;
    options.arguments = arguments;
    // LCDSIM_RUN_MS=0: the program ends by itself.
    options.environment = {"LCDSIM_PNG=" + png, "LCDSIM_RUN_MS=0"};
    // The exit status is known once this returns, so the child has ended and its snapshot can be
    // read.
    const testsupport::ChildRun child = testsupport::run_child(program, options);

    ShowcaseRun run;
    run.status = child.status;
    run.errors = child.err;
    std::string error;
    // ADD_FAILURE marks the test failed but goes on, so the caller still gets the status and the
    // error text to report.
    if (!testsupport::read_panel_snapshot(png, &run.snapshot, &error))
        ADD_FAILURE() << error;
    return run;
}

// A 24-bit BMP file, stored bottom row first, as RGB565 words top row first.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<uint16_t> pixels;
};

// Reads four bytes, lowest first, by starting at the highest: 40 01 00 00 gives 0x140, or 320. The
// cast keeps bytes from 0x80 up from being sign-extended. The caller must make sure that at + 3 is
// inside the string.
uint32_t le32(const std::string &bytes, std::size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

Picture read_bmp24(const std::string &path)
{
    const std::string bytes = read_file(path);
    Picture picture;
    // 54 bytes are the 14-byte file header and the 40-byte info header, which covers each fixed
    // offset read here. The depth is a 16-bit field at 28, so % 65536 drops the two bytes of the
    // next field.
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || le32(bytes, 28) % 65536 != 24) {
        ADD_FAILURE() << path << " is not a 24-bit BMP file";
        return picture;
    }
    picture.width = le32(bytes, 18);
    picture.height = le32(bytes, 22);
    // BMP rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and a stride of 12.
    const std::size_t offset = le32(bytes, 10), stride = (picture.width * 3 + 3) / 4 * 4;
    if (offset + stride * picture.height > bytes.size()) {
        ADD_FAILURE() << path << " is shorter than its pixel rows";
        return picture;
    }
    for (unsigned y = 0; y < picture.height; ++y) {
        // The last stored row is the top one: with height 2, y = 0 reads the row one stride after
        // offset.
        const std::size_t row = offset + (picture.height - 1 - y) * stride;
        for (unsigned x = 0; x < picture.width; ++x) {
            // Pixels are stored blue, green, red.
            const auto blue = static_cast<uint8_t>(bytes[row + 3 * x]);
            const auto green = static_cast<uint8_t>(bytes[row + 3 * x + 1]);
            const auto red = static_cast<uint8_t>(bytes[row + 3 * x + 2]);
            // Keeps the top 5, 6 and 5 bits, so pure red (ff, 00, 00) becomes 0xF800.
            picture.pixels.push_back(
                static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | blue >> 3));
        }
    }
    return picture;
}

// Takes x and y relative to the window and adds its corner to get the panel position.
uint16_t at(const PanelSnapshot &snapshot, const Window &window, unsigned x, unsigned y)
{
    return snapshot.at(window.x + x, window.y + y);
}

// Words are compared as text in places so that a failure prints them in hexadecimal; "0x" with
// four digits and the terminator fits in the 8 bytes.
std::string hex(uint16_t word)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", word);
    return text;
}

TEST(Showcase, EndsCleanlyWithTheStoredPicture)
{
    const ScratchDir dir;
    const ShowcaseRun run = run_showcase(dir);

    EXPECT_EQ(run.status, 0);
    // Protocol faults of the emulated panel would be "lcdsim:" lines here.
    EXPECT_EQ(run.errors, "");
    // The checksum covers only the words, so the picture's shape has to be checked separately.
    ASSERT_EQ(run.snapshot.width, showcase::kScreenWidth);
    ASSERT_EQ(run.snapshot.height, showcase::kScreenHeight);

    std::string stored = read_file(SHOWCASE_CHECKSUM_FILE);
    // Drops the line end; without one, find_first_of returns npos and the whole text stays.
    stored = stored.substr(0, stored.find_first_of("\r\n"));
    char actual[20];
    // Padded to 16 digits, since the stored text is compared character by character.
    std::snprintf(actual, sizeof actual, "%016" PRIx64, showcasetest::checksum(run.snapshot));
    EXPECT_EQ(actual, stored) << "the picture differs from the stored one; if that is meant, "
                                 "look at build/showcase.png and run make showcase-checksum";
}

TEST(Showcase, BmpWindowHoldsTheShippedPicture)
{
    const ScratchDir dir;
    const ShowcaseRun run = run_showcase(dir);
    ASSERT_EQ(run.snapshot.pixels.size(), std::size_t{320} * 480);
    const Picture picture = read_bmp24(SHOWCASE_BMP);
    const Window &w = showcase::kBmpWindow;
    // Equal sizes let one index, y * w.width + x, serve both the window and the file.
    ASSERT_EQ(picture.width, w.width);
    ASSERT_EQ(picture.height, w.height);

    EXPECT_EQ(hex(at(run.snapshot, w, 0, 0)), hex(picture.pixels[0])) << "top-left pixel";
    int wrong = 0;
    for (unsigned y = 0; y < w.height; ++y) {
        for (unsigned x = 0; x < w.width; ++x) {
            const uint16_t expected = picture.pixels[y * w.width + x];
            // wrong++ runs only on a mismatch, so every wrong pixel is counted but only the first
            // five are printed.
            if (at(run.snapshot, w, x, y) != expected && wrong++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") is " << hex(at(run.snapshot, w, x, y))
                              << ", the file has " << hex(expected);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Paint_SetRotate(90) puts logical (x, y) at memory (size - 1 - y, x);
// MIRROR_HORIZONTAL puts it at (size - 1 - x, y).
TEST(Showcase, TurnedAndMirroredScenesAreTheSceneMoved)
{
    const ScratchDir dir;
    const ShowcaseRun run = run_showcase(dir);
    ASSERT_EQ(run.snapshot.pixels.size(), std::size_t{320} * 480);
    constexpr unsigned n = showcase::kSceneSize;

    std::set<uint16_t> colours;
    int wrong = 0;
    for (unsigned y = 0; y < n; ++y) {
        for (unsigned x = 0; x < n; ++x) {
            const uint16_t drawn = at(run.snapshot, showcase::kSceneWindow, x, y);
            colours.insert(drawn);
            // If n were 100, scene pixel (10, 20) would be looked up at (79, 10) in the turned
            // window and at (89, 20) in the mirrored one.
            const uint16_t turned = at(run.snapshot, showcase::kRotatedWindow, n - 1 - y, x);
            const uint16_t mirrored = at(run.snapshot, showcase::kMirroredWindow, n - 1 - x, y);
            if ((turned != drawn || mirrored != drawn) && wrong++ < 5)
                ADD_FAILURE() << "scene (" << x << ", " << y << ") is " << hex(drawn) << ", turned "
                              << hex(turned) << ", mirrored " << hex(mirrored);
        }
    }
    EXPECT_EQ(wrong, 0);
    // Three blank windows would agree with each other, so the scene must also hold several
    // colours.
    EXPECT_GE(colours.size(), 4u) << "the scene should show paper, frame, text and shapes";
}

// Runs a copy of the program from the scratch directory, with a small red picture next to it. That
// picture must be the one shown, although no path is given.
TEST(Showcase, PictureBesideTheProgramComesFirst)
{
    const ScratchDir dir;
    const std::string program = dir.path("showcase_sim");
    std::filesystem::copy_file(SHOWCASE_PATH, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    bmptest::Bmp red;
    red.width = 3;
    red.height = 2;
    // Two rows of three red pixels, far from filling the window, so the rest can be checked to be
    // white.
    red.rows.assign(2, bmptest::bgr({{0xFF, 0, 0}, {0xFF, 0, 0}, {0xFF, 0, 0}}));
    const std::vector<uint8_t> bmp = red.bytes();
    dir.file("showcase.bmp", std::string(bmp.begin(), bmp.end()));

    const ShowcaseRun run = run_showcase(dir, {}, program);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(run.snapshot.pixels.size(), std::size_t{320} * 480);
    const Window &w = showcase::kBmpWindow;
    for (unsigned y = 0; y < w.height; ++y) {
        for (unsigned x = 0; x < w.width; ++x) {
            const uint16_t expected = x < 3 && y < 2 ? 0xF800 : 0xFFFF;
            ASSERT_EQ(hex(at(run.snapshot, w, x, y)), hex(expected))
                << "(" << x << ", " << y << ")";
        }
    }
}

// The path lies in the scratch directory but is never created, so opening it must fail. The run
// should end with status 1, give the reason and then what was tried, and still leave a full-size
// picture.
TEST(Showcase, UnreadablePictureIsNamedWithItsFix)
{
    const ScratchDir dir;
    const std::string missing = dir.path("no_such.bmp");
    const ShowcaseRun run = run_showcase(dir, {missing});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "showcase: " + missing + " cannot be opened\n" +
                              "showcase: no picture read (tried " + missing +
                              "); give the path of a readable BMP file\n");
    ASSERT_EQ(run.snapshot.pixels.size(), std::size_t{320} * 480);
    // Not a blank window: a red frame and "no BMP" on white.
    const Window &w = showcase::kBmpWindow;
    int red = 0;
    for (unsigned y = 0; y < w.height; ++y)
        for (unsigned x = 0; x < w.width; ++x)
            red += at(run.snapshot, w, x, y) == 0xF800;
    EXPECT_EQ(hex(at(run.snapshot, w, 0, w.height / 2)), hex(0xF800)) << "left edge of the frame";
    // A frame one pixel wide has 2 * (width + height) - 4 pixels, 296 for a 100 by 50 window
    // against a bound of 300, so passing takes more red than that.
    EXPECT_GT(red, 2 * (w.width + w.height)) << "frame and text";
}

}  // namespace
