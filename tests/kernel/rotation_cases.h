// The tool's rotations as the cases of a parameterised test.
#ifndef LCDKIT_TESTS_KERNEL_ROTATION_CASES_H
#define LCDKIT_TESTS_KERNEL_ROTATION_CASES_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel_files.h"

namespace kernel_files {
inline void PrintTo(const Rotation &r, std::ostream *out) { *out << "rotation " << r.degrees; }
}  // namespace kernel_files

namespace kerneltest {

inline const auto kRotations = testing::ValuesIn(kernel_files::rotations());

inline std::string rotation_name(const testing::TestParamInfo<kernel_files::Rotation> &info)
{
    return "rotation" + std::to_string(info.param.degrees);
}

}  // namespace kerneltest

#endif
