// What the emulated module costs the CPU: a full-screen st7796_flush
// through it, with no bus model and no trace written, as a program run by
// itself does, against a byte-swapping copy of the same frame (the least
// work that gets the frame's bytes into a panel's memory), in one run.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DEV_Config.h"
#include "lcdsim.h"
#include "quiet_stdout.h"
#include "st7796.h"

namespace {

constexpr std::size_t kCells = std::size_t{ST7796_WIDTH} * ST7796_HEIGHT;
constexpr int kRounds = 41;

double seconds_of(void (*work)(), int repetitions)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repetitions; ++i)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
           repetitions;
}

std::vector<uint16_t> g_frame(kCells), g_copy(kCells);

void flush() { st7796_flush(0, 0, ST7796_WIDTH - 1, ST7796_HEIGHT - 1, g_frame.data()); }

// Sixteen bytes at a time, as vector code at every optimisation level
// (SSE2 on x86-64, NEON on arm64): the peer the emulator's decode is held
// to, not a scalar loop that -O2 leaves as it is.
using Cells8 = uint16_t __attribute__((vector_size(16)));
static_assert(kCells % 8 == 0);

void swapping_copy()
{
    const uint16_t *from = g_frame.data();
    uint16_t *to = g_copy.data();
    for (std::size_t i = 0; i < kCells; i += 8) {
        Cells8 v;
        memcpy(&v, from + i, sizeof v);
        v = v << 8 | v >> 8;
        memcpy(to + i, &v, sizeof v);
    }
    // Keeps the copy from being optimised away.
    asm volatile("" : : "r"(to) : "memory");
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    // As a program run by itself: no touch script, no end of the run, no
    // test taking the module over (which would keep the trace).
    lcdsim::set_program_default("", 0);
    lcdsim::set_bus_model({});
    {
        QuietStdout quiet;
        if (DEV_ModuleInit() != 0)
            return 1;
        st7796_init();
    }
    for (std::size_t i = 0; i < kCells; ++i)
        g_frame[i] = static_cast<uint16_t>(i * 2654435761u >> 16);

    std::vector<double> flushes, copies;
    for (int round = 0; round < kRounds; ++round) {
        flushes.push_back(seconds_of(flush, 5));
        copies.push_back(seconds_of(swapping_copy, 50));
    }
    const std::vector<uint16_t> memory = lcdsim::frame();
    for (std::size_t i = 0; i < kCells; ++i) {
        if (memory[i] != static_cast<uint16_t>(g_frame[i] << 8 | g_frame[i] >> 8)) {
            std::fprintf(stderr, "flush_bench: the panel's memory differs at cell %zu\n", i);
            return 1;
        }
    }
    const double flush_s = median(flushes), copy_s = median(copies);
    std::printf("Full-screen st7796_flush through the emulated module (no bus model, no trace): "
                "%.1f us; a vectorised byte-swapping copy: %.1f us; ratio %.1f (aim: at most 2)\n",
                flush_s * 1e6, copy_s * 1e6, flush_s / copy_s);
    return 0;
}
