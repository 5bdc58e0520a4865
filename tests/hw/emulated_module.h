// Set-up shared by the hardware tests.
#ifndef LCDKIT_TESTS_HW_EMULATED_MODULE_H
#define LCDKIT_TESTS_HW_EMULATED_MODULE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DEV_Config.h"
#include "captured_output.h"
#include "lcdsim.h"

namespace hwtest {

// A fresh module with the access layer started and then_also run, their
// lines kept out of the test log and their bus events out of the trace.
inline void start_module_quietly(void (*then_also)() = nullptr)
{
    lcdsim::reset();
    uint8_t started = 1;
    testsupport::quietly([&] {
        started = DEV_ModuleInit();
        if (started == 0 && then_also != nullptr)
            then_also();
    });
    ASSERT_EQ(started, 0);
    lcdsim::clear_trace();
}

// One rectangle with its corners given in each order.
struct CornerCase {
    const char *name;
    uint16_t xs, ys, xe, ye;
};

inline void PrintTo(const CornerCase &c, std::ostream *out) { *out << c.name; }

inline const auto kCornerOrders = testing::Values(
    CornerCase{"ordered", 30, 40, 33, 42}, CornerCase{"x_reversed", 33, 40, 30, 42},
    CornerCase{"y_reversed", 30, 42, 33, 40}, CornerCase{"both_reversed", 33, 42, 30, 40});

inline std::string corner_case_name(const testing::TestParamInfo<CornerCase> &info)
{
    return info.param.name;
}

}  // namespace hwtest

#endif
