#!/usr/bin/env bash
# Installs the Debian packages that a build step needs, when run as root;
# otherwise names the command to run. Usage: tools/install-deps.sh GROUP...
set -euo pipefail

declare -A packages=(
    [base]="cmake make g++ pkg-config libpng-dev device-tree-compiler"
    [test]="googletest libgtest-dev libgmock-dev"
    [bench]="libbenchmark-dev libstb-dev libpixman-1-dev libcairo2-dev"
    [cross-armhf]="g++-arm-linux-gnueabihf qemu-user libpng-dev:armhf libfreetype-dev:armhf libharfbuzz-dev:armhf libfribidi-dev:armhf libjpeg62-turbo-dev:armhf"
    [cross-arm64]="g++-aarch64-linux-gnu qemu-user libpng-dev:arm64 libfreetype-dev:arm64 libharfbuzz-dev:arm64 libfribidi-dev:arm64 libjpeg62-turbo-dev:arm64"
    [pi]="qemu-system-arm/bookworm-backports qemu-system-common/bookworm-backports qemu-system-data/bookworm-backports device-tree-compiler cpio"
    [mirror-vm]="kmod libdrm-dev:arm64"
    [fuzz]="clang libclang-rt-14-dev libpng-dev libjpeg62-turbo-dev python3-pil"
    [lint]="clang-format clang-tidy shellcheck"
    [window]="libsdl2-dev libx11-dev xvfb xdotool imagemagick"
    [sdl2]="libsdl2-dev libx11-dev"
    [mirror]="libx11-dev libxext-dev libxdamage-dev libxfixes-dev libdrm-dev libwayland-dev libwayland-bin wayland-protocols sway xvfb"
    [fresh]="debootstrap"
    [python]="pybind11-dev python3-dev python3-venv python3-pytest python3-pil python3-numpy python3-setuptools python3-wheel python3-luma.lcd fonts-dejavu-core python3-mypy python3-typeshed"
    [python-cross]="debootstrap"
    [deb]="debhelper dh-python dpkg-dev devscripts lintian pybind11-dev python3-dev rsync libfreetype-dev libharfbuzz-dev libfribidi-dev libjpeg62-turbo-dev libx11-dev libxext-dev libxdamage-dev libxfixes-dev libdrm-dev libwayland-dev libwayland-bin"
    [deb-armhf]="crossbuild-essential-armhf libpython3-dev:armhf libpng-dev:armhf libfreetype-dev:armhf libharfbuzz-dev:armhf libfribidi-dev:armhf libjpeg62-turbo-dev:armhf"
    [deb-arm64]="crossbuild-essential-arm64 libpython3-dev:arm64 libpng-dev:arm64 libfreetype-dev:arm64 libharfbuzz-dev:arm64 libfribidi-dev:arm64 libjpeg62-turbo-dev:arm64"
    [fonts]="libfreetype-dev xfonts-base fonts-dejavu-core fonts-wqy-microhei"
    [text]="libfreetype-dev libharfbuzz-dev libfribidi-dev fonts-dejavu-core fonts-wqy-microhei fonts-lohit-deva"
    [images]="libpng-dev libjpeg62-turbo-dev python3-pil"
)
# A package named pkg/bookworm-backports comes from that suite of the same
# archive, and must be there in at least this version: QEMU 10's raspi3b has
# the SPI and I2C controllers that 7.2's lacks. Its common and data packages
# come along from there: apt would take bookworm's 7.2 for them and fail.
declare -A at_least=(
    [qemu-system-arm]="1:10"
    [qemu-system-common]="1:10"
    [qemu-system-data]="1:10"
)
backports_list=/etc/apt/sources.list.d/bookworm-backports.sources

# The 32-bit cross build's group under its older name.
packages[cross]=${packages[cross-armhf]}

missing=()
for group in "$@"; do
    list=${packages[$group]:-}
    if [ -z "$list" ]; then
        echo "install-deps: unknown group '$group' (known: ${!packages[*]})" >&2
        exit 2
    fi
    for pkg in $list; do
        name=${pkg%/*}
        if ! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' ||
            ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' "$name")" ge "${at_least[$name]:-0}"; then
            missing+=("$pkg")
        fi
    done
done
[ ${#missing[@]} -eq 0 ] && exit 0

# A package named pkg:arch (a cross build's library) needs its architecture enabled.
new_archs=()
for pkg in "${missing[@]}"; do
    arch=${pkg#*:}
    if [ "$arch" != "$pkg" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        new_archs+=("$arch")
    fi
done

if [ "$(id -u)" -eq 0 ]; then
    echo "install-deps: installing ${missing[*]}"
    for arch in "${new_archs[@]}"; do
        dpkg --add-architecture "$arch"
    done
    if [[ " ${missing[*]}" == *"/bookworm-backports"* ]] && ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d; then
        printf 'Types: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' > "$backports_list"
    fi
    # Other apt clients (unattended upgrades, a second build) may hold the
    # lock for a while: wait for it rather than fail.
    apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
else
    enable=""
    for arch in "${new_archs[@]}"; do
        enable+="sudo dpkg --add-architecture $arch && "
    done
    if [[ " ${missing[*]}" == *"/bookworm-backports"* ]]; then
        enable+="echo 'deb http://deb.debian.org/debian bookworm-backports main' | sudo tee /etc/apt/sources.list.d/bookworm-backports.list && "
    fi
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them with: ${enable}sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
fi
