# 64-bit ARM Linux (Raspberry Pi OS arm64) with Debian's cross compiler,
# g++-aarch64-linux-gnu. Libraries of the target come from Debian's
# multiarch packages (libpng-dev:arm64 in /usr/lib/aarch64-linux-gnu);
# programs built here run on the build machine through qemu-user.
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(LCDKIT_ARM64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${LCDKIT_ARM64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LCDKIT_ARM64_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${LCDKIT_ARM64_TRIPLET})

# The cross toolchain's own libraries, then the multiarch ones.
set(CMAKE_FIND_ROOT_PATH /usr/${LCDKIT_ARM64_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${LCDKIT_ARM64_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# The loader comes from the cross toolchain's tree; its libc must come from
# there too, not from the multiarch libc6:arm64 that libpng-dev:arm64 pulls
# in (a loader and libc of different builds crash at the first thread).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${LCDKIT_ARM64_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${LCDKIT_ARM64_TRIPLET}/lib)
