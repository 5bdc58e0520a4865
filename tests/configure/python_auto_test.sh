#!/usr/bin/env bash
# A tree first configured without pybind11 builds the Python package once
# pybind11 is there: its absence is not cached.
# Usage: python_auto_test.sh <source dir> <work dir>
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
tree=$work/build

configure() {  # <log> <cmake arguments...>
    local log=$1
    shift
    if ! cmake -S "$source_dir" -B "$tree" -DLCDKIT_BUILD_TESTS=OFF -DLCDKIT_WITH_SDL2=OFF "$@" \
        > "$log" 2>&1; then
        cat "$log"
        exit 1
    fi
}
has_python() { [ -f "$tree/python/Makefile" ] || [ -d "$tree/python/CMakeFiles" ]; }

mkdir -p "$work"
# As on a machine without pybind11-dev.
configure "$work/first.log" -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=ON
if has_python; then
    echo "the Python package was configured without pybind11"
    exit 1
fi
grep -q "pybind11-dev or python3-dev not found" "$work/first.log"
# pybind11 installed since: the same tree, configured again.
configure "$work/again.log" -DCMAKE_DISABLE_FIND_PACKAGE_pybind11=OFF
if ! has_python; then
    echo "configured again with pybind11 there, the tree still has no Python package:"
    cat "$work/again.log"
    exit 1
fi
grep "^LCDKIT_BUILD_PYTHON:" "$tree/CMakeCache.txt"
