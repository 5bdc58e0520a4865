# shellcheck shell=bash
# The emulated Raspberry Pi 3 and 4 (QEMU 10's raspi3b and raspi4b, Debian
# 12's arm64 kernel) with SPI0 and I2C1 on the real kernel drivers, in pieces
# that a test script sources:
#   . tests/pi/emulated-pi.sh
#   pi_fetch_kernel <cache dir> <boot dir>   vmlinuz, <board>.dtb for each
#                                            board below, busybox and the
#                                            kernel's modules tree
#   pi_module_path <boot dir> <module>       the path of <module>.ko in it
#   pi_spi_dtb <in dtb> <out dtb>            spi0 on, with spidev0.0 and 0.1
#   pi_disable_unemulated <board> <dtb>      the blocks QEMU lacks switched off
#   pi_touch_image <file> <hex bytes>        a touch controller's registers
#                                            from 0x00 on (the rest 0) for
#                                            pi_boot's --touch
#   pi_root <root> <boot dir> [<module>...]  a root tree: busybox, the
#                                            modules as /lib/modules/<m>.ko,
#                                            the user pi (1000) in the groups
#                                            gpio (997), spi (999), i2c (998)
#   pi_copy_program <root> <triplet> <prog>  a program and its libraries
#   pi_initramfs <root> <out.gz>
#   pi_boot <log> [options]                  boot until <log> has the end line
#   pi_spi_bytes <trace> <out>               the bytes sent on spi0, binary
# pi_boot options: --kernel F --initrd F (required), --dtb F (required but
# for virt), --board B (a
# board below; default rpi3b), --append TEXT
# (added to the command line), --touch IMAGE (an I2C register file at 0x38 on
# i2c1; what the guest writes to it is not kept in IMAGE), --spi-trace FILE
# (every byte sent on spi0, pi_spi_bytes reads it), --seconds N (hard limit,
# SIGKILL after it; default 120), --end REGEX (the line that ends the boot;
# default '^pi-test: end'), --qemu ARG (one more QEMU argument, repeatable).
# It prints the time from power-on to the end line in ms and fails if the
# line did not come. The guest's /init ends with that line and then sleeps:
# the board has no power-off. The guest's clock runs on its instruction
# count (-icount), so its times are guest times, not the host's.

# The boards, by the name of their dtb in <boot dir>: QEMU's machine, the
# kernel package's dtb, the console (the Pi 4's dtb names its mini UART,
# serial1, as stdout-path; QEMU's serial port is the PL011, which the early
# console is told where to find), the header's GPIO chip, and the
# compatibles of the blocks QEMU does not emulate: each ends the boot with a
# synchronous external abort when its driver touches it.
declare -gA pi_machine=([rpi3b]=raspi3b [rpi4b]=raspi4b)
# QEMU's generic arm64 board (its own device tree, no --dtb), with a
# virtio GPU for the mirror's drm and fbdev sources.
pi_machine[virt]=virt
declare -gA pi_machine_options=([virt]="-cpu cortex-a53 -m 512 -device virtio-gpu-pci")
declare -gA pi_dtb=([rpi3b]=bcm2837-rpi-3-b.dtb [rpi4b]=bcm2711-rpi-4-b.dtb)
declare -gA pi_console=([rpi3b]="console=ttyAMA0"
    [rpi4b]="console=ttyAMA0,115200 earlycon=pl011,mmio32,0xfe201000" [virt]="console=ttyAMA0")
# shellcheck disable=SC2034  # for the scripts that source this file
declare -gA pi_header_chip=([rpi3b]=pinctrl-bcm2835 [rpi4b]=pinctrl-bcm2711)
declare -gA pi_unemulated=([rpi3b]=""
    [rpi4b]="brcm,bcm2711-l2-intc brcm,bcm2711-hdmi0 brcm,bcm2711-hdmi1 brcm,bcm2711-hdmi-i2c
brcm,bcm2711-pixelvalve0 brcm,bcm2711-pixelvalve1 brcm,bcm2711-pixelvalve2
brcm,bcm2711-pixelvalve3 brcm,bcm2711-pixelvalve4 brcm,bcm2711-hvs brcm,bcm2711-vc5
brcm,bcm2711-pcie brcm,bcm2711-genet-v5 brcm,bcm2711-thermal brcm,bcm2711-rng200
brcm,bcm2711-vec brcm,brcm2711-dvp brcm,bcm2835-txp brcm,2711-v3d")
# Whether SPI0's and I2C1's interrupts reach the CPU. On raspi4b their
# lines end at QEMU's BCM2835 interrupt controller, which that machine does
# not map (the mphi block sits at its address), and its GIC has none of
# them: spi-bcm2835 must poll there, and I2C transfers time out.
# shellcheck disable=SC2034  # for the scripts that source this file
declare -gA pi_bus_interrupts=([rpi3b]=yes [rpi4b]=no)

# fetch a Debian package into the cache: prints the .deb's path. Downloads
# unless the cached file has the archive's checksum.
pi_fetch_deb() {  # pi_fetch_deb <cache dir> <package>
    local cache=$1 name sum
    # apt prints nothing for a package whose file is in the current directory.
    read -r _ name _ sum < <(cd /proc && apt-get download --print-uris "$2" 2> /dev/null) || {
        echo "emulated-pi: apt knows no package $2 (arm64 packages need: sudo dpkg --add-architecture arm64 && sudo apt-get update)" >&2
        return 1
    }
    if ! _pi_has_checksum "$cache/$name" "$sum"; then
        (cd "$cache" && apt-get -q -o DPkg::Lock::Timeout=600 download "$2" 2>&1 |
            grep -v 'unsandboxed as root' >&2) || true
    fi
    _pi_has_checksum "$cache/$name" "$sum" || { echo "emulated-pi: could not download $2" >&2; return 1; }
    echo "$cache/$name"
}
_pi_has_checksum() {  # <file> SHA256:<hex>
    [ -f "$1" ] && [ "${2#SHA256:}" = "$(sha256sum < "$1" | cut -d ' ' -f 1)" ]
}

# The kernel that linux-image-arm64 depends on and busybox, unpacked into
# <boot dir>: vmlinuz, <board>.dtb, busybox, modules/ (lib/modules/<version>).
pi_fetch_kernel() {  # pi_fetch_kernel <cache dir> <boot dir>
    local cache=$1 boot=$2 kernel_pkg kernel_deb busybox_deb board
    mkdir -p "$cache"
    kernel_pkg=$(apt-cache depends linux-image-arm64:arm64 2> /dev/null |
        sed -n 's/^ *Depends: \(linux-image-[^ ]*-arm64\).*/\1/p' | head -n 1)
    [ -n "$kernel_pkg" ] || {
        echo "emulated-pi: apt knows no linux-image-arm64:arm64 (sudo dpkg --add-architecture arm64 && sudo apt-get update)" >&2
        return 1
    }
    kernel_deb=$(pi_fetch_deb "$cache" "$kernel_pkg") || return 1
    busybox_deb=$(pi_fetch_deb "$cache" busybox-static:arm64) || return 1
    rm -rf "$boot" && mkdir -p "$boot/deb"
    dpkg-deb --fsys-tarfile "$kernel_deb" |
        tar -x -C "$boot/deb" --wildcards './boot/vmlinuz-*' './lib/modules/*' \
            './usr/lib/linux-image-*/broadcom/bcm2*-rpi-*.dtb'
    dpkg-deb --fsys-tarfile "$busybox_deb" | tar -x -C "$boot/deb" ./bin/busybox
    mv "$boot"/deb/boot/vmlinuz-* "$boot/vmlinuz"
    for board in "${!pi_dtb[@]}"; do
        mv "$boot"/deb/usr/lib/linux-image-*/broadcom/"${pi_dtb[$board]}" "$boot/$board.dtb"
    done
    mv "$boot"/deb/bin/busybox "$boot/busybox"
    mv "$boot"/deb/lib/modules/* "$boot/modules"
    rm -rf "$boot/deb"
}

pi_module_path() {  # pi_module_path <boot dir> <module name>
    local found
    found=$(find "$1/modules" -name "$2.ko" -print -quit)
    [ -n "$found" ] || { echo "emulated-pi: no module $2.ko in the kernel package" >&2; return 1; }
    echo "$found"
}

# SPI0 as Raspberry Pi OS's dtparam=spi=on has it: GPIO 9-11 in function 4,
# chip selects 0 and 1 on GPIO 8 and 7 as GPIO outputs (active low), one
# spidev per chip select, and the aliases that name the buses spi0 and i2c1.
# Without DMA: QEMU's controller has none, and with the dmas property the
# first transfer of 96 bytes or more hangs.
pi_spi_dtb() {  # pi_spi_dtb <in dtb> <out dtb>
    local out=$2 gpio=/soc/gpio@7e200000 spi=/soc/spi@7e204000 gpio_phandle
    cp "$1" "$out"
    gpio_phandle=$(fdtget "$out" "$gpio" phandle)
    fdtput -c "$out" "$gpio/spi0_pins" "$gpio/spi0_cs_pins"
    fdtput -t x "$out" "$gpio/spi0_pins" brcm,pins 9 a b
    fdtput -t x "$out" "$gpio/spi0_pins" brcm,function 4
    fdtput -t x "$out" "$gpio/spi0_pins" phandle 1000
    fdtput -t x "$out" "$gpio/spi0_cs_pins" brcm,pins 8 7
    fdtput -t x "$out" "$gpio/spi0_cs_pins" brcm,function 1
    fdtput -t x "$out" "$gpio/spi0_cs_pins" phandle 1001
    fdtput -t s "$out" "$spi" status okay
    fdtput -t s "$out" "$spi" pinctrl-names default
    fdtput -t x "$out" "$spi" pinctrl-0 1000 1001
    fdtput -t x "$out" "$spi" cs-gpios "$gpio_phandle" 8 1 "$gpio_phandle" 7 1
    if fdtget "$out" "$spi" dmas > /dev/null 2>&1; then
        fdtput -d "$out" "$spi" dmas
        fdtput -d "$out" "$spi" dma-names
    fi
    local cs
    for cs in 0 1; do
        fdtput -c "$out" "$spi/spidev@$cs"
        fdtput -t s "$out" "$spi/spidev@$cs" compatible rohm,dh2228fv
        fdtput -t x "$out" "$spi/spidev@$cs" reg "$cs"
        fdtput -t u "$out" "$spi/spidev@$cs" spi-max-frequency 125000000
    done
    fdtput -t s "$out" /aliases spi0 "$spi"
    fdtput -t s "$out" /aliases i2c1 /soc/i2c@7e804000
}

# Each node whose compatible names one of the board's blocks that QEMU does
# not emulate gets status "disabled"; the paths come from the decompiled dtb.
pi_disable_unemulated() {  # pi_disable_unemulated <board> <dtb>
    local unemulated=" ${pi_unemulated[$1]//$'\n'/ } " path compatibles compatible
    [ "$unemulated" != "  " ] || return 0
    while IFS=$'\t' read -r path compatibles; do
        for compatible in $compatibles; do
            if [[ $unemulated == *" $compatible "* ]]; then
                fdtput -t s "$2" "$path" status disabled
                break
            fi
        done
    done < <(dtc -q -I dtb -O dts "$2" | awk '
        # "<path>\t<compatible> ..." per node with a compatible
        /^\t*[^\t ]+ \{$/ { depth++; path[depth] = depth == 1 ? "" : path[depth - 1] "/" $1; next }
        /^\t*\};$/ { depth--; next }
        /^\t*compatible = "/ {
            list = $0
            sub(/^\t*compatible = "/, "", list); sub(/";$/, "", list); gsub(/\\0/, " ", list)
            print (depth == 1 ? "/" : path[depth]) "\t" list
        }')
}

# A register file for QEMU's at24c-eeprom at 0x38: write a register number,
# then read from it on. QEMU carries a bit of the previous pointer into bit 8
# of the new one, so the 256 registers appear twice in the 512-byte file.
pi_touch_image() {  # pi_touch_image <file> [<hex byte>...]
    local file=$1 half
    shift
    half=$(mktemp)
    head -c 256 /dev/zero > "$half"
    if [ $# -gt 0 ]; then
        # shellcheck disable=SC2059  # the format is the bytes as \x escapes
        printf "$(printf '\\x%s' "$@")" | dd of="$half" conv=notrunc status=none
    fi
    cat "$half" "$half" > "$file"
    rm -f "$half"
}

# pi_copy_program <root> <triplet> <program>: the program into
# /usr/local/bin, its loader and the shared libraries it needs, transitively,
# into /lib. The cross toolchain's own libraries come first, as in the build.
pi_copy_program() {
    local root=$1 triplet=$2 program=$3
    mkdir -p "$root/usr/local/bin" "$root/lib"
    cp "$program" "$root/usr/local/bin/"
    local queue=("$program") file lib dir found interp
    interp=$(readelf -l "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
    if [ -n "$interp" ]; then
        mkdir -p "$root$(dirname "$interp")"
        cp -L "/usr/$triplet/lib/$(basename "$interp")" "$root$interp"
    fi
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
            [ -n "$found" ] || { echo "emulated-pi: $lib (needed by $file) not found" >&2; return 1; }
            cp -L "$found" "$root/lib/$lib"
            queue+=("$found")
        done
    done
}

pi_root() {  # pi_root <root> <boot dir> [<module>...]
    local root=$1 boot=$2 module
    shift 2
    rm -rf "$root"
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,lib/modules,usr/local/bin,home/pi}
    cp "$boot/busybox" "$root/bin/busybox"
    for module in "$@"; do
        cp "$(pi_module_path "$boot" "$module")" "$root/lib/modules/" || return 1
    done
    printf 'root:x:0:0:root:/root:/bin/sh\npi:x:1000:1000:pi:/home/pi:/bin/sh\n' > "$root/etc/passwd"
    printf 'root:x:0:\ngpio:x:997:pi\ni2c:x:998:pi\nspi:x:999:pi\npi:x:1000:\n' > "$root/etc/group"
}

pi_initramfs() {  # pi_initramfs <root> <out.gz>
    (cd "$1" && find . | cpio -o -H newc --quiet --owner 0:0) | gzip -1 > "$2"
}

_pi_elapsed_ms() {  # <$EPOCHREALTIME at the start>
    local now=$EPOCHREALTIME
    echo $(((${now/./} - ${1/./}) / 1000))
}

pi_boot() {  # pi_boot <log> [options], see the top of this file
    local log=$1 board=rpi3b kernel="" dtb="" initrd="" append="" touch="" trace="" seconds=120
    local end='^pi-test: end' extra=()
    shift
    while [ $# -gt 0 ]; do
        case $1 in
        --board) board=$2 ;;
        --kernel) kernel=$2 ;;
        --dtb) dtb=$2 ;;
        --initrd) initrd=$2 ;;
        --append) append=$2 ;;
        --touch) touch=$2 ;;
        --spi-trace) trace=$2 ;;
        --seconds) seconds=$2 ;;
        --end) end=$2 ;;
        --qemu) extra+=("$2") ;;
        *) echo "emulated-pi: pi_boot: unknown option $1" >&2; return 2 ;;
        esac
        shift 2
    done
    [ -n "${pi_machine[$board]:-}" ] ||
        { echo "emulated-pi: pi_boot: no board $board (one of: ${!pi_machine[*]})" >&2; return 2; }
    local devices=()
    # shellcheck disable=SC2206  # the board's options are words
    devices+=(${pi_machine_options[$board]:-})
    [ -z "$dtb" ] || devices+=(-dtb "$dtb")
    # snapshot: the guest's writes to the registers must not reach the image,
    # which the next boot reads again.
    # shellcheck disable=SC2054  # commas inside QEMU's option values
    [ -z "$touch" ] || devices+=(-drive "if=none,id=touch,format=raw,snapshot=on,file=$touch"
        -device at24c-eeprom,bus=i2c-bus.1,address=0x38,rom-size=512,address-size=1,drive=touch)
    # shellcheck disable=SC2054
    [ -z "$trace" ] || devices+=(-device m25p80,bus=spi -trace "m25p80_transfer,file=$trace")
    local qemu start=$EPOCHREALTIME ms
    : > "$log"
    # The guest's clock counts its instructions (1 ns each) and skips its
    # idle time: a loaded host slows the boot down, but no longer makes the
    # guest see its devices slow (spi-bcm2835 times a 64 KB transfer out
    # when QEMU's FIFO takes longer than about twice its wire time).
    qemu-system-aarch64 -M "${pi_machine[$board]}" -icount shift=0,sleep=off -kernel "$kernel" \
        -initrd "$initrd" -append "${pi_console[$board]} loglevel=1 rdinit=/init $append" \
        -display none -monitor none -serial "file:$log" -no-reboot "${devices[@]}" "${extra[@]}" \
        < /dev/null 2> "$log.qemu" &
    qemu=$!
    while ! grep -q -e "$end" -e 'Kernel panic' "$log" && kill -0 $qemu 2> /dev/null &&
        (($(_pi_elapsed_ms "$start") < seconds * 1000)); do
        sleep 0.1
    done
    ms=$(_pi_elapsed_ms "$start")
    # Stuck in a transfer, this QEMU ignores SIGTERM.
    kill -KILL $qemu 2> /dev/null || true
    wait $qemu 2> /dev/null || true
    echo "$ms"
    grep -q -e "$end" "$log"
}

# Each byte of the trace's m25p80_transfer lines (the flash stays selected:
# chip select is not wired, so transfer boundaries do not show).
pi_spi_bytes() {  # pi_spi_bytes <trace> <out>
    perl -ne 'print chr(hex($1)) if /^m25p80_transfer .* tx 0x([0-9a-f]+)$/' "$1" > "$2"
}
