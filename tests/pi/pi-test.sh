#!/usr/bin/env bash
# make pi-test: the Linux backend and the touch demo on an emulated
# Raspberry Pi 3 (QEMU 10's raspi3b) running Debian 12's own arm64 kernel
# with its spi-bcm2835, spidev, i2c-bcm2835 and i2c-dev drivers, once with
# armhf programs (under the kernel's 32-bit compatibility layer) and once
# with arm64 programs, and on an emulated Raspberry Pi 4 (raspi4b) with the
# arm64 programs. Three boots each (tests/pi/init.sh says what each runs):
# "demo" with a touch register file at 0x38 and every SPI byte traced, which
# must equal the bytes the emulated module records for the same run, and
# "spidev" at bufsiz 4096 and 65536 with nothing at 0x38. Each boot must
# print every check of its list below. On the Pi 4, whose SPI0 and I2C1
# interrupts QEMU does not deliver (tests/pi/emulated-pi.sh), spi-bcm2835
# polls and the touch reads time out: its demo draws no square.
#   tests/pi/pi-test.sh <build dir> [<jobs>]     CMAKE_FLAGS: more cmake flags
# PI_TREE_armhf, PI_TREE_arm64 and PI_TREE_host name build trees to build
# the programs in (make cross-test's and make build's), instead of trees of
# its own under <build dir>.
# The kernel and busybox packages come from Debian's archive through
# apt-get download and are kept under <build dir>/cache. Ends with the line
# "<n> passed, <n> failed" and status 1 if anything failed.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath -m "${1:?usage: $0 <build dir> [<jobs>]}")
jobs=${2:-$(nproc)}
boot_seconds=90
cache=$build/cache
mkdir -p "$cache"

. tests/pi/emulated-pi.sh
boot=$build/boot
pi_fetch_kernel "$cache" "$boot"

# ---- the programs, per architecture ----
tree_of() {  # tree_of <arch or host>: the build tree its programs come from
    local named=PI_TREE_$1
    echo "${!named:-$build/$1}"
}

build_programs() {  # build_programs <arch>
    local tree toolchain=() flags=()
    tree=$(tree_of "$1")
    # A new tree keeps the tests on: it may be make cross-test's later.
    [ -f "$tree/CMakeCache.txt" ] || toolchain=("-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$1.cmake")
    read -ra flags <<< "${CMAKE_FLAGS:-}"
    cmake -S . -B "$tree" "${toolchain[@]}" -DLCDKIT_BUILD_PI_TESTS=ON "${flags[@]}" > /dev/null
    cmake --build "$tree" -j "$jobs" --target touch_demo pi_backend_test gpio_holder
}

# The checks each boot prints, PASS or FAIL; a missing one is a failure.
declare -A checks=(
    [demo]="word size on the 64-bit kernel
header chip found by its label
six module pins requested
output levels read back
TP_INT pulled-up input with falling edges
TP_INT keeps its falling edges through pinMode(INPUT)
interrupt thread waits, delay on the real clock
touch_demo without SPI
touch_demo with GPIO 25 held"
    [spidev]="spidev takes the split rule's messages and refuses one transfer more
full frame, demo's square and flush_rect go through
touch_demo with nothing at 0x38"
)
# The demo boot's last checks, by the board's pi_bus_interrupts.
declare -A demo_touch_checks=(
    [yes]="touch_demo on spidev and i2c-dev
touch reports over i2c-bcm2835, one transaction per register run"
    [no]="touch_demo on spidev, its touch reads timing out"
)

# The FT6336U's registers from 0x00 for the demo boot: one touch at raw
# (100, 300), the ID 0x11 at 0xA8.
touch_image=$build/touch.img
registers=(00 00 01 00 64 01 2c 18 30)
for ((reg = ${#registers[@]}; reg < 0xA8; ++reg)); do
    registers+=(00)
done
pi_touch_image "$touch_image" "${registers[@]}" 11

# The SPI bytes of touch_demo on the emulated module, built for this
# machine (the bytes do not depend on the word size): with the same touch,
# read at its first read (2840 ms) and lifted after, for boards whose I2C
# works, and with no touch for the others.
emulated_bytes() {  # emulated_bytes <bus interrupts> <out>
    local tree dir=$build/host flags=()
    tree=$(tree_of host)
    read -ra flags <<< "${CMAKE_FLAGS:-}"
    [ -f "$tree/CMakeCache.txt" ] || cmake -S . -B "$tree" "${flags[@]}" > /dev/null
    cmake --build "$tree" -j "$jobs" --target touch_demo_sim > /dev/null
    mkdir -p "$dir"
    : > "$dir/touches-$1"
    [ "$1" = no ] || printf '2840 219 300\n2845 up\n' > "$dir/touches-$1"
    LCDSIM_TOUCHES=$dir/touches-$1 LCDSIM_RUN_MS=3000 LCDSIM_TRACE=$dir/trace-$1 \
        "$tree/examples/touch_demo_sim" > "$dir/out-$1" 2>&1
    perl -ne 'print map { chr(hex($_)) } split / /, $1 if /^\S+ spi 0 dc=\d \d+ ?(.*)$/' \
        "$dir/trace-$1" > "$2"
}
for interrupts in yes no; do
    emulated_bytes "$interrupts" "$build/emulated-$interrupts.bytes"
done

# The ST7796's initialisation as its data sheet's commands, the first bytes
# the demo sends: a wrong byte in the driver's table shows here, where both
# streams above would still agree.
st7796_init="11 36 08 3a 05 f0 c3 f0 96 b4 01 b7 c6 c0 80 45 c1 13 c2 a7 c5 0a
e8 40 8a 00 00 29 19 a5 33
e0 d0 08 0f 06 06 33 30 33 47 17 13 13 2b 31
e1 d0 0a 11 0b 09 07 2f 33 47 38 15 16 2c 32
f0 3c f0 69 21 29"

starts_with_init() {  # starts_with_init <name> <bytes>: one PASS or FAIL line
    local name="the demo's first SPI bytes are the ST7796 initialisation" want got
    # The bytes one per word, on one line: split on purpose.
    # shellcheck disable=SC2086,SC2116
    want=$(echo $st7796_init)
    # shellcheck disable=SC2086
    got=$(head -c "$(($(echo $st7796_init | wc -w)))" "$2" | od -An -v -tx1 | tr -s ' \n' ' ')
    got=${got# }
    got=${got% }
    if [ "$got" = "$want" ]; then
        echo "PASS $1: $name"
        return 0
    fi
    echo "FAIL $1: $name: [$got] not [$want]"
    return 1
}

# compare_bytes <name> <expected> <actual>: one PASS or FAIL line.
compare_bytes() {
    local name="SPI bytes on the real driver equal the emulated module's"
    if cmp -s "$2" "$3"; then
        echo "PASS $1: $name ($(stat -c %s "$3") bytes)"
        return 0
    fi
    echo "FAIL $1: $name: $(stat -c %s "$3") bytes on spi0, $(stat -c %s "$2") emulated;" \
        "first difference: $(cmp "$2" "$3" 2>&1 | head -n 1)"
    return 1
}

make_initramfs() {  # make_initramfs <arch> <triplet> <bits>
    local root=$build/$1/initramfs program tree
    tree=$(tree_of "$1")
    pi_root "$root" "$boot" spi-bcm2835 i2c-bcm2835 i2c-dev
    cp tests/pi/init.sh "$root/init"
    chmod 755 "$root/init"
    echo "$3" > "$root/etc/pi-test-bits"
    for program in examples/touch_demo tests/pi/pi_backend_test tests/pi/gpio_holder; do
        pi_copy_program "$root" "$2" "$tree/$program"
    done
    pi_initramfs "$root" "$build/$1/initramfs.gz"
}

passed=0
failed=0
built=" "
for target in rpi3b:armhf:arm-linux-gnueabihf:32 rpi3b:arm64:aarch64-linux-gnu:64 \
    rpi4b:arm64:aarch64-linux-gnu:64; do
    IFS=: read -r board arch triplet bits <<< "$target"
    if [[ $built != *" $arch "* ]]; then
        echo "== pi-test $arch: building"
        build_programs "$arch"
        make_initramfs "$arch" "$triplet" "$bits"
        built+="$arch "
    fi
    name=$board-$arch
    interrupts=${pi_bus_interrupts[$board]}
    out=$build/$name
    mkdir -p "$out"
    pi_spi_dtb "$boot/$board.dtb" "$out/spi.dtb"
    pi_disable_unemulated "$board" "$out/spi.dtb"
    for run in demo:4096 spidev:4096 spidev:65536; do
        IFS=: read -r kind bufsiz <<< "$run"
        options=()
        [ "$kind" = demo ] && options=(--touch "$touch_image" --spi-trace "$out/spi.trace")
        log=$out/console-$kind-$bufsiz.log
        echo "== pi-test $name: boot $kind, spidev bufsiz $bufsiz (at most $boot_seconds s)"
        ms=$(pi_boot "$log" --board "$board" --kernel "$boot/vmlinuz" --dtb "$out/spi.dtb" \
            --initrd "$build/$arch/initramfs.gz" --seconds "$boot_seconds" \
            --append "pitest.boot=$kind pitest.chip=${pi_header_chip[$board]} \
pitest.bus_interrupts=$interrupts spidev.bufsiz=$bufsiz" "${options[@]}") || true
        tr -d '\r' < "$log" | grep -E '^(PASS|FAIL|pi-test:) ' |
            sed "s/^\(PASS\|FAIL\) /\1 $name: /" || true
        echo "pi-test $name: $((ms / 1000)).$((ms % 1000 / 100)) s from power-on to the end of the tests (console: $log)"
        passed=$((passed + $(tr -d '\r' < "$log" | grep -c '^PASS ' || true)))
        failed=$((failed + $(tr -d '\r' < "$log" | grep -c '^FAIL ' || true)))
        if ! grep -q '^pi-test: end' "$log"; then
            echo "FAIL $name: the emulated Pi did not reach the end of the tests within $boot_seconds s"
            cat "$log.qemu"
            failed=$((failed + 1))
        fi
        expected=${checks[$kind]}
        [ "$kind" = demo ] && expected+=$'\n'${demo_touch_checks[$interrupts]}
        while IFS= read -r check; do
            if ! tr -d '\r' < "$log" | grep -q -F -x -e "PASS $check" -e "FAIL $check" &&
                ! tr -d '\r' < "$log" | grep -q -F "FAIL $check: "; then
                echo "FAIL $name: check missing from boot $kind ($bufsiz): $check"
                failed=$((failed + 1))
            fi
        done <<< "$expected"
    done
    pi_spi_bytes "$out/spi.trace" "$out/spi.bytes"
    for check in "compare_bytes $name $build/emulated-$interrupts.bytes $out/spi.bytes" \
        "starts_with_init $name $out/spi.bytes"; do
        if $check; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
        fi
    done
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
