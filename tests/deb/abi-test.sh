#!/usr/bin/env bash
# The symbols checks catch an ABI break: each shared library linked again
# from the package build's own archives, once with its version script as it
# is (the check passes) and once with one exported function taken out (the
# check must fail and name it), compared by dpkg-gensymbols with the
# package's debian/*.symbols at the level the package build uses.
# Usage: tests/deb/abi-test.sh <package source tree>   (make deb's, kept)
set -euo pipefail

tree=$(realpath "${1:?usage: $0 <package source tree>}")
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
objects=$tree/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)/lib
version=$(cd "$tree" && dpkg-parsechangelog -SVersion)
level=$(sed -n 's/^\tdh_makeshlibs -- -c\([0-4]\)$/\1/p' "$tree/debian/rules")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -f "$objects/GUI/liblcdkit_gui.a" ] || [ -z "$level" ]; then
    echo "abi-test: no package build in $tree (make deb), or no check level in its debian/rules" >&2
    exit 1
fi

# package  library  version script  archives (under lib/)  the function taken out
libraries="liblcdkit0 liblcdkit.so.0 lcdkit.map GUI/liblcdkit_gui.a,icons/liblcdkit_icons.a,Fonts/liblcdkit_fonts.a Paint_DrawLine
liblcdkit-linux0 liblcdkit-linux.so.0 lcdkit-linux.map touch/liblcdkit_touch.a,lcd/liblcdkit_hw.a,platform/linux/liblcdkit_platform_linux.a st7796_update"

# gensymbols <dir> <package> <library> <version script> <archive>...: links
# the library into a package tree; prints the check's status.
gensymbols() {
    local dir=$1 package=$2 library=$3 map=$4 status=0
    shift 4
    mkdir -p "$dir/usr/lib/$triplet"
    g++ -shared -o "$dir/usr/lib/$triplet/$library" -Wl,-soname,"$library" \
        -Wl,--version-script="$map" -Wl,--whole-archive "$@" -Wl,--no-whole-archive -pthread
    (cd "$tree" && dpkg-gensymbols -p"$package" -P"$dir" -v"$version" -c"$level" \
        -I"$tree/debian/$package.symbols" -O"$dir.symbols") > "$dir.report" 2>&1 || status=$?
    echo "$status"
}

failed=0
while read -r package library map archives removed; do
    IFS=, read -ra archives <<< "$archives"
    archives=("${archives[@]/#/$objects/}")
    map=$tree/cmake/shared/$map
    status=$(gensymbols "$work/$package-whole" "$package" "$library" "$map" "${archives[@]}")
    if [ "$status" -eq 0 ]; then
        echo "PASS $library as built matches debian/$package.symbols"
    else
        echo "FAIL $library as built does not match debian/$package.symbols:"
        cat "$work/$package-whole.report"
        failed=1
    fi
    # An exact name in local: wins over the global pattern that also matches it.
    sed "s/^  local:$/  local:\n    $removed;/" "$map" > "$work/$package-broken.map"
    status=$(gensymbols "$work/$package-broken" "$package" "$library" "$work/$package-broken.map" \
        "${archives[@]}")
    if [ "$status" -ne 0 ] && grep -q "^-  *$removed@LCDKIT_0 " "$work/$package-broken.report"; then
        echo "PASS $library without $removed fails the symbols check (dpkg-gensymbols -c$level, status $status) and is named"
    else
        echo "FAIL $library without $removed: the symbols check gave status $status:"
        cat "$work/$package-broken.report"
        failed=1
    fi
done <<< "$libraries"
exit "$failed"
