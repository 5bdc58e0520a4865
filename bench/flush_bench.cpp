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

// Sixteen bytes at a time, whatever the build type's own vectoriser does: one
// SIMD register where the host has them.
void swapping_copy()
{
    using Words = uint16_t __attribute__((vector_size(16)));
    static_assert(kCells * sizeof(uint16_t) % sizeof(Words) == 0);
    const auto *from = reinterpret_cast<const unsigned char *>(g_frame.data());
    auto *to = reinterpret_cast<unsigned char *>(g_copy.data());
    for (std::size_t i = 0; i < kCells * sizeof(uint16_t); i += sizeof(Words)) {
        Words words;
        std::memcpy(&words, from + i, sizeof words);
        words = words << 8 | words >> 8;
        std::memcpy(to + i, &words, sizeof words);
    }
    // Keeps the copy from being optimised away.
    asm volatile("" : : "r"(to) : "memory");
}

// The floor under any copy: the C library's.
void plain_copy()
{
    std::memcpy(g_copy.data(), g_frame.data(), kCells * sizeof(uint16_t));
    asm volatile("" : : "r"(g_copy.data()) : "memory");
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

double lowest(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double highest(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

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

    // Interleaved, so that a load on the machine falls on all three alike.
    std::vector<double> flushes, copies, memcpys;
    for (int round = 0; round < kRounds; ++round) {
        flushes.push_back(seconds_of(flush, 5));
        copies.push_back(seconds_of(swapping_copy, 50));
        memcpys.push_back(seconds_of(plain_copy, 50));
    }
    const std::vector<uint16_t> memory = lcdsim::frame();
    for (std::size_t i = 0; i < kCells; ++i) {
        if (memory[i] != static_cast<uint16_t>(g_frame[i] << 8 | g_frame[i] >> 8)) {
            std::fprintf(stderr, "flush_bench: the panel's memory differs at cell %zu\n", i);
            return 1;
        }
    }
    const double flush_s = median(flushes), copy_s = median(copies), memcpy_s = median(memcpys);
    std::printf("Full-screen st7796_flush through the emulated module (no bus model, no trace): "
                "%.1f us (%.1f-%.1f); a vectorised byte-swapping copy: %.1f us (%.1f-%.1f); "
                "memcpy: %.1f us; ratio to the copy %.2f (aim: at most 2), medians of %d "
                "interleaved rounds (min-max)\n",
                flush_s * 1e6, lowest(flushes) * 1e6, highest(flushes) * 1e6, copy_s * 1e6,
                lowest(copies) * 1e6, highest(copies) * 1e6, memcpy_s * 1e6, flush_s / copy_s,
                kRounds);
    return 0;
}
