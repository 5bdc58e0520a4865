#!/usr/bin/env bash
# The armhf and arm64 packages on the emulated Raspberry Pi 3 of make pi-test
# (tests/pi/emulated-pi.sh): lcdkit-tools, liblcdkit0 and liblcdkit-linux0
# unpacked with dpkg -x into its root (busybox has no apt), the C library
# and libpng of the architecture beside them, and the packaged
# lcdkit-touch-demo run on the real kernel's spidev and i2c-dev
# (tests/deb/pi-init.sh). Its bytes on spi0 must equal those that this
# machine's packaged lcdkit-touch-demo-sim sends to the emulated module for
# the same touch, as make pi-test compares its own build's. And
# python3-lcdkit under Debian's own Python of its architecture (qemu-user,
# the root of tools/foreign-python-root.sh): its demo on the emulated module
# prints what the packaged C demo prints.
# Usage: tests/deb/pi-test.sh <packages dir> <work dir> <kernel cache dir> <python roots>
# (<packages dir>/<arch> holds each architecture's packages, as make deb
# leaves them; <python roots>-<arch>/root the Python roots, make
# python-cross-test's too.) Ends with "<n> passed, <n> failed".
set -euo pipefail
cd "$(dirname "$0")/../.."

debs=$(realpath "${1:?usage: $0 <packages dir> <work dir> <kernel cache dir>}")
work=$(realpath -m "${2:?usage: $0 <packages dir> <work dir> <kernel cache dir>}")
cache=$(realpath -m "${3:?usage: $0 <packages dir> <work dir> <kernel cache dir> <python roots>}")
python_roots=$(realpath -m "${4:?usage: $0 <packages dir> <work dir> <kernel cache dir> <python roots>}")
boot_seconds=120
mkdir -p "$work" "$cache"

. tests/pi/emulated-pi.sh
# shellcheck source=tools/foreign-python-root.sh
. tools/foreign-python-root.sh
boot=$work/boot
pi_fetch_kernel "$cache" "$boot"

# The FT6336U's registers from 0x00, as make pi-test's demo boot has them:
# one touch at raw (100, 300), the ID 0x11 at 0xA8.
registers=(00 00 01 00 64 01 2c 18 30)
for ((reg = ${#registers[@]}; reg < 0xA8; ++reg)); do
    registers+=(00)
done
pi_touch_image "$work/touch.img" "${registers[@]}" 11
pi_spi_dtb "$boot/rpi3b.dtb" "$work/spi.dtb"

# The emulated module's bytes for the same touch (raw x 100 is panel x 219),
# read at its first read and lifted after.
host=$work/host
rm -rf "$host"
mkdir -p "$host"
dpkg -x "$(ls "$debs/$(dpkg --print-architecture)"/lcdkit-tools_*.deb)" "$host/tools"
printf '2840 219 300\n2845 up\n' > "$host/touches"
LCDSIM_TOUCHES=$host/touches LCDSIM_RUN_MS=3000 LCDSIM_TRACE=$host/trace \
    "$host/tools/usr/bin/lcdkit-touch-demo-sim" > "$host/out" 2>&1
perl -ne 'print map { chr(hex($_)) } split / /, $1 if /^\S+ spi 0 dc=\d \d+ ?(.*)$/' \
    "$host/trace" > "$work/emulated.bytes"

passed=0
failed=0
for target in armhf:arm-linux-gnueabihf:qemu-arm arm64:aarch64-linux-gnu:qemu-aarch64; do
    IFS=: read -r arch triplet qemu <<< "$target"
    # The Python package from the package, not installed into the shared root.
    python_root=$python_roots-$arch/root
    foreign_python_root "$arch" "$triplet" "$python_root"
    unpacked=$work/$arch/unpacked
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    for package in python3-lcdkit lcdkit-tools; do
        dpkg -x "$(ls "$debs/$arch/${package}"_*_"$arch".deb)" "$unpacked"
    done
    "$qemu" -L "$python_root" "$unpacked/usr/bin/lcdkit-touch-demo-sim" > "$work/$arch/c-demo.out" 2> /dev/null
    if LCDKIT_BACKEND=emulator PYTHONPATH=$unpacked/usr/lib/python3/dist-packages \
        "$qemu" -L "$python_root" "$python_root/usr/bin/python3.11" -m lcdkit.demo \
        > "$work/$arch/py-demo.out" 2> "$work/$arch/py-demo.err" &&
        [ -s "$work/$arch/c-demo.out" ] && cmp -s "$work/$arch/c-demo.out" "$work/$arch/py-demo.out"; then
        echo "PASS $arch: python3-lcdkit's demo in Debian's $arch python3 prints what lcdkit-touch-demo-sim prints"
        passed=$((passed + 1))
    else
        echo "FAIL $arch: python3-lcdkit's demo in Debian's $arch python3:" \
            "$(head -c 300 "$work/$arch/py-demo.err") $(cmp "$work/$arch/c-demo.out" "$work/$arch/py-demo.out" 2>&1)"
        failed=$((failed + 1))
    fi

    root=$work/$arch/root
    pi_root "$root" "$boot" spi-bcm2835 i2c-bcm2835 i2c-dev
    for package in lcdkit-tools liblcdkit0 liblcdkit-linux0; do
        dpkg -x "$(ls "$debs/$arch/${package}"_*_"$arch".deb)" "$root"
    done
    # The libraries the demo needs, from this machine's cross toolchain and
    # multiarch packages; the program itself runs from /usr/bin.
    pi_copy_program "$root" "$triplet" "$root/usr/bin/lcdkit-touch-demo"
    rm "$root/usr/local/bin/lcdkit-touch-demo"
    cp tests/deb/pi-init.sh "$root/init"
    chmod 755 "$root/init"
    pi_initramfs "$root" "$work/$arch/initramfs.gz"
    log=$work/$arch/console.log
    echo "== deb-pi-test $arch: boot (at most $boot_seconds s)"
    ms=$(pi_boot "$log" --kernel "$boot/vmlinuz" --dtb "$work/spi.dtb" \
        --initrd "$work/$arch/initramfs.gz" --seconds "$boot_seconds" \
        --touch "$work/touch.img" --spi-trace "$work/$arch/spi.trace") || true
    echo "deb-pi-test $arch: $((ms / 1000)).$((ms % 1000 / 100)) s from power-on to the end (console: $log)"
    results=$(tr -d '\r' < "$log" | grep -E '^(PASS|FAIL) ' | sed "s/^\(PASS\|FAIL\) /\1 $arch: /" || true)
    [ -z "$results" ] || echo "$results"
    if ! grep -q '^PASS ' <<< "$results"; then
        echo "FAIL $arch: the packaged demo did not pass on the emulated Pi"
        [ -n "$results" ] || tail -20 "$log"
        failed=$((failed + 1))
        continue
    fi
    passed=$((passed + 1))
    pi_spi_bytes "$work/$arch/spi.trace" "$work/$arch/spi.bytes"
    if cmp -s "$work/emulated.bytes" "$work/$arch/spi.bytes"; then
        echo "PASS $arch: the packaged demo's $(stat -c %s "$work/$arch/spi.bytes") bytes on spi0 equal the emulated module's"
        passed=$((passed + 1))
    else
        echo "FAIL $arch: $(stat -c %s "$work/$arch/spi.bytes") bytes on spi0, $(stat -c %s "$work/emulated.bytes") emulated;" \
            "first difference: $(cmp "$work/emulated.bytes" "$work/$arch/spi.bytes" 2>&1 | head -n 1)"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
