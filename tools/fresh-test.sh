#!/usr/bin/env bash
# The README's quick start on a bare Debian 12: a minbase root made with
# debootstrap, the clone copied in, and the first two commands of the
# README's quick start run in it as they are written there, then the
# emulated Pi's install group. Passes only if the demo's PNG, the test
# summary with python_tests passed and QEMU 10 come out. Run as root.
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

# shellcheck source=tools/fresh-root.sh
. "$src/tools/fresh-root.sh"
start=$(date +%s)
fresh_root_make
echo "fresh-test: root ready after $(($(date +%s) - start)) s"

# The clone as a user gets it: the tracked and new files, no build output.
mkdir -p "$root/root/lcdkit"
# shellcheck disable=SC2016 # the inner shell expands its own $f
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh |
    tar --null -T - -cf -) | tar -xf - -C "$root/root/lcdkit"
cp /etc/resolv.conf "$root/etc/resolv.conf"

fresh_root_mount

# The quick start's commands, read from the README's first code block.
mapfile -t commands < <(awk '
    /^## Quick start/ { section = 1; next }
    section && /^```/ { if (block) exit; block = 1; next }
    block && NF { print }' "$src/README.md" | head -2)
if [ ${#commands[@]} -ne 2 ]; then
    echo "fresh-test: README.md: no two commands in the quick start's code block" >&2
    exit 1
fi

# run_in_root <command> <log>: in the clone, as root with a bare environment.
run_in_root() {
    local t
    echo "fresh-test: \$ $1"
    t=$(date +%s)
    if ! chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 JOBS="$jobs" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        /bin/sh -c "cd /root/lcdkit && $1" > "$2" 2>&1; then
        echo "fresh-test: '$1' failed; the end of $2:" >&2
        tail -30 "$2" >&2
        return 1
    fi
    echo "fresh-test: '$1' took $(($(date +%s) - t)) s"
}

status=0
for i in 0 1; do
    run_in_root "${commands[i]}" "$log/command-$((i + 1)).log" || { status=1; break; }
done
# The emulated Pi's packages (make pi-test's install step) on the same bare
# root: QEMU 10 from bookworm-backports with the packages it needs from there.
if [ "$status" -eq 0 ]; then
    run_in_root "tools/install-deps.sh pi && qemu-system-aarch64 --version" "$log/pi-install.log" ||
        status=1
fi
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
    # The Python package is built and tested when make test installed its packages.
    if ! grep -Eq '^ *[0-9]+/[0-9]+ Test +#[0-9]+: python_tests \.* +Passed' "$log/command-2.log"; then
        echo "fresh-test: make test did not run python_tests, or it failed" >&2
        status=1
    fi
    qemu=$(grep -Eo 'QEMU emulator version [0-9]+[^ ]*' "$log/pi-install.log" || true)
    if [[ ! "$qemu" =~ version\ ([0-9]+) ]] || [ "${BASH_REMATCH[1]}" -lt 10 ]; then
        echo "fresh-test: tools/install-deps.sh pi gave no QEMU 10 (${qemu:-no version})" >&2
        status=1
    fi
fi
if [ "$status" -eq 0 ]; then
    echo "fresh-test: PASS in $(($(date +%s) - start)) s: build/panel.png written; $summary;" \
        "python_tests passed; $qemu"
else
    echo "fresh-test: FAIL (logs in $log)" >&2
fi
exit "$status"
