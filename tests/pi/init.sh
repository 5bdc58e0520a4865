#!/bin/busybox sh
# shellcheck shell=dash
# /init of the emulated Raspberry Pi 3 of make pi-test: runs the backend's
# checks and the touch demo on the real kernel, one "PASS <test>" or
# "FAIL <test>: <why>" line each, then "pi-test: end". The word size of the
# programs in this image is in /etc/pi-test-bits.
/bin/busybox --install -s /bin
export PATH=/usr/local/bin:/usr/bin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp
echo "pi-test: kernel $(uname -r) ($(uname -v)) $(uname -m), up $(cut -d ' ' -f 1 /proc/uptime) s"

# As on Raspberry Pi OS: the GPIO chips belong to the gpio group, which the
# user pi is in.
chgrp gpio /dev/gpiochip*
chmod 660 /dev/gpiochip*

# The demo's lines (printf formats).
STARTUP_OK='Debug : set wiringPi lib success  !!! \r\n'
SPI_FAILED='Debug : open SPI channel 0 failed !!! \r\n'
NO_SPIDEV='lcdkit: /dev/spidev0.0: cannot open: No such file or directory; enable SPI: dtparam=spi=on in config.txt (or raspi-config, Interface Options, SPI) and reboot\n'
REFUSED_25='lcdkit: /dev/gpiochip0: GPIO 25: line request refused (held by "holder"): Device or resource busy; another driver or program holds the line; see gpioinfo and remove the overlay or stop the program that claims it\n'

# This board has no SPI device: the start-up ends there.
DEMO_STDOUT="$STARTUP_OK$SPI_FAILED"
DEMO_STDERR="$NO_SPIDEV"
DEMO_STATUS=1

# The start-up with GPIO 25 (LCD_DC) held by another program: the refused
# line once, naming the holder, and the start-up fails there.
HELD_PIN_STDOUT="$STARTUP_OK"'Debug : set GPIO 25 failed !!! \r\n'
HELD_PIN_STDERR="$REFUSED_25"
HELD_PIN_STATUS=1

# A file on one line, with \t, \r and \n written out (a last line without
# its newline is shown with one).
show() {
    awk 'BEGIN { ORS = "" } { gsub(/\\/, "\\\\"); gsub(/\r/, "\\r"); gsub(/\t/, "\\t"); print $0 "\\n" }' "$1"
}

# check_run <test> <expected stdout> <expected stderr> <expected status>
# after a run that left /tmp/out, /tmp/err and its status in $status.
# The expected texts are printf formats: their escapes (\r\n) are printf's.
# shellcheck disable=SC2059
check_run() {
    printf "$2" > /tmp/expected.out
    printf "$3" > /tmp/expected.err
    why=""
    cmp -s /tmp/out /tmp/expected.out || why="$why stdout [$(show /tmp/out)] not [$(show /tmp/expected.out)];"
    cmp -s /tmp/err /tmp/expected.err || why="$why stderr [$(show /tmp/err)] not [$(show /tmp/expected.err)];"
    [ "$status" = "$4" ] || why="$why status $status not $4;"
    if [ -z "$why" ]; then
        echo "PASS $1"
    else
        echo "FAIL $1:$why"
    fi
}

# The runs below are the user pi's, not root's.
# shellcheck disable=SC2016  # expanded by pi's shell
identity=$(su -s /bin/sh pi -c 'echo "$(id -u) $(id -G)"')
case " $identity " in
" 1000 "*" 997 "*) ;;
*) echo "FAIL user pi: uid and groups are '$identity', not 1000 with gpio (997)" ;;
esac

# touch_demo as the user pi starts it from a login shell: nothing of the
# emulated module's settings in its environment.
run_demo() {
    status=0
    su -s /bin/sh pi -c 'exec env -i HOME=/home/pi PATH=/usr/local/bin:/usr/bin:/bin touch_demo' \
        > /tmp/out 2> /tmp/err < /dev/null || status=$?
}

# Its status is the number of its FAIL lines; anything else (it did not
# start, or ended early) is a failure of its own.
status=0
pi_backend_test "$(cat /etc/pi-test-bits)" > /tmp/backend 2>&1 || status=$?
cat /tmp/backend
results=$(grep -c '^PASS \|^FAIL ' /tmp/backend)
if [ "$results" -eq 0 ] || [ "$status" != "$(grep -c '^FAIL ' /tmp/backend)" ]; then
    echo "FAIL pi_backend_test: status $status after $results results"
fi

run_demo
check_run "touch_demo without SPI" "$DEMO_STDOUT" "$DEMO_STDERR" "$DEMO_STATUS"

gpio_holder pinctrl-bcm2835 25 > /tmp/holder 2>&1 &
holder=$!
tries=0
until grep -q holding /tmp/holder || [ $tries -ge 50 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
if grep -q holding /tmp/holder; then
    run_demo
    check_run "touch_demo with GPIO 25 held" "$HELD_PIN_STDOUT" "$HELD_PIN_STDERR" "$HELD_PIN_STATUS"
else
    echo "FAIL touch_demo with GPIO 25 held: the holder did not start: $(cat /tmp/holder)"
fi
kill $holder

echo "pi-test: end, up $(cut -d ' ' -f 1 /proc/uptime) s"
# The emulated board has no power-off; the host ends QEMU at the line above.
sync
while :; do sleep 60; done
