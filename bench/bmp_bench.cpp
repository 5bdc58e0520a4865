// The BMP loader on a 320 x 480 24-bit file, against stb_image decoding the
// same file and reducing it to 5-6-5 in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "stb_image_bmp.h"

#include "GUI_BMP.h"
#include "quiet_stdout.h"
#include "GUI_Paint.h"

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 480;

void put(std::vector<uint8_t> &out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// A 24-bit picture with a different colour in every pixel; 960-byte rows need no padding.
const std::string &picture_path()
{
    static const std::string path = [] {
        std::vector<uint8_t> bmp;
        const uint32_t pixel_bytes = uint32_t{kWidth} * kHeight * 3;
        put(bmp, 0x4D42, 2);
        put(bmp, 54 + pixel_bytes, 4);
        put(bmp, 0, 4);
        put(bmp, 54, 4);
        for (uint32_t v : {40u, uint32_t{kWidth}, uint32_t{kHeight}})
            put(bmp, v, 4);
        put(bmp, 1, 2);
        put(bmp, 24, 2);
        for (int i = 0; i < 6; ++i)
            put(bmp, 0, 4);
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                bmp.insert(bmp.end(), {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 3),
                                       static_cast<uint8_t>(x ^ y)});
            }
        }
        const std::string p = "/tmp/lcdkit_bmp_bench_" + std::to_string(getpid()) + ".bmp";
        FILE *f = fopen(p.c_str(), "wb");
        fwrite(bmp.data(), 1, bmp.size(), f);
        fclose(f);
        atexit([] { remove(picture_path().c_str()); });
        return p;
    }();
    return path;
}

// The timed loop: the picture read into the current Paint image, whose
// pixels are `image`.
void read_picture_each_iteration(benchmark::State &state, std::vector<uint16_t> &image)
{
    const std::string &path = picture_path();
    const QuietStdout quiet;
    for (auto _ : state) {
        if (GUI_ReadBmp(path.c_str()) != GUI_BMP_OK) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(image.data());
    }
}

void BM_GUI_ReadBmp(benchmark::State &state)
{
    std::vector<uint16_t> image(size_t{kWidth} * kHeight);
    Paint_NewImage(image.data(), kWidth, kHeight, 0, 0, 16);
    read_picture_each_iteration(state, image);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_GUI_ReadBmp)->Unit(benchmark::kMillisecond);

// The same file into a 480 x 320 image at each rotation, 320 x 320 pixels
// drawn at all of them (the rows beyond the logical height are skipped),
// so each reads against its own rotation 0.
void BM_GUI_ReadBmpRotated(benchmark::State &state)
{
    std::vector<uint16_t> image(size_t{kWidth} * kHeight);
    const auto rotate = static_cast<uint16_t>(state.range(0));
    const bool quarter = rotate % 180 != 0;
    Paint_NewImage(image.data(), quarter ? kWidth : kHeight, quarter ? kHeight : kWidth, rotate, 0,
                   16);
    read_picture_each_iteration(state, image);
    state.SetItemsProcessed(state.iterations() * kWidth * kWidth);
}
BENCHMARK(BM_GUI_ReadBmpRotated)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("rotate")
    ->Arg(0)
    ->Arg(90)
    ->Arg(270);

// stb_image decodes to 8-bit RGB, which is then reduced to 5-6-5 cells as the
// loader stores them (bytes exchanged).
void BM_StbImageTo565(benchmark::State &state)
{
    std::vector<uint16_t> image(size_t{kWidth} * kHeight);
    const std::string &path = picture_path();
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        stbi_uc *rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
        if (!rgb || w != kWidth || h != kHeight) {
            state.SkipWithError("stb_image failed");
            break;
        }
        for (size_t i = 0; i < image.size(); ++i) {
            const stbi_uc *p = rgb + 3 * i;
            const auto c = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
            image[i] = static_cast<uint16_t>(c << 8 | c >> 8);
        }
        stbi_image_free(rgb);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_StbImageTo565)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
