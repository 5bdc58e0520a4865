#!/usr/bin/env bash
# make mirror-vm-test: lcdkit-mirror_sim's drm and fbdev sources and its
# uinput touchscreen on an emulated arm64 machine, QEMU's virt with
# virtio-gpu-pci and Debian 12's arm64 kernel (its virtio-gpu, drm, uinput
# and evdev modules, booted as tests/pi/emulated-pi.sh boots the emulated
# Pi). The guest (tests/pi/mirror-vm-init.sh) paints the 1280 x 800
# framebuffer of the fbdev emulation with known rectangles and mirrors it at
# each rotation, then does the same through drmModeGetFB2 while a KMS
# client of ours shows other rectangles in a dumb buffer. Here each panel's
# PNG must be the area-averaged fit of its rectangles
# (tests/pi/mirror-vm-check.py), and the touches of the emulated module's
# script must arrive on the uinput device in the output's coordinates, with
# its ranges, and a touch on the letterbox border not at all.
#   tests/pi/mirror-vm-test.sh <build dir> [<jobs>]     CMAKE_FLAGS: more cmake flags
# Ends with "<n> passed, <n> failed" and status 1 if anything failed.
set -euo pipefail
cd "$(dirname "$0")/../.."

build=$(realpath -m "${1:?usage: $0 <build dir> [<jobs>]}")
jobs=${2:-$(nproc)}
boot_seconds=100
cache=$build/cache
mkdir -p "$cache"

. tests/pi/emulated-pi.sh
boot=$build/boot
pi_fetch_kernel "$cache" "$boot"

echo "== mirror-vm-test: building for arm64"
toolchain=()
[ -f "$build/arm64/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm64.cmake)
read -ra flags <<< "${CMAKE_FLAGS:-}"
cmake -S . -B "$build/arm64" "${toolchain[@]}" -DLCDKIT_BUILD_TESTS=OFF -DLCDKIT_BUILD_PI_TESTS=ON \
    "${flags[@]}" > /dev/null
cmake --build "$build/arm64" -j "$jobs" --target lcdkit-mirror_sim mirror_painter mirror_touch_reader

# The screens, fbdev's and the KMS client's: a background and rectangles,
# "X Y W H RRGGBB" each.
declare -A rects=([fbdev]="0 0 1280 800 203040
100 50 400 300 ff0000
640 400 640 400 00ff80
7 3 5 797 fedcba
600 0 1 800 ffffff" [drm]="0 0 1280 800 402010
900 100 300 500 0000ff
0 700 1280 100 ffff00
1 1 3 3 ffffff
33 0 1 800 c0c0c0")
sources="fbdev drm"
# Per rotation: a touch on the letterbox border (nothing may arrive), then
# one inside, at panel (100, 200), and where it must land on the 1280 x 800
# output (the centre of its box of source pixels, worked out by hand: at 0
# and 180 the picture is 320 x 200 at y 140 in 4 x 4 boxes, at 90 and 270
# it is 480 x 300 at y 10 in boxes 8/3 wide).
declare -A border=([0]="100 50" [90]="315 200" [180]="100 450" [270]="5 200")
declare -A expected=([0]="401 241" [90]="534 558" [180]="877 557" [270]="744 240")
rotations="0 90 180 270"

root=$build/initramfs
pi_root "$root" "$boot"
cp tests/pi/mirror-vm-init.sh "$root/init"
for program in tools/mirror/lcdkit-mirror_sim tests/pi/mirror_painter tests/pi/mirror_touch_reader; do
    pi_copy_program "$root" aarch64-linux-gnu "$build/arm64/$program"
done
# The four modules (evdev for /dev/input/eventN) and what they depend on, in the kernel's tree layout,
# with the modules.dep that modprobe reads (the package ships none).
version=$(modinfo -F vermagic "$(pi_module_path "$boot" uinput)" | cut -d ' ' -f 1)
full=$build/modules-full
rm -rf "$full" && mkdir -p "$full/lib/modules"
cp -r "$boot/modules" "$full/lib/modules/$version"
depmod -b "$full" "$version"
modules=$root/lib/modules/$version
mkdir -p "$modules"
for module in virtio_pci virtio_gpu uinput evdev; do
    modprobe -d "$full" -S "$version" --show-depends "$module" | sed -n 's/^insmod \([^ ]*\).*/\1/p'
done | sort -u | while read -r path; do
    mkdir -p "$modules/$(dirname "${path#"$full/lib/modules/$version/"}")"
    cp "$path" "$modules/${path#"$full/lib/modules/$version/"}"
done
cp "$boot"/modules/modules.{builtin,builtin.modinfo,order} "$modules/"
depmod -b "$root" "$version"
mkdir -p "$root/etc/mirror-vm"
for source in $sources; do
    echo "${rects[$source]}" > "$root/etc/mirror-vm/rects-$source"
done
echo "$rotations" > "$root/etc/mirror-vm/rotations"
for rotation in $rotations; do
    printf '2000 %s\n2100 up\n3000 100 200\n3100 up\n' "${border[$rotation]}" \
        > "$root/etc/mirror-vm/touches-$rotation"
done
pi_initramfs "$root" "$build/initramfs.gz"

log=$build/console.log
echo "== mirror-vm-test: boot (at most $boot_seconds s)"
ms=$(pi_boot "$log" --board virt --kernel "$boot/vmlinuz" --initrd "$build/initramfs.gz" \
    --seconds "$boot_seconds" --end '^mirror-vm: end') || true
echo "mirror-vm-test: $((ms / 1000)).$((ms % 1000 / 100)) s from power-on to the end (console: $log)"
lines=$(tr -d '\r' < "$log" | sed -n 's/^mirror-vm: //p')
grep -v -e '^[a-z]* [0-9]* png' <<< "$lines" || true

passed=0
failed=0
check() {  # check <name> <command...>: one PASS or FAIL line
    local name=$1
    shift
    if "$@"; then
        echo "PASS $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name"
        failed=$((failed + 1))
    fi
}
has() { grep -q -F -x -e "$1" <<< "$lines"; }
check "virtio-gpu's connector is connected at 1280x800" has "connector card0-Virtual-1 connected 1280x800"
check "the fbdev emulation is 1280 x 800" has "fb 1280x800"
check "the KMS client shows its dumb buffer at 1280x800" has "drm 1280x800"
declare -A started=([fbdev]="lcdkit-mirror: source fbdev (/dev/fb0), 1280 x 800"
    [drm]="lcdkit-mirror: source drm (/dev/dri/card0, Virtual-1), 1280 x 800")
for source in $sources; do
    for rotation in $rotations; do
        run="$source $rotation"
        check "$run: the mirror starts" has "$run mirror ${started[$source]}"
        check "$run: SIGTERM ends the mirror with status 0" has "$run status 0"
        check "$run: the touchscreen's ranges are the output's" has "$run touch range X 0 1279 Y 0 799"
        touches=$(sed -n "s/^$run touch \(down\|up\)/\1/p" <<< "$lines" | uniq)
        check "$run: the border touch goes nowhere, the other lands at ${expected[$rotation]}" \
            [ "$touches" = "down ${expected[$rotation]}"$'\n'"up" ]
        png=$build/panel-$source-$rotation.png
        tr -d '\r' < "$log" | sed -n "/^mirror-vm: $run png begin/,/^mirror-vm: $run png end/p" |
            sed '1d;$d' | base64 -d > "$png" || true
        check "$run: the panel shows the screen's fit" \
            python3 tests/pi/mirror-vm-check.py "$png" "$rotation" 1280 800 <<< "${rects[$source]}"
    done
done
if ! grep -q '^mirror-vm: end' "$log"; then
    echo "FAIL the emulated machine did not reach the end within $boot_seconds s"
    cat "$log.qemu"
    failed=$((failed + 1))
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
