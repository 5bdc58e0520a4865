#!/usr/bin/env bash
# The Debian packages of lcdkit for one architecture (debian/), then lintian
# on them. This machine's architecture builds natively; armhf and arm64 are
# cross-built with Debian's cross toolchains (dpkg-buildpackage -a). The
# tracked and new (not ignored) files are copied to <work dir>/<arch>/lcdkit,
# where the build tree is kept between runs (only files whose content
# changed get a new time); the packages land in <work dir>/<arch>.
# Usage: tools/deb.sh <arch> <work dir> [<jobs>]
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:?usage: $0 <arch> <work dir> [<jobs>]}
work=$(realpath -m "${2:?usage: $0 <arch> <work dir> [<jobs>]}")/$arch
jobs=${3:-4}
build_arch=$(dpkg --print-architecture)
case $arch in
    "$build_arch") cross=() ;;
    # The cross profile leaves out the build-dependencies of what a cross
    # build skips (the mirror's desktop sources).
    armhf | arm64) cross=(-a "$arch" -Pcross) ;;
    *) echo "deb: DEB_ARCH is $build_arch, armhf or arm64, not '$arch'" >&2; exit 2 ;;
esac

src=$work/lcdkit
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard | rsync -a --checksum --from0 --files-from=- ./ "$src/"
rm -f "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo
# dh's record of the steps done, so that each step runs again on the kept
# build tree (dpkg-buildpackage -nc leaves it, and make rebuilds what changed).
rm -rf "$src/debian/.debhelper" "$src/debian/debhelper-build-stamp" "$src"/debian/*.debhelper.log

start=$(date +%s)
log=$work/build.log
echo "deb: dpkg-buildpackage ${cross[*]} -j$jobs in $src (log: $log)"
if ! (cd "$src" && dpkg-buildpackage -b -us -uc -nc -j"$jobs" "${cross[@]}") > "$log" 2>&1; then
    echo "deb: the build failed; the end of $log:" >&2
    tail -40 "$log" >&2
    exit 1
fi
echo "deb: $arch packages built in $(($(date +%s) - start)) s:"
(cd "$work" && ls -1 ./*.deb)

# Errors and warnings fail; each override in debian/ says why it is there.
# The build is reproducible: packages lintian passed before, byte for byte,
# are not checked again (the tests that build them first save that time).
passed=$work/lintian-passed
sums=$(cd "$work" && sha256sum ./*.deb)
if [ -f "$passed" ] && [ "$(cat "$passed")" = "$sums" ]; then
    echo "deb: lintian: these packages, byte for byte, passed before"
    exit 0
fi
rm -f "$passed"
changes=("$work"/*.changes)
lintian --fail-on error,warning "${changes[@]}"
echo "$sums" > "$passed"
echo "deb: lintian: no errors or warnings"
