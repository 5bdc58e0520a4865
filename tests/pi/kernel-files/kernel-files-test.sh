#!/usr/bin/env bash
# make pi-kernel-test: the files of lcdkit-kernel-files on the emulated
# Raspberry Pi 3 (tests/pi/emulated-pi.sh: QEMU 10, Debian 12's arm64
# kernel). Each rotation's touch overlay applies with fdtoverlay onto the Pi
# 3's dtb, as the Pi's firmware applies it at boot; for rotations 0 and 90
# the Pi boots with the merged dtb and a register file at 0x38 holding the
# controller's power-on registers, and the kernel's own edt-ft5x06 module
# binds there with the name and axis ranges (EVIOCGABS) the overlay sets.
#   tests/pi/kernel-files/kernel-files-test.sh <build dir> [<jobs>]
# PI_TREE_host names a build tree of this machine to build the tool in
# (make build's) instead of one of its own.
# Ends with the line "<n> passed, <n> failed" and status 1 if anything failed.
set -euo pipefail
cd "$(dirname "$0")/../../.."

build=$(realpath -m "${1:?usage: $0 <build dir> [<jobs>]}")
jobs=${2:-$(nproc)}
work=$build/kernel-files
boot=$work/boot
mkdir -p "$work"
. tests/pi/emulated-pi.sh
pi_fetch_kernel "$build/cache" "$boot"

echo "== kernel-files: building the tool for this machine and the guest's evdev reader"
host=${PI_TREE_host:-$work/host}
# shellcheck disable=SC2086 # CMAKE_FLAGS holds several flags
[ -f "$host/CMakeCache.txt" ] || cmake -S . -B "$host" ${CMAKE_FLAGS:-} > /dev/null
cmake --build "$host" -j "$jobs" --target lcdkit-kernel-files > /dev/null
tool=$host/tools/kernel-files/lcdkit-kernel-files
aarch64-linux-gnu-gcc -static -O2 -Wall -Wextra -Werror -o "$work/evdev_axes" \
    tests/pi/kernel-files/evdev_axes.c

passed=0
failed=0
check() {  # check <what> <actual> <expected>
    if [ "$2" = "$3" ]; then
        echo "PASS $1"
        passed=$((passed + 1))
    else
        echo "FAIL $1: got [$2], expected [$3]"
        failed=$((failed + 1))
    fi
}

# The Pi 3's dtb as the Pi's firmware has it for overlays: Debian builds it
# without the labels (__symbols__) that overlays refer to, and the I2C node,
# which no node refers to, without a phandle. The alias numbers the bus 1.
base=$work/rpi3b-symbols.dtb
cp "$boot/rpi3b.dtb" "$base"
fdtput -c "$base" /__symbols__
fdtput -t s "$base" /__symbols__ gpio /soc/gpio@7e200000
fdtput -t s "$base" /__symbols__ i2c_arm /soc/i2c@7e804000
fdtput -t x "$base" /soc/i2c@7e804000 phandle 2000
fdtput -t s "$base" /aliases i2c1 /soc/i2c@7e804000

# The emulated module's FT6336U at power-on (lcdsim.h): registers 0 but the
# point records 0x03-0x0e (0xff: no point), 0xa4 = 1 (one pulse per report)
# and the ID byte 0xa8 = 0x11, which edt-ft5x06 names EP0110M09.
registers=()
for ((reg = 0; reg <= 0xa8; ++reg)); do registers[reg]=00; done
for ((reg = 0x03; reg <= 0x0e; ++reg)); do registers[reg]=ff; done
registers[0xa4]=01
registers[0xa8]=11
pi_touch_image "$work/touch.img" "${registers[@]}"

touch_node=/soc/i2c@7e804000/touchscreen@38
# rotation: picture width x height, the touch flags set (inverted x, y, swapped)
declare -A pictures=([0]="320 480" [90]="480 320" [180]="320 480" [270]="480 320")
declare -A flags=([0]="x" [90]="s" [180]="y" [270]="x y s")
for rotation in 0 90 180 270; do
    out=$work/rotation$rotation
    rm -rf "$out" && mkdir -p "$out"
    "$tool" --rotation "$rotation" --output "$out/files" > "$out/tool.log"
    merged=$out/merged.dtb
    applied=ok
    fdtoverlay -i "$base" -o "$merged" "$out/files/lcdkit-st7796-touch.dtbo" 2> "$out/fdtoverlay.log" ||
        applied="fdtoverlay failed: $(cat "$out/fdtoverlay.log")"
    check "rotation $rotation: the touch overlay applies onto the Pi 3 dtb" "$applied" ok
    [ "$applied" = ok ] || continue
    gpio=$(fdtget "$merged" /soc/gpio@7e200000 phandle)
    set=""
    for flag in inverted-x:x inverted-y:y swapped-x-y:s; do
        fdtget "$merged" "$touch_node" "touchscreen-${flag%:*}" > /dev/null 2>&1 && set="$set ${flag#*:}"
    done
    check "rotation $rotation: the merged touch node" \
        "$(fdtget "$merged" "$touch_node" compatible) $(fdtget -tx "$merged" "$touch_node" reg) \
$(fdtget "$merged" "$touch_node" interrupt-parent) $(fdtget "$merged" "$touch_node" interrupts) \
$(fdtget "$merged" "$touch_node" reset-gpios) $(fdtget "$merged" "$touch_node" touchscreen-size-x) \
$(fdtget "$merged" "$touch_node" touchscreen-size-y)$set" \
        "focaltech,ft6236 38 $gpio 4 2 $gpio 17 1 320 480 ${flags[$rotation]}"
done

for rotation in 0 90; do
    out=$work/rotation$rotation
    [ -f "$out/merged.dtb" ] || continue
    root=$out/root
    pi_root "$root" "$boot" i2c-bcm2835 evdev edt-ft5x06
    cp tests/pi/kernel-files/init.sh "$root/init"
    chmod 755 "$root/init"
    cp "$work/evdev_axes" "$root/usr/local/bin/"
    pi_initramfs "$root" "$out/initramfs.gz"
    echo "== kernel-files: booting the emulated Raspberry Pi 3 with rotation $rotation's overlay"
    log=$out/console.log
    ms=$(pi_boot "$log" --kernel "$boot/vmlinuz" --dtb "$out/merged.dtb" --initrd "$out/initramfs.gz" \
        --touch "$work/touch.img" --seconds 90 --end '^kernel-files: end') || true
    echo "kernel-files: rotation $rotation: $((ms / 1000)).$((ms % 1000 / 100)) s from power-on (console: $log)"
    console=$(tr -d '\r' < "$log")
    check "rotation $rotation: edt-ft5x06 binds at 0x38" \
        "$(grep -o '^kernel-files: bound 1-0038 to edt_ft5x06$' <<< "$console" || true)" \
        "kernel-files: bound 1-0038 to edt_ft5x06"
    read -r width height <<< "${pictures[$rotation]}"
    event=/dev/input/event0
    check "rotation $rotation: its input device's name and axes" \
        "$(grep '^kernel-files: /dev/input/' <<< "$console" || true)" \
        "kernel-files: $event name EP0110M09
kernel-files: $event ABS_X 0 $((width - 1))
kernel-files: $event ABS_Y 0 $((height - 1))
kernel-files: $event ABS_MT_POSITION_X 0 $((width - 1))
kernel-files: $event ABS_MT_POSITION_Y 0 $((height - 1))
kernel-files: $event ABS_MT_SLOT 0 1"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
