// What the emulator's bus-time model says a Raspberry Pi spends on the
// touch demo's work, per board, beside the wire limit: the same work with
// every per-call cost set to 0, so only the bytes on the wire and the
// delays remain.
#include "DEV_Config.h"
#include "ft6336u.h"
#include "lcdsim.h"
#include "st7796.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kHalfGreen = 0x0400;
constexpr uint32_t kPollMs = 10;  // the demo's loop
constexpr uint16_t kTouchX = 100, kTouchY = 200;
// The demo's 11 x 11 square there, well inside the panel.
constexpr uint16_t kSquareReach = 10;

// The drivers print their start-up lines; the table is what this prints.
template <typename F>
void quietly(F &&work)
{
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    work();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(null);
    ::close(saved);
}

void start_up()
{
    quietly([] {
        if (DEV_ModuleInit() != 0)
            std::abort();
        st7796_init();
        ft6336u_init();
    });
}

// One finger at (kTouchX, kTouchY) in the controller's registers (its x
// mirrored), and the interrupt that tells the driver to read them.
void finger_down()
{
    const uint16_t raw_x = 319 - kTouchX;
    lcdsim::set_touch_registers(0x02, {1, static_cast<uint8_t>(raw_x >> 8),
                                       static_cast<uint8_t>(raw_x & 0xff), 0,
                                       static_cast<uint8_t>(kTouchY), 0, 0});
    lcdsim::pulse_touch_interrupt();
    lcdsim::wait_for_interrupts();
}

void draw_square()
{
    st7796_draw_rectangle(kTouchX, kTouchY, kTouchX + kSquareReach, kTouchY + kSquareReach, kRed);
}

void read_touch()
{
    touch_data_t touch;
    if (!get_touch_data(&touch) || touch.coords[0].x != kTouchX)
        std::abort();
}

std::vector<uint16_t> g_frame(ST7796_WIDTH *ST7796_HEIGHT, kRed);

struct Work {
    const char *name;
    void (*prepare)();
    void (*run)();
};

const Work kWork[] = {
    {"demo start-up", [] {}, start_up},
    {"st7796_clear", start_up, [] { st7796_clear(kHalfGreen); }},
    {"11x11 square (242 one-byte transfers)",
     [] {
         start_up();
         st7796_clear(kHalfGreen);
     },
     draw_square},
    {"full-screen st7796_flush", start_up,
     [] { st7796_flush(0, 0, ST7796_WIDTH - 1, ST7796_HEIGHT - 1, g_frame.data()); }},
    {"one touch report read",
     [] {
         start_up();
         finger_down();
     },
     read_touch},
    {"demo loop pass with a touch (10 ms poll)",
     [] {
         start_up();
         st7796_clear(kHalfGreen);
         finger_down();
     },
     [] {
         read_touch();
         draw_square();
         DEV_Delay_ms(kPollMs);
     }},
};

const struct {
    lcdsim::Board board;
    const char *name;
} kBoards[] = {
    {lcdsim::Board::pi3, "Pi 3"}, {lcdsim::Board::pi4, "Pi 4"}, {lcdsim::Board::pi5, "Pi 5"}};

// Microseconds the work takes with that model, prepared without one.
uint64_t measure(const Work &work, const lcdsim::BusModel &model)
{
    lcdsim::set_bus_model({});
    lcdsim::reset();
    work.prepare();
    lcdsim::set_bus_model(model);
    const uint64_t start = lcdsim::now_us();
    work.run();
    return lcdsim::now_us() - start;
}

lcdsim::BusModel wire_only(lcdsim::BusModel model)
{
    model.spi_call_us = model.spi_transfer_us = model.gpio_call_us = model.i2c_call_us = 0;
    return model;
}

void table(size_t bufsiz)
{
    const lcdsim::BusModel defaults;
    std::printf("\nbufsiz %zu; per ioctl %u us, per transfer %u us, per GPIO call %u us, per I2C "
                "transaction %u us\n",
                bufsiz, defaults.spi_call_us, defaults.spi_transfer_us, defaults.gpio_call_us,
                defaults.i2c_call_us);
    std::printf("%-42s %-5s %10s %10s %8s\n", "work", "board", "model ms", "wire ms", "over");
    for (const Work &work : kWork) {
        for (const auto &b : kBoards) {
            lcdsim::BusModel model;
            model.board = b.board;
            model.spi_bufsiz = bufsiz;
            const uint64_t us = measure(work, model);
            const uint64_t wire = measure(work, wire_only(model));
            std::printf("%-42s %-5s %10.3f %10.3f %7.2f%%\n", work.name, b.name, us / 1000.0,
                        wire / 1000.0, wire ? 100.0 * (us - wire) / wire : 0.0);
        }
    }
}

// Frames a second of a full-screen animation (one st7796_flush a frame),
// by the model and at the wire limit, with the core at full speed and out
// of turbo; 32- and 64-bit kernels send the frame alike.
void fps_table()
{
    const Work &flush = kWork[3];
    std::printf("\nfull-screen animation, frames a second (model / wire limit)\n");
    std::printf("%-6s %-24s %18s %18s\n", "board", "core clock", "bufsiz 4096", "bufsiz 65536");
    for (const auto &b : kBoards) {
        for (bool full_speed : {true, false}) {
            std::printf("%-6s %-24s", b.name,
                        full_speed ? "full (force_turbo=1)" : "out of turbo (default)");
            for (size_t bufsiz : {size_t{4096}, size_t{65536}}) {
                lcdsim::BusModel model;
                model.board = b.board;
                model.spi_bufsiz = bufsiz;
                model.core_full_speed = full_speed;
                const double fps = 1e6 / static_cast<double>(measure(flush, model));
                const double limit = 1e6 / static_cast<double>(measure(flush, wire_only(model)));
                std::printf("     %5.1f / %5.1f", fps, limit);
            }
            std::printf("\n");
        }
    }
}

}  // namespace

int main()
{
    std::printf("Bus time on a Raspberry Pi by the emulator's model (40 MHz requested: Pi 3 "
                "%.2f MHz, Pi 4 %.2f MHz, Pi 5 %.2f MHz; out of turbo %.2f, %.2f and %.2f MHz; "
                "I2C 100 kHz)\n",
                lcdsim::spi_clock_hz(lcdsim::Board::pi3, DEV_SPI_CLOCK_HZ) / 1e6,
                lcdsim::spi_clock_hz(lcdsim::Board::pi4, DEV_SPI_CLOCK_HZ) / 1e6,
                lcdsim::spi_clock_hz(lcdsim::Board::pi5, DEV_SPI_CLOCK_HZ) / 1e6,
                lcdsim::spi_clock_hz(lcdsim::Board::pi3, DEV_SPI_CLOCK_HZ, false) / 1e6,
                lcdsim::spi_clock_hz(lcdsim::Board::pi4, DEV_SPI_CLOCK_HZ, false) / 1e6,
                lcdsim::spi_clock_hz(lcdsim::Board::pi5, DEV_SPI_CLOCK_HZ, false) / 1e6);
    std::printf("wire ms: the same work with every per-call cost 0 (delays included); over: "
                "what the calls add\n");
    table(4096);
    table(65536);
    fps_table();
    return 0;
}
