/*
 * Holds three forms of the same six icons to each other: what icongen renders now, the committed
 * source text, and the arrays linked into the program. The first two tests render the icons afresh
 * and compare them with the text and with the compiled bytes. The arrays are reached through a
 * pointer table built in C, so image.h has to work in both languages. The last test samples pixels
 * of each icon for its general look, without the generator. Its parameter indexes both the pointer
 * table and kNames, so the two must keep one order.
 */
#include "icongen.h"
#include "image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

extern "C" const unsigned char *const icons_seen_from_c[6];

namespace {

constexpr int kSize = icongen::kIconSize;
constexpr const char *kNames[] = {"gImage_up",   "gImage_down",       "gImage_right",
                                  "gImage_left", "gImage_long_press", "gImage_double_click"};

uint16_t pixel(const unsigned char *icon, int x, int y)
{
    // Rows run from the top, two bytes a pixel, low byte first: pixel (1, 0) is in bytes 2 and 3.
    const int k = y * kSize + x;
    return static_cast<uint16_t>(icon[2 * k] | icon[2 * k + 1] << 8);
}

struct Rgb565 {
    int r, g, b;  // each scaled to 0..63
};

// Red and blue have five bits and green six, so doubling the five-bit ones makes the channels
// comparable: 31 becomes 62.
Rgb565 channels(uint16_t word) { return {(word >> 11) * 2, word >> 5 & 0x3F, (word & 0x1F) * 2}; }

std::string line_at(const std::string &text, std::size_t offset)
{
    const std::size_t start = text.rfind('\n', offset) + 1;  // npos + 1 == 0
    return text.substr(start, text.find('\n', offset) - start);
}

TEST(Icons, CommittedSourceIsWhatTheGeneratorWrites)
{
    std::ifstream file(LCDKIT_ICONS_SOURCE, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << LCDKIT_ICONS_SOURCE;
    const std::string committed{std::istreambuf_iterator<char>(file), {}};
    const std::string generated = icongen::source_text(icongen::render_icons());

    const auto [a, b] =
        std::mismatch(committed.begin(), committed.end(), generated.begin(), generated.end());
    // Both iterators must have reached their ends. If one text is only the beginning of the other,
    // mismatch stops with no differing character, and just one iterator is at its end.
    if (a != committed.end() || b != generated.end()) {
        const std::size_t at = static_cast<std::size_t>(a - committed.begin());
        FAIL() << "lib/icons/image.cpp differs from the generator at line "
               << std::count(committed.begin(), a, '\n') + 1
               << " (run make icons):\n  committed: " << line_at(committed, at)
               << "\n  generated: " << line_at(generated, at);
    }
}

TEST(Icons, CompiledArraysHoldTheGeneratedIconsInHeaderOrder)
{
    const std::vector<icongen::Icon> icons = icongen::render_icons();
    ASSERT_EQ(icons.size(), std::size(kNames));
    for (std::size_t i = 0; i < icons.size(); ++i) {
        EXPECT_STREQ(icons[i].name, kNames[i]);
        // Checked before the comparison because the table holds bare pointers: std::equal reads as
        // many bytes from the array as the generated icon has.
        ASSERT_EQ(icons[i].bytes.size(), 45000u) << kNames[i];
        EXPECT_TRUE(std::equal(icons[i].bytes.begin(), icons[i].bytes.end(), icons_seen_from_c[i]))
            << kNames[i];
    }
    // Compares addresses, not contents: C and C++ must name the same arrays.
    EXPECT_EQ(icons_seen_from_c[0], gImage_up);
    EXPECT_EQ(icons_seen_from_c[5], gImage_double_click);
}

class IconLayout : public testing::TestWithParam<int> {};

TEST_P(IconLayout, WhiteCornersBlueButtonDarkerRimWhiteSymbol)
{
    const unsigned char *icon = icons_seen_from_c[GetParam()];
    for (const auto &[x, y] :
         {std::pair{0, 0}, {kSize - 1, 0}, {0, kSize - 1}, {kSize - 1, kSize - 1}}) {
        EXPECT_EQ(pixel(icon, x, y), 0xFFFF) << "corner " << x << "," << y;
    }

    // Points clear of every symbol: the lower and upper halves, the rim below and left.
    const Rgb565 lower = channels(pixel(icon, 40, 125));
    const Rgb565 upper = channels(pixel(icon, 105, 30));
    const uint16_t rim = pixel(icon, 75, 145);
    EXPECT_EQ(pixel(icon, 4, 75), rim);
    EXPECT_GT(lower.b, 40);
    EXPECT_GT(lower.b, lower.g);
    EXPECT_GT(lower.g, lower.r);
    EXPECT_GT(upper.r, lower.r);
    EXPECT_GT(upper.g, lower.g);
    EXPECT_GT(upper.b, lower.b);
    EXPECT_GT(upper.b, upper.g);
    const Rgb565 dark = channels(rim);
    EXPECT_LT(dark.r, lower.r);
    EXPECT_LT(dark.g, lower.g);
    EXPECT_LT(dark.b, lower.b);
    EXPECT_GT(dark.b, dark.r);

    int white_in_middle = 0;
    // The middle block is 31 x 31, or 961 pixels, and over 100 of them must be pure white for a
    // symbol to count as present.
    for (int y = 60; y <= 90; ++y) {
        for (int x = 60; x <= 90; ++x)
            white_in_middle += pixel(icon, x, y) == 0xFFFF;
    }
    EXPECT_GT(white_in_middle, 100);
}

std::string icon_name(const testing::TestParamInfo<int> &info)
{
    // Drops the common prefix, so gImage_up runs as the case "up".
    return std::string(kNames[info.param]).substr(std::strlen("gImage_"));
}

INSTANTIATE_TEST_SUITE_P(AllSix, IconLayout, testing::Range(0, 6), icon_name);

}  // namespace
