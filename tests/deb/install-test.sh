#!/usr/bin/env bash
# The packages of this machine's architecture installed with apt into a bare
# Debian 12 root (tools/fresh-root.sh), as a user would: the emulated demo
# writes its PNG, the other emulated tools run, Debian's python3 imports
# lcdkit and its demo prints what the C demo prints, C programs build
# against liblcdkit-dev through pkg-config and CMake's find_package and run,
# and apt purge leaves none of the packages' files behind. Run as root.
# Usage: tests/deb/install-test.sh <packages dir> <work dir>
# shellcheck disable=SC2016 # the single-quoted commands expand in the root
set -euo pipefail

debs=$(realpath "${1:?usage: $0 <packages dir> <work dir>}")
work=$(realpath -m "${2:?usage: $0 <packages dir> <work dir>}")
src=$(cd "$(dirname "$0")/../.." && pwd)
suite=bookworm
root=$work/root
# FRESH_CACHE: the bare root and the packages it downloads, as fresh-test keeps them.
cache=$(realpath -m "${FRESH_CACHE:-$work/cache}")
log=$work/log
mounted=()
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
    "$apt_get update && $apt_get install ./debs/*.deb gcc pkgconf cmake make"
check "lcdkit-touch-demo-sim writes its PNG on the emulated module" \
    'LCDSIM_PNG=/root/panel.png lcdkit-touch-demo-sim > c-demo.out &&
     [ "$(od -An -tx1 -N8 panel.png | tr -d " ")" = 89504e470d0a1a0a ] && grep -q "^x: " c-demo.out'
check "lcdkit-showcase-sim finds its BMP file in /usr/share/lcdkit" \
    'cd /tmp && LCDSIM_PNG=/root/showcase.png lcdkit-showcase-sim > /dev/null && [ -s /root/showcase.png ]'
check "lcdkit-gestures-sim and lcdkit-clock-sim run to their end" \
    'lcdkit-gestures-sim | grep -q "^gesture: " && lcdkit-clock-sim > /dev/null'
check "Debian's python3 imports lcdkit" "/usr/bin/python3 -c 'import lcdkit'"
check "python3 -m lcdkit.demo prints what the C demo prints" \
    'LCDKIT_BACKEND=emulator /usr/bin/python3 -m lcdkit.demo > py-demo.out && cmp c-demo.out py-demo.out'
check "C programs build against liblcdkit-dev (pkg-config, find_package) and run" \
    'cmake -S consumer -B consumer-build > /dev/null && cmake --build consumer-build > /dev/null &&
     consumer-build/draw_cmake /root/a.bmp && consumer-build/draw_pc /root/b.bmp'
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
