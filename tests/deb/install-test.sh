#!/usr/bin/env bash
# The packages of this machine's architecture installed with apt into a bare
# Debian 12 root (tools/fresh-root.sh), as a user would: the emulated demo
# writes its PNG, the other emulated tools run, the mirror's service and
# options file are in place, Debian's python3 imports lcdkit, draws text and
# pictures, and its demo prints what the C demo prints, C programs build
# against liblcdkit-dev (text and images too) through pkg-config and CMake's
# find_package and run,
# and apt purge leaves none of the packages' files behind. Run as root.
# Usage: tests/deb/install-test.sh <packages dir> <work dir>
# shellcheck disable=SC2016 # the single-quoted commands expand in the root
set -euo pipefail

debs=$(realpath "${1:?usage: $0 <packages dir> <work dir>}")
work=$(realpath -m "${2:?usage: $0 <packages dir> <work dir>}")
src=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "deb-install-test: needs root (debootstrap and chroot)" >&2
    exit 1
fi
shopt -s nullglob
packages=("$debs"/*.deb)
if [ ${#packages[@]} -eq 0 ]; then
    echo "deb-install-test: no packages in $debs: make deb first" >&2
    exit 1
fi

# FRESH_CACHE: the bare root and the packages it downloads, as fresh-test keeps them.
# shellcheck source=tools/fresh-root.sh
. "$src/tools/fresh-root.sh"
mkdir -p "$cache/apt" "$log"
start=$(date +%s)
fresh_root_make
fresh_root_mount
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/root/debs" "$root/root/consumer"
cp "${packages[@]}" "$root/root/debs/"
cp -r "$src/tests/install/consumer_c/." "$root/root/consumer/"
echo "deb-install-test: root ready after $(($(date +%s) - start)) s"

passed=0
failed=0
# check <name> <command>: runs the command in the root, one PASS or FAIL line.
check() {
    local name=$1 out=$log/$((passed + failed + 1)).log
    if chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        PATH=/usr/sbin:/usr/bin:/sbin:/bin /bin/sh -ec "cd /root && $2" > "$out" 2>&1; then
        echo "PASS $name"
        passed=$((passed + 1))
    else
        echo "FAIL $name; the end of $out:"
        tail -20 "$out"
        failed=$((failed + 1))
    fi
}

apt_get="apt-get -o DPkg::Lock::Timeout=600 -y -q"
check "apt installs the packages and what they need" \
    "$apt_get update && $apt_get install ./debs/*.deb gcc pkgconf cmake make fonts-dejavu-core"
check "lcdkit-touch-demo-sim writes its PNG on the emulated module" \
    'LCDSIM_PNG=/root/panel.png lcdkit-touch-demo-sim > c-demo.out &&
     [ "$(od -An -tx1 -N8 panel.png | tr -d " ")" = 89504e470d0a1a0a ] && grep -q "^x: " c-demo.out'
check "lcdkit-showcase-sim finds its BMP file in /usr/share/lcdkit" \
    'cd /tmp && LCDSIM_PNG=/root/showcase.png lcdkit-showcase-sim > /dev/null && [ -s /root/showcase.png ]'
check "lcdkit-gestures-sim and lcdkit-clock-sim run to their end" \
    'lcdkit-gestures-sim | grep -q "^gesture: " && lcdkit-clock-sim > /dev/null'
check "lcdkit-text-sim draws its fonts and its pictures from /usr/share/lcdkit" \
    'cd /tmp && LCDSIM_PNG=/root/text.png lcdkit-text-sim > /root/text.out 2>&1 &&
     [ -s /root/text.png ] && ! grep -q "open the file" /root/text.out'
check "lcdkit-mirror-sim prints its usage and ends with status 2 on a wrong option" \
    'status=0; lcdkit-mirror-sim --no-such-option 2> mirror.err || status=$?
     [ "$status" -eq 2 ] && grep -q "^usage: lcdkit-mirror \[options\]" mirror.err'
check "the mirror's unit reads its conffile /etc/default/lcdkit-mirror and is not enabled" \
    'grep -qx "EnvironmentFile=-/etc/default/lcdkit-mirror" /lib/systemd/system/lcdkit-mirror.service &&
     grep -q "^LCDKIT_MIRROR_OPTIONS=" /etc/default/lcdkit-mirror &&
     dpkg-query -W -f="\${Conffiles}" lcdkit-tools | grep -q "^ /etc/default/lcdkit-mirror " &&
     ! ls /etc/systemd/system/*.wants/lcdkit-mirror.service 2> /dev/null'
check "Debian's python3 imports lcdkit" "/usr/bin/python3 -c 'import lcdkit'"
check "python3-lcdkit draws TrueType text, a PNG and a JPEG" \
    '/usr/bin/python3 -c "
import lcdkit
c = lcdkit.Canvas(64, 32)
assert c.text_ttf(1, 1, \"Grüße\", \"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\", 16) > 0
assert (c.to_array() != 0xFFFF).sum() > 20
for draw, name in ((c.png, \"text_badge.png\"), (c.jpeg, \"text_photo.jpg\")):
    c.clear(\"white\")
    draw(\"/usr/share/lcdkit/\" + name)
    assert (c.to_array() != 0xFFFF).sum() > 20, name
"'
check "python3 -m lcdkit.demo prints what the C demo prints" \
    'LCDKIT_BACKEND=emulator /usr/bin/python3 -m lcdkit.demo > py-demo.out && cmp c-demo.out py-demo.out'
check "C programs build against liblcdkit-dev (pkg-config, find_package) and run" \
    'cmake -S consumer -B consumer-build > /dev/null && cmake --build consumer-build > /dev/null &&
     consumer-build/draw_cmake /root/a.bmp && consumer-build/draw_pc /root/b.bmp'
check "C programs build against lcdkit-text and lcdkit-images (find_package, pkg-config)" \
    'printf "text: advance as measured 1, inked 1\nDebug : Cann'"'"'t open the file!\npng 1\nDebug : Cann'"'"'t open the file!\njpeg 1\n" > text-images.expected &&
     for program in text_images_cmake text_images_pc; do
         consumer-build/$program /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf > $program.out &&
         cmp text-images.expected $program.out || exit 1
     done'
check "a program through pkg-config lcdkit-linux links liblcdkit-linux.so.0" \
    'ldd consumer-build/start_linux_c | grep -q "liblcdkit-linux\.so\.0 => /usr/lib/"'
check "pkg-config builds a C program from the command line" \
    'cc -o draw consumer/draw.c $(pkg-config --cflags --libs lcdkit-sim) && ./draw /root/c.bmp'

# Every file and directory of the packages, to look for after the purge.
names=()
for deb in "${packages[@]}"; do
    names+=("$(dpkg-deb -f "$deb" Package)")
done
chroot "$root" dpkg -L "${names[@]}" 2>/dev/null | sort -u > "$work/files"
check "apt purge removes the packages" "$apt_get purge ${names[*]}"
left=()
while IFS= read -r path; do
    case $path in /* ) ;; *) continue ;; esac
    [ "$path" != /. ] || continue
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    # The root's merged-/usr links (/lib -> usr/lib) are the system's.
    case $path in /bin | /lib | /lib?* | /sbin) [ -L "$root$path" ] && continue ;; esac
    # A directory that another package still owns stays.
    if [ -d "$root$path" ] && [ ! -L "$root$path" ] && chroot "$root" dpkg -S "$path" > /dev/null 2>&1; then
        continue
    fi
    left+=("$path")
done < "$work/files"
if [ ${#left[@]} -eq 0 ]; then
    echo "PASS apt purge leaves none of the packages' $(wc -l < "$work/files") paths behind"
    passed=$((passed + 1))
else
    echo "FAIL apt purge left ${#left[@]} paths behind: ${left[*]:0:10}"
    failed=$((failed + 1))
fi
unmount_all
echo "deb-install-test: $passed passed, $failed failed in $(($(date +%s) - start)) s"
[ "$failed" -eq 0 ]
