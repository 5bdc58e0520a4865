#!/bin/busybox sh
# shellcheck shell=dash
# /init of the emulated Raspberry Pi 3 for the packages: the SPI and I2C
# drivers loaded, then the touch demo that lcdkit-tools installed in
# /usr/bin run by the user pi on spidev and i2c-dev until it has drawn the
# square of the register image's touch. One "PASS <test>" or "FAIL <test>:
# <why>" line, then "pi-test: end"; the host compares the bytes on spi0.
/bin/busybox --install -s /bin
export PATH=/usr/bin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp
echo "pi-test: kernel $(uname -r) $(uname -m), up $(cut -d ' ' -f 1 /proc/uptime) s"

for module in spi-bcm2835 i2c-bcm2835 i2c-dev; do
    insmod /lib/modules/$module.ko || echo "FAIL insmod $module"
done
tries=0
until [ -e /dev/spidev0.0 ] && [ -e /dev/i2c-1 ] || [ $tries -ge 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
# As on Raspberry Pi OS: the devices belong to the gpio, spi and i2c groups.
chgrp gpio /dev/gpiochip*
chgrp spi /dev/spidev*
chgrp i2c /dev/i2c-*
chmod 660 /dev/gpiochip* /dev/spidev* /dev/i2c-*

name="lcdkit-touch-demo from the package on spidev and i2c-dev"
want='x: 219, y: 300 '
su -s /bin/sh pi -c 'exec env -i HOME=/home/pi PATH=/usr/bin:/bin lcdkit-touch-demo' \
    > /tmp/out 2> /tmp/err < /dev/null &
demo=$!
tries=0
until grep -q "$want" /tmp/out || [ $tries -ge 600 ] || ! kill -0 $demo 2> /dev/null; do
    sleep 0.1
    tries=$((tries + 1))
done
sleep 0.5  # its square goes out after the line
kill $demo 2> /dev/null
wait $demo
if grep -q "$want" /tmp/out && grep -q 'Debug : ft6336u id:11' /tmp/out; then
    echo "PASS $name"
else
    echo "FAIL $name: stdout [$(tr '\r\n' '  ' < /tmp/out)] stderr [$(tr '\r\n' '  ' < /tmp/err)]"
fi

echo "pi-test: end, up $(cut -d ' ' -f 1 /proc/uptime) s"
sync
while :; do sleep 60; done
