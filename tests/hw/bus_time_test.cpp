// What the bus-time model charges for the drivers' work on a Pi 3 with the
// default costs, worked out by hand: 40 MHz is 0.2 us a byte, 0.225 us in
// a transfer under 133 bytes (polled, nine clocks); 15 us an ioctl, 2 us a transfer,
// 3 us a D/C level change. Write-only transfers are batched as spidev takes
// them: 128 bytes reserved each of bufsiz.
#include "emulated_module.h"
#include "ft6336u.h"
#include "st7796.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr double kByteUs = 0.2, kPolledByteUs = 0.225, kIoctlUs = 15, kTransferUs = 2, kGpioUs = 3;

// Bytes in transfers of 133 or more (DMA), and in shorter ones.
double cost(int level_changes, int ioctls, int transfers, int bytes, int polled_bytes)
{
    return level_changes * kGpioUs + ioctls * kIoctlUs + transfers * kTransferUs + bytes * kByteUs +
           polled_bytes * kPolledByteUs;
}

// Microseconds the work takes on the Pi 3 model, after a quiet start-up
// and st7796_init without the model.
template <typename F>
double pi3_us(size_t bufsiz, F &&work)
{
    hwtest::start_module_quietly(st7796_init);
    lcdsim::BusModel model;
    model.board = lcdsim::Board::pi3;
    model.spi_bufsiz = bufsiz;
    lcdsim::set_bus_model(model);
    const uint64_t start = lcdsim::now_us();
    work();
    return static_cast<double>(lcdsim::now_us() - start);
}

// The window: CASET, 4 bytes, RASET, 4 bytes, RAMWR, each its own ioctl
// (the level changes between them): 4 changes after a command, which
// leaves D/C low, 5 after data; the pixel data then is one more.
constexpr int kWindowChanges = 4, kWindowIoctls = 5, kWindowTransfers = 5, kWindowBytes = 11;

TEST(DriverBusTime, DemosSquareIsBelowAMillisecond)
{
    // 242 one-byte transfers at D/C 1: 32 a message at bufsiz 4096.
    const double us = pi3_us(4096, [] {
        st7796_draw_rectangle(10, 20, 20, 30, 0xF800);
        st7796_draw_rectangle(100, 200, 110, 210, 0xF800);  // as the demo's next square
    });
    // The first follows st7796_init's last command, the second data.
    const double first = cost(kWindowChanges + 1, kWindowIoctls + 8, 247, 0, kWindowBytes + 242);
    const double second =
        cost(kWindowChanges + 1 + 1, kWindowIoctls + 8, 247, 0, kWindowBytes + 242);
    EXPECT_NEAR(us, first + second, 1.0);  // now_us() is whole microseconds
    EXPECT_LT(second, 1000.0);             // a tenth of the touch controller's report period
}

TEST(DriverBusTime, FullScreenFlushIsNearTheWireTime)
{
    std::vector<uint16_t> frame(ST7796_WIDTH * ST7796_HEIGHT, 0x1234);
    const auto flush = [&] {
        st7796_flush(0, 0, ST7796_WIDTH - 1, ST7796_HEIGHT - 1, frame.data());
    };
    const int bytes = ST7796_WIDTH * ST7796_HEIGHT * 2;
    const double wire = bytes * kByteUs;
    const struct {
        size_t bufsiz;
        int blocks;  // one transfer each, one message each
        double most_over_wire;
    } cases[] = {{4096, 75, 0.025}, {65536, 5, 0.005}};
    for (const auto &c : cases) {
        const double us = pi3_us(c.bufsiz, flush);
        EXPECT_NEAR(us,
                    cost(kWindowChanges + 1, kWindowIoctls + c.blocks, kWindowTransfers + c.blocks,
                         bytes, kWindowBytes),
                    1.0)
            << c.bufsiz;
        EXPECT_LT(us, wire * (1 + c.most_over_wire)) << c.bufsiz;
    }
}

TEST(DriverBusTime, ClearSendsSixRowsAMessage)
{
    // 640 bytes reserve 640: 6 rows in 4096, 80 messages for 480 rows.
    const double us = pi3_us(4096, [] { st7796_clear(0x0400); });
    EXPECT_NEAR(us,
                cost(kWindowChanges + 1, kWindowIoctls + 80, kWindowTransfers + 480, 480 * 640,
                     kWindowBytes),
                1.0);
}

// A register read is one transaction at 100 kHz: 15 us for the call, then
// 9 clocks a byte (address, register, address, the bytes read), a repeated
// start and the start and stop, 10 us each.
double register_read_us(int bytes) { return 15 + (9 * (3 + bytes) + 3) * 10.0; }

TEST(DriverBusTime, TouchReportIsOneTransactionForTheCountAndOneForThePoints)
{
    const struct {
        uint8_t count;
        int point_bytes;
    } cases[] = {{0, 0}, {1, 6}, {2, 12}};
    for (const auto &c : cases) {
        const double us = pi3_us(4096, [&] {
            lcdsim::set_touch_registers(0x02, {c.count});
            touch_data_t report{};
            get_touch_data(&report);  // polling: ft6336u_init was not called
        });
        const double want =
            register_read_us(1) + (c.point_bytes ? register_read_us(c.point_bytes) : 0);
        EXPECT_NEAR(us, want, 1.0) << int(c.count);
    }
    // Two points: 1.395 ms for the points, where a transaction per byte took
    // 13 of 215 us each.
    EXPECT_NEAR(register_read_us(12), 1395, 0.1);
}

}  // namespace
