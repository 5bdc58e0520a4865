#!/usr/bin/env bash
# The README's cross build configures build-$ARCH without the tests; make
# cross-test must still find tests there, not pass on none.
# Usage: cross_test_tree_test.sh <source dir> <work dir> <armhf|arm64>
set -euo pipefail
source_dir=$1 work=$2 arch=$3
declare -A triplets=([armhf]=arm-linux-gnueabihf [arm64]=aarch64-linux-gnu)
if ! command -v "${triplets[$arch]}-g++" > /dev/null; then
    echo "no ${triplets[$arch]}-g++ (tools/install-deps.sh cross-$arch): not tried"
    exit 77
fi
# The make that runs this test must not hand its flags to ours.
unset MAKEFLAGS MAKELEVEL MFLAGS
rm -rf "$work"
mkdir -p "$work"
tree=$work/build-$arch
cd "$source_dir"

configure() {  # <log> <command...>
    local log=$1
    shift
    if ! "$@" > "$log" 2>&1; then
        cat "$log"
        exit 1
    fi
}
tests_found() {
    ctest --test-dir "$tree" -N | sed -n 's/^Total Tests: //p'
}

configure "$work/readme.log" cmake -S . -B "$tree" \
    -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch.cmake" -DLCDKIT_BUILD_TESTS=OFF
before=$(tests_found)
# make cross-test's own configure step, as the Makefile has it.
step=$(make -s -n cross-test ARCH="$arch" CROSS_BUILD="$tree" CMAKE_FLAGS= | grep '^cmake -S ')
read -r -a words <<< "$step"
configure "$work/cross-test.log" "${words[@]}"
after=$(tests_found)
echo "tests: $before after the README's configure, $after after make cross-test's"
[ "$before" = 0 ] && [ "$after" -gt 0 ]
