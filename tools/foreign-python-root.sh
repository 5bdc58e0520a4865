# shellcheck shell=bash
# Sourced: Debian 12's Python, numpy, Pillow and pytest of another
# architecture unpacked into a root (debootstrap's first stage, kept between
# runs) for qemu-user -L: without binfmt_misc nothing of that architecture
# runs through the kernel, so packages are unpacked, not configured.
#   foreign_python_root <arch> <triplet> <root>
foreign_python_root() {
    local arch=$1 triplet=$2 root=$3 deb lib
    [ -x "$root/usr/bin/python3.11" ] && return 0
    rm -rf "$root"
    mkdir -p "$(dirname "$root")"
    debootstrap --foreign --arch="$arch" --variant=minbase \
        --include=python3,python3-dev,python3-numpy,python3-pil,python3-pytest,libpng16-16 \
        bookworm "$root" http://deb.debian.org/debian > "$root.debootstrap.log"
    for deb in "$root"/var/cache/apt/archives/*.deb; do
        dpkg-deb -x "$deb" "$root"
    done
    # What update-alternatives would have made for numpy.
    for lib in blas/libblas.so.3 lapack/liblapack.so.3; do
        ln -sf "$lib" "$root/usr/lib/$triplet/$(basename "$lib")"
    done
}
