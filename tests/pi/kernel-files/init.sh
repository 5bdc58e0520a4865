#!/bin/busybox sh
# shellcheck shell=dash
# /init of the emulated Raspberry Pi 3 of the kernel-files check: the header's
# I2C bus and the kernel's own edt-ft5x06 module, bound through the touch
# overlay merged into the dtb, then what evdev shows of its input device.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
echo "kernel-files: kernel $(uname -r) $(uname -m)"
for module in i2c-bcm2835 evdev edt-ft5x06; do
    insmod /lib/modules/$module.ko || echo "kernel-files: insmod $module failed"
done
# The driver binds when both the bus and the driver are there.
for _ in $(seq 50); do
    [ -e /sys/bus/i2c/drivers/edt_ft5x06/1-0038 ] && break
    sleep 0.1
done
if [ -e /sys/bus/i2c/drivers/edt_ft5x06/1-0038 ]; then
    echo "kernel-files: bound 1-0038 to edt_ft5x06"
else
    echo "kernel-files: 1-0038 not bound to edt_ft5x06"
fi
for _ in $(seq 50); do
    ls /dev/input/event* > /dev/null 2>&1 && break
    sleep 0.1
done
/usr/local/bin/evdev_axes | sed 's/^/kernel-files: /'
# The kernel's own lines about the touch controller, for the log.
dmesg | grep -e edt_ft5x06 -e "input: " | sed 's/^/kernel-files: dmesg: /'
echo "kernel-files: end"
while true; do sleep 60; done
