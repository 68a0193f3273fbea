#!/usr/bin/env bash
# Installs the packages the configurator needs to build, test and run (Debian 12).
# Only what is missing is installed; through sudo when not root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev libgl1-mesa-dev libftdi1-dev libusb-1.0-0-dev
    libgtest-dev googletest
    clang libclang-rt-14-dev clang-format
    xvfb xauth fonts-dejavu-core xdotool imagemagick
    desktop-file-utils appstream udev dpkg-dev file
    libcli11-dev nlohmann-json3-dev libssl-dev groff-base lintian
    dosfstools exfatprogs fusefat exfat-fuse fuse3
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
