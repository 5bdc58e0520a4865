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
constexpr uint16_t TRANSPARENT = 0xFFFF;  // as a paper colour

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

// The shapes below fit the logical 320 x 320 square that every rotation has,
// so each runs at 0, 90 and 270 and is read against its own rotation 0.
void rotations(benchmark::internal::Benchmark *b)
{
    b->ArgName("rotate")->Arg(0)->Arg(90)->Arg(270);
}

// A fan of 31 lines from near the top left corner to every tenth pixel of a
// row near the bottom, clear of the edges even when wide; the arguments are
// the rotation and the line width.
void BM_DrawLine(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image(static_cast<uint16_t>(state.range(0)));
    const auto width = static_cast<DOT_PIXEL>(state.range(1));
    for (auto _ : state) {
        for (uint16_t x = 10; x <= WIDTH - 10; x += 10) {
            Paint_DrawLine(10, 10, x, WIDTH - 10, RED, width, LINE_STYLE_SOLID);
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 31);
}
BENCHMARK(BM_DrawLine)->ArgNames({"rotate", "width"})->ArgsProduct({{0, 90, 270}, {1, 3}});

void BM_DrawRectangleFilled(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state) {
        Paint_DrawRectangle(10, 10, 310, 310, RED, DOT_PIXEL_1X1, DRAW_FILL_FULL);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 300 * 300);
}
BENCHMARK(BM_DrawRectangleFilled)->Apply(rotations);

void BM_DrawRectangleOutline(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state) {
        Paint_DrawRectangle(10, 10, 310, 310, RED, DOT_PIXEL_2X2, DRAW_FILL_EMPTY);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawRectangleOutline)->Apply(rotations);

void BM_DrawCircleFilled(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state) {
        Paint_DrawCircle(160, 160, 150, RED, DOT_PIXEL_1X1, DRAW_FILL_FULL);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawCircleFilled)->Apply(rotations);

void BM_DrawCircleOutline(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state) {
        Paint_DrawCircle(160, 160, 150, RED, DOT_PIXEL_2X2, DRAW_FILL_EMPTY);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawCircleOutline)->Apply(rotations);

// Ten lines of Font24 text; the second argument is 1 for opaque (paper
// colour differs from the image's background), 0 for transparent.
void BM_DrawText(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image(static_cast<uint16_t>(state.range(0)));
    const uint16_t paper = state.range(1) != 0 ? 0x001F : TRANSPARENT;
    for (auto _ : state) {
        for (uint16_t y = 0; y < 240; y += 24) {
            Paint_DrawString_EN(0, y, "Hello, panel 0123", &Font24, paper, RED);
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawText)->ArgNames({"rotate", "opaque"})->ArgsProduct({{0, 90, 270}, {0, 1}});

// A 300 x 300 image of RGB565 words; the second argument is the mirroring
// (0 none, 1 horizontal, 2 vertical).
void BM_DrawImage(benchmark::State &state)
{
    std::vector<uint16_t> &image = bound_image(static_cast<uint16_t>(state.range(0)));
    Paint.Mirror = static_cast<uint16_t>(state.range(1));
    static const std::vector<unsigned char> source = [] {
        std::vector<unsigned char> bytes(2u * 300 * 300);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(i * 7);
        }
        return bytes;
    }();
    for (auto _ : state) {
        Paint_DrawImage(source.data(), 10, 10, 300, 300);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 300 * 300);
}
BENCHMARK(BM_DrawImage)
    ->ArgNames({"rotate", "mirror"})
    ->Args({0, 0})
    ->Args({90, 0})
    ->Args({270, 0})
    ->Args({90, 1})
    ->Args({270, 2});

}  // namespace

BENCHMARK_MAIN();
