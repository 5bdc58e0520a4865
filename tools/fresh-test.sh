#!/usr/bin/env bash
# The README's quick start on a bare Debian 12: a minbase root made with
# debootstrap, the clone copied in, and the first two commands of the
# README's quick start run in it as they are written there. Passes only if
# the demo's PNG and the test summary come out. Run as root.
# Usage: tools/fresh-test.sh <work dir> [<jobs>]
# FRESH_CACHE: where the minbase root and the downloaded packages are kept
# (default <work dir>/cache); one outside the clone serves every clone.
set -euo pipefail

work=$(realpath -m "$1")
jobs=${2:-4}
src=$(cd "$(dirname "$0")/.." && pwd)
suite=bookworm
root=$work/root
cache=$(realpath -m "${FRESH_CACHE:-$work/cache}")
log=$work/log
mounted=()

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-test: needs root (debootstrap and chroot): sudo make fresh-test" >&2
    exit 1
fi
mkdir -p "$cache/apt" "$log"

# The Debian archive this machine installs from (the first deb822 stanza
# that serves the suite).
mirror=$(awk -v suite="$suite" '
    /^URIs:/ { uri = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite && uri != "") { print uri; exit } }
    /^$/ { uri = "" }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}

unmount_all() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || true
    done
    mounted=()
}
trap unmount_all EXIT

# Never delete through a mount point into the machine's own /proc or /dev.
remove_root() {
    if grep -q " ${root}[/ ]" /proc/mounts; then
        echo "fresh-test: $root still has mounts; not removing it" >&2
        exit 1
    fi
    rm -rf "$root"
}

# The cached root is reused while every package debootstrap would install
# has the same checksum in the archive as when it was made.
key_of_packages() {
    local probe=$work/probe
    rm -rf "$probe"
    local debs
    debs=$(debootstrap --print-debs --keep-debootstrap-dir --variant=minbase "$suite" "$probe" \
        "$mirror" 2> "$log/probe.log") || { cat "$log/probe.log" >&2; exit 1; }
    {
        debootstrap --version
        echo "$mirror"
        awk -v want=" ${debs//$'\n'/ } " '
            /^Package:/ { pkg = $2 }
            /^Version:/ { ver = $2 }
            /^SHA256:/ { if (index(want, " " pkg " ")) print pkg, ver, $2 }' \
            "$probe"/var/lib/apt/lists/*_main_binary-*_Packages | sort
    } | sha256sum | cut -c1-16
    rm -rf "$probe"
}

start=$(date +%s)
key=$(key_of_packages)
tarball=$cache/minbase-$suite-$key.tar
remove_root
if [ -f "$tarball" ]; then
    echo "fresh-test: the cached $suite minbase root ($key)"
    mkdir -p "$root"
    tar -xf "$tarball" -C "$root" --numeric-owner
else
    echo "fresh-test: debootstrap --variant=minbase $suite from $mirror"
    rm -f "$cache"/minbase-*.tar
    debootstrap --variant=minbase "$suite" "$root" "$mirror" > "$log/debootstrap.log" ||
        { tail -20 "$log/debootstrap.log" >&2; exit 1; }
    tar -cf "$tarball.part$$" -C "$root" --numeric-owner . && mv "$tarball.part$$" "$tarball"
fi
echo "fresh-test: root ready after $(($(date +%s) - start)) s"

# The clone as a user gets it: the tracked and new files, no build output.
mkdir -p "$root/root/lcdkit"
# shellcheck disable=SC2016 # the inner shell expands its own $f
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -xf - -C "$root/root/lcdkit"
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount_in() {
    mkdir -p "$root$3"
    mount -t "$1" "$2" "$root$3"
    mounted+=("$root$3")
}
mount_in proc proc /proc
mount_in sysfs sysfs /sys
mount_in devpts devpts /dev/pts
mount_in tmpfs tmpfs /dev/shm
# Downloaded packages are kept between runs; apt checks each one.
mkdir -p "$root/var/cache/apt/archives"
mount --bind "$cache/apt" "$root/var/cache/apt/archives"
mounted+=("$root/var/cache/apt/archives")

# The quick start's commands, read from the README's first code block.
mapfile -t commands < <(awk '
    /^## Quick start/ { section = 1; next }
    section && /^```/ { if (block) exit; block = 1; next }
    block && NF { print }' "$src/README.md" | head -2)
if [ ${#commands[@]} -ne 2 ]; then
    echo "fresh-test: README.md: no two commands in the quick start's code block" >&2
    exit 1
fi

status=0
for i in 0 1; do
    command=${commands[i]}
    echo "fresh-test: \$ $command"
    t=$(date +%s)
    if ! chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 JOBS="$jobs" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/sh -c "cd /root/lcdkit && $command" > "$log/command-$((i + 1)).log" 2>&1; then
        echo "fresh-test: '$command' failed; the end of $log/command-$((i + 1)).log:" >&2
        tail -30 "$log/command-$((i + 1)).log" >&2
        status=1
        break
    fi
    echo "fresh-test: '$command' took $(($(date +%s) - t)) s"
done
unmount_all

if [ "$status" -eq 0 ]; then
    png=$root/root/lcdkit/build/panel.png
    if [ "$(head -c 8 "$png" 2>/dev/null | od -An -tx1 | tr -d ' ')" != 89504e470d0a1a0a ]; then
        echo "fresh-test: the demo wrote no PNG at build/panel.png" >&2
        status=1
    fi
    summary=$(grep -E '^100% tests passed, 0 tests failed out of [0-9]+' "$log/command-2.log" || true)
    if [ -z "$summary" ]; then
        echo "fresh-test: make test printed no summary of passed tests" >&2
        status=1
    fi
fi
if [ "$status" -eq 0 ]; then
    echo "fresh-test: PASS in $(($(date +%s) - start)) s: build/panel.png written; $summary"
else
    echo "fresh-test: FAIL (logs in $log)" >&2
fi
exit "$status"
