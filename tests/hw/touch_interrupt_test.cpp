// The data-ready flag between the emulator's interrupt thread and the
// polling thread. Meant to run under ThreadSanitizer too (make tsan-test).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "DEV_Config.h"
#include "emulated_module.h"
#include "ft6336u.h"
#include "lcdsim.h"

namespace {

std::vector<uint8_t> one_point() { return {0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x00}; }

class TouchInterrupt : public testing::Test {
protected:
    void SetUp() override
    {
        hwtest::start_module_quietly(ft6336u_init);
        lcdsim::set_touch_registers(0x02, one_point());
        touch_data_t record;
        ASSERT_TRUE(get_touch_data(&record));  // the flag starts set
        ASSERT_FALSE(get_touch_data(&record));
    }

    // Polls until a read happens; false if none within a few seconds.
    static bool poll_until_read(touch_data_t *record)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (get_touch_data(record))
                return true;
            std::this_thread::yield();
        }
        return false;
    }
};

// Each edge sent from another thread gives exactly one read. The callback
// runs on a third thread, the emulator's interrupt thread.
TEST_F(TouchInterrupt, EveryEdgeFromAnotherThreadGivesOneRead)
{
    constexpr int kRounds = 300;
    std::atomic<int> requested{0};
    std::thread pulser([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (requested.load() < round)
                std::this_thread::yield();
            lcdsim::pulse_touch_interrupt();
        }
    });

    touch_data_t record{};
    for (int round = 1; round <= kRounds; ++round) {
        requested.store(round);
        ASSERT_TRUE(poll_until_read(&record)) << "round " << round;
        EXPECT_EQ(record.coords[0].x, 309);
        EXPECT_FALSE(get_touch_data(&record)) << "round " << round;
    }
    pulser.join();
}

// A flood of edges while this thread polls without pause: never more reads
// than edges, every read a whole report, and the flag consistent after.
TEST_F(TouchInterrupt, FloodOfEdgesWhilePolling)
{
    constexpr int kEdges = 20000;
    std::atomic<bool> flooding{true};
    std::thread flooder([&] {
        for (int i = 0; i < kEdges; ++i)
            lcdsim::pulse_touch_interrupt();
        flooding.store(false);
    });

    int reads = 0;
    touch_data_t record{};
    while (flooding.load()) {
        if (get_touch_data(&record)) {
            ++reads;
            EXPECT_EQ(record.touch_num, 1);
            EXPECT_EQ(record.coords[0].x, 309);
            EXPECT_EQ(record.coords[0].y, 20);
        }
    }
    flooder.join();
    EXPECT_LE(reads, kEdges);

    // One more edge after the flood has been handled gives one read.
    lcdsim::pulse_touch_interrupt();
    lcdsim::wait_for_interrupts();
    EXPECT_TRUE(get_touch_data(&record));
    EXPECT_FALSE(get_touch_data(&record));
}

}  // namespace
