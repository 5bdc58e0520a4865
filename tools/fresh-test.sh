#!/usr/bin/env bash
# The README's quick start on a bare Debian 12: a minbase root made with
# debootstrap, the clone copied in, and the first two commands of the
# README's quick start run in it as they are written there, then the Python
# package's install as its section writes it, make kernel-files and the
# emulated Pi's install group. Passes only if the demo's PNG, the test
# summary with python_tests passed, the venv's demo, the kernel files and
# QEMU 10 come out. Run as root.
# Usage: tools/fresh-test.sh <work dir> [<jobs>]
# FRESH_CACHE: where the minbase root and the downloaded packages are kept
# (default <work dir>/cache); one outside the clone serves every clone.
set -euo pipefail

work=$(realpath -m "$1")
jobs=${2:-4}
src=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-test: needs root (debootstrap and chroot): sudo make fresh-test" >&2
    exit 1
fi

# shellcheck source=tools/fresh-root.sh
. "$src/tools/fresh-root.sh"
mkdir -p "$cache/apt" "$log"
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

# readme_block <heading>: the commands of the first code block under it.
readme_block() {
    awk -v heading="$1" '
        $0 == heading { section = 1; next }
        section && /^```/ { if (block) exit; block = 1; next }
        block && NF { print }' "$src/README.md"
}
# The quick start's two commands, then the Python package's install.
mapfile -t commands < <(readme_block "## Quick start" | head -2)
mapfile -t python_install < <(readme_block "### Installing")
if [ ${#commands[@]} -ne 2 ] || [ ${#python_install[@]} -eq 0 ]; then
    echo "fresh-test: README.md: no two commands in the quick start's code block, or none" \
        "under Python's Installing" >&2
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
# The Python package as its section installs it, the kernel route's files,
# and the emulated Pi's packages (make pi-test's install step: QEMU 10 from
# bookworm-backports with the packages it needs from there).
if [ "$status" -eq 0 ]; then
    printf -v python_commands '%s\n' "${python_install[@]}"
    run_in_root "set -e; $python_commands" "$log/python-install.log" &&
        run_in_root "make kernel-files ROTATION=90" "$log/kernel-files.log" &&
        run_in_root "tools/install-deps.sh pi && qemu-system-aarch64 --version" \
            "$log/pi-install.log" || status=1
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
    # The venv's demo prints the C demo's first lines.
    if ! grep -q '^Debug : ft6336u id:11' "$log/python-install.log"; then
        echo "fresh-test: the venv's lcdkit.demo did not print the touch controller's ID line" >&2
        status=1
    fi
    for file in lcdkit-st7796.bin lcdkit-st7796-touch.dtbo; do
        if [ ! -s "$root/root/lcdkit/build/kernel-files/$file" ]; then
            echo "fresh-test: make kernel-files wrote no build/kernel-files/$file" >&2
            status=1
        fi
    done
    qemu=$(grep -Eo 'QEMU emulator version [0-9]+[^ ]*' "$log/pi-install.log" || true)
    if [[ ! "$qemu" =~ version\ ([0-9]+) ]] || [ "${BASH_REMATCH[1]}" -lt 10 ]; then
        echo "fresh-test: tools/install-deps.sh pi gave no QEMU 10 (${qemu:-no version})" >&2
        status=1
    fi
fi
if [ "$status" -eq 0 ]; then
    echo "fresh-test: PASS in $(($(date +%s) - start)) s: build/panel.png written; $summary;" \
        "python_tests passed; the venv's demo ran; the kernel files written; $qemu"
else
    echo "fresh-test: FAIL (logs in $log)" >&2
fi
exit "$status"
