# Sourced by the tests that run in a bare Debian 12 root (fresh-test, the
# packages' install test): the root made by debootstrap --variant=minbase,
# cached while its packages are unchanged, and its mounts. Set work (scratch)
# before sourcing; this sets suite, root, cache (the root's tarball and the
# downloaded packages: FRESH_CACHE, default <work>/cache), log and mounted.
# fresh_root_make makes the root afresh, fresh_root_mount mounts /proc, /sys,
# /dev/pts, /dev/shm and the package cache; unmount_all (trapped on EXIT)
# undoes them.
# shellcheck shell=bash disable=SC2154 # the caller sets work

suite=bookworm
root=$work/root
cache=$(realpath -m "${FRESH_CACHE:-$work/cache}")
log=$work/log
mounted=()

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

fresh_root_make() {
    local key tarball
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
}

mount_in() {
    mkdir -p "$root$3"
    mount -t "$1" "$2" "$root$3"
    mounted+=("$root$3")
}
fresh_root_mount() {
    mount_in proc proc /proc
    mount_in sysfs sysfs /sys
    mount_in devpts devpts /dev/pts
    mount_in tmpfs tmpfs /dev/shm
    # Downloaded packages are kept between runs; apt checks each one.
    mkdir -p "$root/var/cache/apt/archives"
    mount --bind "$cache/apt" "$root/var/cache/apt/archives"
    mounted+=("$root/var/cache/apt/archives")
}
