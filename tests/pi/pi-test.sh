#!/usr/bin/env bash
# make pi-test: the Linux backend and the touch demo on an emulated
# Raspberry Pi 3 (qemu-system-aarch64 -M raspi3b) running Debian 12's own
# arm64 kernel, once with armhf programs (under the kernel's 32-bit
# compatibility layer) and once with arm64 programs.
#   tests/pi/pi-test.sh <build dir> [<jobs>]     CMAKE_FLAGS: more cmake flags
# The kernel and busybox packages come from Debian's archive through
# apt-get download and are kept under <build dir>/cache. Ends with the line
# "<n> passed, <n> failed" and status 1 if anything failed.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath -m "${1:?usage: $0 <build dir> [<jobs>]}")
jobs=${2:-$(nproc)}
boot_seconds=120
cache=$build/cache
mkdir -p "$cache"

. tests/pi/emulated-pi.sh
boot=$build/boot
pi_fetch_kernel "$cache" "$boot"

# ---- the programs, per architecture ----
build_programs() {  # build_programs <arch>
    local toolchain=()
    [ -f "$build/$1/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$1.cmake)
    cmake -S . -B "$build/$1" "${toolchain[@]}" -DLCDKIT_BUILD_TESTS=OFF -DLCDKIT_BUILD_PI_TESTS=ON \
        ${CMAKE_FLAGS:-} > /dev/null
    cmake --build "$build/$1" -j "$jobs" --target touch_demo pi_backend_test gpio_holder
}

make_initramfs() {  # make_initramfs <arch> <triplet> <bits>
    local root=$build/$1/initramfs program
    pi_root "$root" "$boot"
    cp tests/pi/init.sh "$root/init"
    chmod 755 "$root/init"
    echo "$3" > "$root/etc/pi-test-bits"
    for program in examples/touch_demo tests/pi/pi_backend_test tests/pi/gpio_holder; do
        pi_copy_program "$root" "$2" "$build/$1/$program"
    done
    pi_initramfs "$root" "$build/$1/initramfs.gz"
}

passed=0
failed=0
for target in armhf:arm-linux-gnueabihf:32 arm64:aarch64-linux-gnu:64; do
    IFS=: read -r arch triplet bits <<< "$target"
    echo "== pi-test $arch: building"
    build_programs "$arch"
    make_initramfs "$arch" "$triplet" "$bits"
    echo "== pi-test $arch: booting the emulated Raspberry Pi 3 (at most $boot_seconds s)"
    ms=$(pi_boot "$build/$arch/console.log" --kernel "$boot/vmlinuz" --dtb "$boot/rpi3b.dtb" \
        --initrd "$build/$arch/initramfs.gz" --seconds "$boot_seconds") || true
    log=$build/$arch/console.log
    tr -d '\r' < "$log" | grep -E '^(PASS|FAIL|pi-test:) ' | sed "s/^\(PASS\|FAIL\) /\1 $arch: /" || true
    echo "pi-test $arch: $((ms / 1000)).$((ms % 1000 / 100)) s from power-on to the end of the tests (console: $log)"
    passed=$((passed + $(tr -d '\r' < "$log" | grep -c '^PASS ' || true)))
    failed=$((failed + $(tr -d '\r' < "$log" | grep -c '^FAIL ' || true)))
    if ! grep -q '^pi-test: end' "$log"; then
        echo "FAIL $arch: the emulated Pi did not reach the end of the tests within $boot_seconds s"
        cat "$log.qemu"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
