# The part of a toolchain file that is the same for each of Debian's cross
# compilers. The including file sets CMAKE_SYSTEM_PROCESSOR, LCDKIT_CROSS_TRIPLET
# (the GNU triplet, e.g. arm-linux-gnueabihf) and LCDKIT_CROSS_QEMU (the
# qemu-user program that runs the target's programs here). Libraries of the
# target come from Debian's multiarch packages (libpng-dev:<arch> in
# /usr/lib/<triplet>); programs built here run on the build machine through
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${LCDKIT_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LCDKIT_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${LCDKIT_CROSS_TRIPLET})

# The cross toolchain's own libraries, then the multiarch ones.
set(CMAKE_FIND_ROOT_PATH /usr/${LCDKIT_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the target's .pc files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${LCDKIT_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

# The loader comes from the cross toolchain's tree; its libc must come from
# there too, not from the multiarch libc6:<arch> that libpng-dev:<arch> pulls
# in (a loader and libc of different builds crash at the first thread).
set(CMAKE_CROSSCOMPILING_EMULATOR ${LCDKIT_CROSS_QEMU} -L /usr/${LCDKIT_CROSS_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${LCDKIT_CROSS_TRIPLET}/lib)
