#!/bin/busybox sh
# shellcheck shell=dash
# /init of the emulated Raspberry Pi 3 or 4 of make pi-test: runs the
# backend's checks and the touch demo on the real kernel, one "PASS <test>"
# or "FAIL <test>: <why>" line each, then "pi-test: end". The word size of
# the programs in this image is in /etc/pi-test-bits. On the kernel command
# line, pitest.chip= is the label of the header's GPIO chip,
# pitest.bus_interrupts=no says that SPI0's and I2C1's interrupts do not
# reach the CPU, and pitest.boot= says which checks this boot runs:
#   demo    GPIO alone (SPI and I2C drivers not loaded yet), then touch_demo
#           end to end and, where I2C1 has its interrupt, the touch reads (the
#           host compares the SPI bytes)
#   spidev  the batching against spidev, and touch_demo with nothing at 0x38
/bin/busybox --install -s /bin
export PATH=/usr/local/bin:/usr/bin:/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp
echo "pi-test: kernel $(uname -r) ($(uname -v)) $(uname -m), up $(cut -d ' ' -f 1 /proc/uptime) s"

boot=$(sed -n 's/.*pitest\.boot=\([a-z]*\).*/\1/p' /proc/cmdline)
bits=$(cat /etc/pi-test-bits)
chip=$(sed -n 's/.*pitest\.chip=\([^ ]*\).*/\1/p' /proc/cmdline)
bus_interrupts=$(sed -n 's/.*pitest\.bus_interrupts=\([a-z]*\).*/\1/p' /proc/cmdline)

# As on Raspberry Pi OS: the GPIO chips belong to the gpio group, SPI and
# I2C devices to the spi and i2c groups, and the user pi is in all three.
chgrp gpio /dev/gpiochip*
chmod 660 /dev/gpiochip*
# Without its interrupt spi-bcm2835 polls the transfers it expects to take
# less than polling_limit_us, here up to a second: all of them.
spi_options=""
[ "$bus_interrupts" = no ] && spi_options=polling_limit_us=1000000
load_bus_drivers() {
    # shellcheck disable=SC2086  # no option or one
    insmod /lib/modules/spi-bcm2835.ko $spi_options || echo "FAIL insmod spi-bcm2835"
    for module in i2c-bcm2835 i2c-dev; do
        insmod /lib/modules/$module.ko || echo "FAIL insmod $module"
    done
    tries=0
    until [ -e /dev/spidev0.0 ] && [ -e /dev/i2c-1 ] || [ $tries -ge 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    chgrp spi /dev/spidev*
    chgrp i2c /dev/i2c-*
    chmod 660 /dev/spidev* /dev/i2c-*
}

# The demo's lines (printf formats).
STARTUP_OK='Debug : set wiringPi lib success  !!! \r\n'
SPI_FAILED='Debug : open SPI channel 0 failed !!! \r\n'
NO_SPIDEV='lcdkit: /dev/spidev0.0: cannot open: No such file or directory; enable SPI: dtparam=spi=on in config.txt (or raspi-config, Interface Options, SPI) and reboot\n'
REFUSED_25='lcdkit: /dev/gpiochip0: GPIO 25: line request refused (held by "holder"): Device or resource busy; another driver or program holds the line; see gpioinfo and remove the overlay or stop the program that claims it\n'

# Before the SPI driver is loaded there is no SPI device: the start-up ends
# there.
NO_SPI_STDOUT="$STARTUP_OK$SPI_FAILED"
NO_SPI_STDERR="$NO_SPIDEV"
NO_SPI_STATUS=1

# With everything there, and the register image's one touch at raw
# (100, 300): killed once it has drawn its square (the kernel makes no edge
# on TP_INT, so it reads once). No PWM chip on this board: the backlight
# line on standard error.
NO_PWM='lcdkit: /sys/class/pwm: no PWM channel for GPIO 18, so the backlight stays fully on: No such file or directory; for backlight dimming add dtoverlay=pwm,pin=18,func=2 to config.txt and reboot\n'
DEMO_STDOUT="${STARTUP_OK}WIRINGPI I2C Device\r\nDebug : ft6336u id:11\r\nx: 219, y: 300 \r\n"
DEMO_STDERR="$NO_PWM"
DEMO_STATUS=143

# Nothing at 0x38 (no acknowledge, or, without I2C1's interrupt, no end of
# any transfer): no ID line, the read failure once, the demo runs on.
I2C_ERROR="Remote I/O error"
[ "$bus_interrupts" = no ] && I2C_ERROR="Connection timed out"
NO_TOUCH_STDOUT="${STARTUP_OK}WIRINGPI I2C Device\r\n"
NO_TOUCH_STDERR="${NO_PWM}lcdkit: /dev/i2c-1: read failed (not reported again): $I2C_ERROR; the touch controller does not answer; check its wiring and power (i2cdetect -y 1 should show 38)\n"
NO_TOUCH_STATUS=143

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
# emulated module's settings in its environment. run_demo [<seconds>]: with
# a time, SIGTERM after it (the demo runs for ever), or as soon as <line>
# (the second argument) is in its output.
run_demo() {
    status=0
    su -s /bin/sh pi -c 'exec env -i HOME=/home/pi PATH=/usr/local/bin:/usr/bin:/bin touch_demo' \
        > /tmp/out 2> /tmp/err < /dev/null &
    demo=$!
    if [ -n "${1:-}" ]; then
        tries=0
        until { [ -n "${2:-}" ] && grep -q "$2" /tmp/out; } || [ $tries -ge $(($1 * 10)) ] ||
            ! kill -0 $demo 2> /dev/null; do
            sleep 0.1
            tries=$((tries + 1))
        done
        sleep 0.5  # its square goes out after the line
        kill $demo 2> /dev/null
        # A transfer that never completes leaves it unkillable in the kernel.
        tries=0
        while kill -0 $demo 2> /dev/null && [ $tries -lt 50 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        if kill -0 $demo 2> /dev/null; then
            status="stuck in the kernel ($(cat /proc/$demo/wchan 2> /dev/null))"
            return
        fi
    fi
    wait $demo || status=$?
}

# Its status is the number of its FAIL lines; anything else (it did not
# start, or ended early) is a failure of its own.
backend() {  # backend <group>
    status=0
    pi_backend_test "$bits" "$chip" "$1" > /tmp/backend 2>&1 || status=$?
    cat /tmp/backend
    results=$(grep -c '^PASS \|^FAIL ' /tmp/backend)
    if [ "$results" -eq 0 ] || [ "$status" != "$(grep -c '^FAIL ' /tmp/backend)" ]; then
        echo "FAIL pi_backend_test $1: status $status after $results results"
    fi
}

held_pin() {
    gpio_holder "$chip" 25 > /tmp/holder 2>&1 &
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
}

case $boot in
demo)
    backend gpio
    run_demo
    check_run "touch_demo without SPI" "$NO_SPI_STDOUT" "$NO_SPI_STDERR" "$NO_SPI_STATUS"
    held_pin
    load_bus_drivers
    if [ "$bus_interrupts" = no ]; then
        # The touch reads time out: the demo draws its screen and no square.
        run_demo 8
        check_run "touch_demo on spidev, its touch reads timing out" \
            "$NO_TOUCH_STDOUT" "$NO_TOUCH_STDERR" "$NO_TOUCH_STATUS"
    else
        run_demo 60 'x: 219, y: 300'
        check_run "touch_demo on spidev and i2c-dev" "$DEMO_STDOUT" "$DEMO_STDERR" "$DEMO_STATUS"
        # The demo's bytes are the last on SPI; the touch reads use I2C only.
        mount -t tracefs tracefs /sys/kernel/tracing
        backend touch
    fi
    ;;
spidev)
    load_bus_drivers
    echo "pi-test: spidev bufsiz $(cat /sys/module/spidev/parameters/bufsiz)"
    backend spi
    run_demo 8
    check_run "touch_demo with nothing at 0x38" "$NO_TOUCH_STDOUT" "$NO_TOUCH_STDERR" "$NO_TOUCH_STATUS"
    ;;
*)
    echo "FAIL pitest.boot: '$boot' is no boot of this image"
    ;;
esac

echo "pi-test: end, up $(cut -d ' ' -f 1 /proc/uptime) s"
# The emulated board has no power-off; the host ends QEMU at the line above.
sync
while :; do sleep 60; done
