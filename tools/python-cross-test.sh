#!/usr/bin/env bash
# The Python package built for ARCH (armhf or arm64) and its pytest suite run
# by Debian's own Python of that architecture under qemu-user.
# Usage: tools/python-cross-test.sh ARCH BUILD_DIR JOBS
# Debian's Python, numpy, Pillow and pytest for ARCH are unpacked into
# BUILD_DIR/root (tools/foreign-python-root.sh); qemu-user runs each program
# itself (LCDKIT_TEST_RUNNER).
set -euo pipefail
arch=$1 build=$2 jobs=$3
case $arch in
    armhf) triplet=arm-linux-gnueabihf qemu=qemu-arm ;;
    arm64) triplet=aarch64-linux-gnu qemu=qemu-aarch64 ;;
    *) echo "python-cross-test: ARCH is armhf or arm64, not '$arch'" >&2; exit 2 ;;
esac
mkdir -p "$build"
build=$(cd "$build" && pwd)
root=$build/root
python=$root/usr/bin/python3.11

# shellcheck source=tools/foreign-python-root.sh
. "$(dirname "$0")/foreign-python-root.sh"
foreign_python_root "$arch" "$triplet" "$root"

# CMake asks this interpreter for the include directory and module suffix.
cat > "$build/python3" <<WRAPPER
#!/bin/sh
exec $qemu -L "$root" "$python" "\$@"
WRAPPER
chmod +x "$build/python3"

read -ra flags <<< "${CMAKE_FLAGS:-}"
cmake -S . -B "$build/build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch.cmake" \
    -DLCDKIT_BUILD_PYTHON=ON -DLCDKIT_BUILD_TESTS=OFF -DLCDKIT_WITH_SDL2=OFF \
    -DPython3_EXECUTABLE="$build/python3" -DPython3_INCLUDE_DIR="$root/usr/include/python3.11" \
    -DCMAKE_CXX_FLAGS="-idirafter $root/usr/include" -Dpybind11_DIR=/usr/lib/cmake/pybind11 \
    "${flags[@]}"
cmake --build "$build/build" -j "$jobs" --target lcdkit_py_paint lcdkit_py_panel_sim \
    lcdkit_py_panel_linux lcdkit_py_package touch_demo_sim
# The live window is not built here.
LCDKIT_TEST_RUNNER="$qemu -L $root" PYTHONPATH="$build/build/python" \
    LCDKIT_BUILD_DIR="$build/build" LCDKIT_SOURCE_DIR="$PWD" \
    "$qemu" -L "$root" "$python" -m pytest -q -p no:cacheprovider \
    --ignore=python/tests/test_window.py python/tests
