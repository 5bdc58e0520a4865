#!/usr/bin/env bash
# Every target that names a file in the build tree takes BUILD as given,
# relative to the clone or absolute (make -n: the commands, not their work).
# Usage: make_paths_test.sh <source dir> <absolute build dir>
set -euo pipefail
source_dir=$1 build=$2
unset MAKEFLAGS MAKELEVEL MFLAGS
cd "$source_dir"
failed=0
for target in demo showcase gestures clock kernel-files icons python-bench; do
    commands=$(make -s -n "$target" BUILD="$build")
    if [[ "$commands" == *"$source_dir/$build"* || "$commands" != *"$build/"* ]]; then
        echo "make $target BUILD=$build:"
        echo "$commands"
        failed=1
    fi
done
kernel_files=$(make -s -n kernel-files BUILD="$build")
if [[ "$kernel_files" != *"--output $build/kernel-files"* ]]; then
    echo "make kernel-files BUILD=$build does not write into $build/kernel-files:"
    echo "$kernel_files"
    failed=1
fi
exit "$failed"
