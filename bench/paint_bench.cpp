// Paint on the panel's 320 x 480 image: clearing against a plain fill, the
// pixel write, and the primitives built on it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "GUI_Paint.h"

namespace {

constexpr uint16_t WIDTH = 320;
constexpr uint16_t HEIGHT = 480;
constexpr uint16_t RED = 0xF800;

std::vector<uint16_t> &bound_image(uint16_t rotate = 0, uint16_t depth = 16)
{
    static std::vector<uint16_t> image(WIDTH * HEIGHT);
    Paint_NewImage(image.data(), WIDTH, HEIGHT, rotate, 0, depth);
    return image;
}

void BM_PaintClear(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image();
    for (auto _ : state) {
        Paint_Clear(RED);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(BM_PaintClear);

// What Paint_Clear is measured against: the same buffer and cell, std::fill.
void BM_PlainFill(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image();
    for (auto _ : state) {
        std::fill(image.begin(), image.end(), uint16_t{0x00F8});
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(BM_PlainFill);

// Every pixel of the image once, in logical row order; the argument is the
// rotation.
void BM_SetPixel(benchmark::State &state)
{
    const auto rotate = static_cast<uint16_t>(state.range(0));
    std::vector<uint16_t> &image = bound_image(rotate, static_cast<uint16_t>(state.range(1)));
    const uint16_t width = Paint.Width;
    const uint16_t height = Paint.Height;
    for (auto _ : state) {
        for (uint16_t y = 0; y < height; ++y) {
            for (uint16_t x = 0; x < width; ++x) {
                Paint_SetPixel(x, y, RED);
            }
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(BM_SetPixel)->ArgNames({"rotate", "depth"})->Args({0, 16})->Args({90, 16})->Args({0, 1});

// Pixels left of the image: the logical range test drops them.
void BM_SetPixelClipped(benchmark::State &state)
{
    bound_image();
    for (auto _ : state) {
        for (uint16_t y = 0; y < HEIGHT; ++y) {
            for (uint16_t x = 0; x < WIDTH; ++x) {
                Paint_SetPixel(static_cast<uint16_t>(x - WIDTH), y, RED);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}
BENCHMARK(BM_SetPixelClipped);

// A fan of 31 lines from near the top left corner to every tenth pixel of a
// row near the bottom, clear of the edges even when wide; the argument is the
// line width.
void BM_DrawLine(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image();
    const auto width = static_cast<DOT_PIXEL>(state.range(0));
    for (auto _ : state) {
        for (uint16_t x = 10; x <= WIDTH - 10; x += 10) {
            Paint_DrawLine(10, 10, x, HEIGHT - 10, RED, width, LINE_STYLE_SOLID);
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 31);
}
BENCHMARK(BM_DrawLine)->ArgName("width")->Arg(1)->Arg(3);

void BM_DrawRectangleFilled(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image();
    for (auto _ : state) {
        Paint_DrawRectangle(10, 10, 310, 470, RED, DOT_PIXEL_1X1, DRAW_FILL_FULL);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 300 * 460);
}
BENCHMARK(BM_DrawRectangleFilled);

void BM_DrawCircleFilled(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image();
    for (auto _ : state) {
        Paint_DrawCircle(160, 240, 150, RED, DOT_PIXEL_1X1, DRAW_FILL_FULL);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawCircleFilled);

}  // namespace

BENCHMARK_MAIN();
