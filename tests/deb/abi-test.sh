#!/usr/bin/env bash
# The symbols check catches an ABI break: liblcdkit.so.0 linked again from
# the package build's own archives, once with its version script as it is
# (the check passes) and once with one exported function taken out (the
# check must fail and name it), each compared by dpkg-gensymbols with
# debian/liblcdkit0.symbols at the level the package build uses.
# Usage: tests/deb/abi-test.sh <package source tree>   (make deb's, kept)
set -euo pipefail

tree=$(realpath "${1:?usage: $0 <package source tree>}")
removed=Paint_DrawLine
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

# gensymbols <name> <version script>: links the library into a package tree
# and prints the check's status and report.
gensymbols() {
    local dir=$work/$1/usr/lib/$triplet
    mkdir -p "$dir"
    g++ -shared -o "$dir/liblcdkit.so.0" -Wl,-soname,liblcdkit.so.0 -Wl,--version-script="$2" \
        -Wl,--whole-archive "$objects/GUI/liblcdkit_gui.a" "$objects/icons/liblcdkit_icons.a" \
        "$objects/Fonts/liblcdkit_fonts.a" -Wl,--no-whole-archive
    local status=0
    (cd "$tree" && dpkg-gensymbols -pliblcdkit0 -P"$work/$1" -v"$version" -c"$level" \
        -I"$tree/debian/liblcdkit0.symbols" -O"$work/$1.symbols") > "$work/$1.report" 2>&1 || status=$?
    echo "$status"
}

# An exact name in local: wins over the global pattern that also matches it.
sed "s/^  local:$/  local:\n    $removed;/" "$tree/cmake/shared/lcdkit.map" > "$work/broken.map"

failed=0
status=$(gensymbols whole "$tree/cmake/shared/lcdkit.map")
if [ "$status" -eq 0 ]; then
    echo "PASS the library as built matches debian/liblcdkit0.symbols"
else
    echo "FAIL the library as built does not match debian/liblcdkit0.symbols:"
    cat "$work/whole.report"
    failed=1
fi
status=$(gensymbols broken "$work/broken.map")
if [ "$status" -ne 0 ] && grep -q "^-  *$removed@LCDKIT_0 " "$work/broken.report"; then
    echo "PASS without $removed the symbols check fails (dpkg-gensymbols -c$level, status $status) and names it"
else
    echo "FAIL without $removed the symbols check gave status $status:"
    cat "$work/broken.report"
    failed=1
fi
exit "$failed"
