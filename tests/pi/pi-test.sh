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

# ---- Debian packages: the kernel that linux-image-arm64 depends on, busybox ----
# fetch <package>: the path of its .deb in the cache, downloaded unless the
# cached file has the archive's checksum.
fetch() {
    local name sum
    read -r _ name _ sum < <(apt-get download --print-uris "$1" 2> /dev/null) || {
        echo "pi-test: apt knows no package $1 (arm64 packages need: sudo dpkg --add-architecture arm64 && sudo apt-get update)" >&2
        return 1
    }
    if ! has_checksum "$cache/$name" "$sum"; then
        (cd "$cache" && apt-get -q -o DPkg::Lock::Timeout=600 download "$1" 2>&1 |
            grep -v 'unsandboxed as root' >&2) || true
    fi
    has_checksum "$cache/$name" "$sum" || { echo "pi-test: could not download $1" >&2; return 1; }
    echo "$cache/$name"
}
has_checksum() {  # has_checksum <file> SHA256:<hex>
    [ -f "$1" ] && [ "${2#SHA256:}" = "$(sha256sum < "$1" | cut -d ' ' -f 1)" ]
}
kernel_pkg=$(apt-cache depends linux-image-arm64:arm64 2> /dev/null |
    sed -n 's/^ *Depends: \(linux-image-[^ ]*-arm64\).*/\1/p' | head -n 1)
[ -n "$kernel_pkg" ] || {
    echo "pi-test: apt knows no linux-image-arm64:arm64 (sudo dpkg --add-architecture arm64 && sudo apt-get update)" >&2
    exit 1
}
kernel_deb=$(fetch "$kernel_pkg")
busybox_deb=$(fetch busybox-static:arm64)

boot=$build/boot
rm -rf "$boot" && mkdir -p "$boot/deb"
dpkg-deb --fsys-tarfile "$kernel_deb" |
    tar -x -C "$boot/deb" --wildcards './boot/vmlinuz-*' './usr/lib/linux-image-*/broadcom/bcm2837-rpi-3-b.dtb'
dpkg-deb --fsys-tarfile "$busybox_deb" | tar -x -C "$boot/deb" ./bin/busybox
mv "$boot"/deb/boot/vmlinuz-* "$boot/vmlinuz"
mv "$boot"/deb/usr/lib/linux-image-*/broadcom/bcm2837-rpi-3-b.dtb "$boot/rpi3b.dtb"

# ---- the programs, per architecture ----
build_programs() {  # build_programs <arch>
    local toolchain=() flags=()
    [ -f "$build/$1/CMakeCache.txt" ] || toolchain=("-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$1.cmake")
    read -ra flags <<< "${CMAKE_FLAGS:-}"
    cmake -S . -B "$build/$1" "${toolchain[@]}" -DLCDKIT_BUILD_TESTS=OFF -DLCDKIT_BUILD_PI_TESTS=ON \
        "${flags[@]}" > /dev/null
    cmake --build "$build/$1" -j "$jobs" --target touch_demo pi_backend_test gpio_holder
}

# copy_with_libraries <root> <triplet> <program>: the program into
# /usr/local/bin, its loader and the shared libraries it needs, transitively,
# into /lib. The cross toolchain's own libraries come first, as in the build.
copy_with_libraries() {
    local root=$1 triplet=$2 program=$3
    cp "$program" "$root/usr/local/bin/"
    local queue=("$program") file lib dir found interp
    interp=$(readelf -l "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
    cp -L "/usr/$triplet/lib/$(basename "$interp")" "$root$interp"
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        for lib in $(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
            [ -e "$root/lib/$lib" ] && continue
            found=""
            for dir in "/usr/$triplet/lib" "/usr/lib/$triplet" "/lib/$triplet"; do
                if [ -e "$dir/$lib" ]; then
                    found=$dir/$lib
                    break
                fi
            done
            [ -n "$found" ] || { echo "pi-test: $lib (needed by $file) not found" >&2; exit 1; }
            cp -L "$found" "$root/lib/$lib"
            queue+=("$found")
        done
    done
}

make_initramfs() {  # make_initramfs <arch> <triplet> <bits>
    local root=$build/$1/initramfs program
    rm -rf "$root"
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,lib,usr/local/bin,home/pi}
    cp "$boot/deb/bin/busybox" "$root/bin/busybox"
    cp tests/pi/init.sh "$root/init"
    chmod 755 "$root/init"
    echo "$3" > "$root/etc/pi-test-bits"
    printf 'root:x:0:0:root:/root:/bin/sh\npi:x:1000:1000:pi:/home/pi:/bin/sh\n' > "$root/etc/passwd"
    printf 'root:x:0:\ngpio:x:997:pi\npi:x:1000:\n' > "$root/etc/group"
    for program in examples/touch_demo tests/pi/pi_backend_test tests/pi/gpio_holder; do
        copy_with_libraries "$root" "$2" "$build/$1/$program"
    done
    (cd "$root" && find . | cpio -o -H newc --quiet --owner 0:0) | gzip -1 > "$build/$1/initramfs.gz"
}

elapsed_ms() {  # elapsed_ms <$EPOCHREALTIME at the start>
    local now=$EPOCHREALTIME
    echo $(((${now/./} - ${1/./}) / 1000))
}

# boot <arch>: the emulated Pi's console into <build>/<arch>/console.log, until
# the tests' end line, a kernel panic or the time limit; prints the time taken
# in ms.
boot() {
    local log=$build/$1/console.log qemu start=$EPOCHREALTIME
    : > "$log"
    qemu-system-aarch64 -M raspi3b -kernel "$boot/vmlinuz" -dtb "$boot/rpi3b.dtb" \
        -initrd "$build/$1/initramfs.gz" -append "console=ttyAMA0 loglevel=1 rdinit=/init" \
        -display none -monitor none -serial "file:$log" -no-reboot < /dev/null 2> "$log.qemu" &
    qemu=$!
    while ! grep -q -e '^pi-test: end' -e 'Kernel panic' "$log" && kill -0 $qemu 2> /dev/null &&
        (($(elapsed_ms "$start") < boot_seconds * 1000)); do
        sleep 0.1
    done
    elapsed_ms "$start"
    kill $qemu 2> /dev/null || true
    wait $qemu 2> /dev/null || true
}

passed=0
failed=0
for target in armhf:arm-linux-gnueabihf:32 arm64:aarch64-linux-gnu:64; do
    IFS=: read -r arch triplet bits <<< "$target"
    echo "== pi-test $arch: building"
    build_programs "$arch"
    make_initramfs "$arch" "$triplet" "$bits"
    echo "== pi-test $arch: booting the emulated Raspberry Pi 3 (at most $boot_seconds s)"
    ms=$(boot "$arch")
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
