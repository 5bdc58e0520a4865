# 32-bit ARM Linux (Raspberry Pi OS armhf) with Debian's cross compiler,
# g++-arm-linux-gnueabihf. Libraries of the target come from Debian's
# multiarch packages (libpng-dev:armhf in /usr/lib/arm-linux-gnueabihf);
# programs built here run on the build machine through qemu-user.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(LCDKIT_ARMHF_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${LCDKIT_ARMHF_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LCDKIT_ARMHF_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${LCDKIT_ARMHF_TRIPLET})

# The cross toolchain's own libraries, then the multiarch ones.
set(CMAKE_FIND_ROOT_PATH /usr/${LCDKIT_ARMHF_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${LCDKIT_ARMHF_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# The loader comes from the cross toolchain's tree; its libc must come from
# there too, not from the multiarch libc6:armhf that libpng-dev:armhf pulls
# in (a loader and libc of different builds crash at the first thread).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${LCDKIT_ARMHF_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${LCDKIT_ARMHF_TRIPLET}/lib)
