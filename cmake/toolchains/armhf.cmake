# 32-bit ARM Linux (Raspberry Pi OS armhf) with Debian's cross compiler,
# g++-arm-linux-gnueabihf. Its code is ARMv7 (Debian's armhf): it runs on a
# Pi 2 or later, not on a Pi 1 or Zero (ARMv6).
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(LCDKIT_CROSS_TRIPLET arm-linux-gnueabihf)
set(LCDKIT_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
