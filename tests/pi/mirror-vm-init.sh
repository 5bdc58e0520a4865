#!/bin/busybox sh
# shellcheck shell=dash
# /init of make mirror-vm-test's emulated arm64 machine (QEMU's virt with a
# virtio GPU): loads virtio-gpu, uinput and evdev with modprobe, paints the
# framebuffer with the rectangles in /etc/mirror-vm/rects-fbdev, then, for
# each rotation R in /etc/mirror-vm/rotations, runs lcdkit-mirror_sim on
# /dev/fb0 with the touch script /etc/mirror-vm/touches-R while our reader
# prints what arrives on its touchscreen, ends it with SIGTERM and prints
# the panel's PNG in base64; then the same with --source drm while a KMS
# client of ours shows /etc/mirror-vm/rects-drm in a dumb buffer. Every line
# for the host starts "mirror-vm: ".
/bin/busybox --install -s /bin
export PATH=/usr/local/bin:/usr/bin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp
say() { echo "mirror-vm: $*"; }
say "kernel $(uname -r) $(uname -m)"
for module in virtio_pci virtio_gpu uinput evdev; do
    modprobe "$module" || say "FAIL modprobe $module"
done
tries=0
until [ -e /dev/fb0 ] && [ -e /dev/dri/card0 ] && [ -e /dev/uinput ] || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
for status in /sys/class/drm/card0-*/status; do
    say "connector $(basename "$(dirname "$status")") $(cat "$status") $(head -n 1 "$(dirname "$status")/modes")"
done
# The console's blinking cursor would draw over the picture on /dev/fb0.
for console in /sys/class/vtconsole/vtcon*; do
    grep -q "frame buffer" "$console/name" && echo 0 > "$console/bind"
done
# mirror <source> <rotation> [<option>...]: one run, its lines prefixed
# "<source> <rotation>".
mirror() {
    run="$1 $2"
    src=$1 rot=$2
    shift 2
    LCDSIM_PNG=/tmp/panel.png LCDSIM_REALTIME=1 LCDSIM_RUN_MS=0 LCDSIM_TOUCHES=/etc/mirror-vm/touches-$rot \
        lcdkit-mirror_sim --source "$src" --rotation "$rot" "$@" > /tmp/mirror.out 2>&1 &
    mirror=$!
    mirror_touch_reader 1 > /tmp/touch.out 2>&1 &
    reader=$!
    # The reader ends after the lift; 30 s of guest time at most.
    tries=0
    while kill -0 $reader 2> /dev/null && [ $tries -lt 300 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    kill $reader 2> /dev/null
    kill -TERM $mirror
    wait $mirror
    say "$run status $?"
    while read -r line; do say "$run mirror $line"; done < /tmp/mirror.out
    while read -r line; do say "$run touch $line"; done < /tmp/touch.out
    say "$run png begin"
    base64 /tmp/panel.png
    say "$run png end"
    rm -f /tmp/panel.png
}
read -r rotations < /etc/mirror-vm/rotations
# shellcheck disable=SC2046  # the rectangles are words
mirror_painter fb /dev/fb0 $(cat /etc/mirror-vm/rects-fbdev) | while read -r line; do say "$line"; done
for rotation in $rotations; do
    mirror fbdev "$rotation" --fb /dev/fb0
done
# A KMS client's own buffer, which the fbdev emulation does not see.
# shellcheck disable=SC2046
mirror_painter drm /dev/dri/card0 $(cat /etc/mirror-vm/rects-drm) > /tmp/painter.out 2>&1 &
painter=$!
tries=0
until [ -s /tmp/painter.out ] || [ $tries -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
while read -r line; do say "$line"; done < /tmp/painter.out
for rotation in $rotations; do
    mirror drm "$rotation"
done
kill $painter
say "end"
sleep 3600
