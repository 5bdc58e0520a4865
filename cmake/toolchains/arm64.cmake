# 64-bit ARM Linux (Raspberry Pi OS arm64, for a Pi 3, 4, 5 or Zero 2 W) with
# Debian's cross compiler, g++-aarch64-linux-gnu.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LCDKIT_CROSS_TRIPLET aarch64-linux-gnu)
set(LCDKIT_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
