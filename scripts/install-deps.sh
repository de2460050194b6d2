#!/usr/bin/env bash
# Installs the Debian 12 or 13 packages a task needs, only those still missing.
# Usage: install-deps.sh build|test|docs|windows|windows-x86 ...
set -euo pipefail

declare -A sets=(
  [build]="cmake ninja-build g++ qt6-base-dev libgl-dev libx11-dev libwayland-dev"
  [test]="libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-utils x11-apps openbox wmctrl at-spi2-core python3-pyatspi dbus-x11 dbus-bin dbus-daemon dpkg-dev file lintian weston xwayland qt6-wayland git e2fsprogs mount util-linux strace python3-xlib bindfs appstream tzdata desktop-file-utils libglib2.0-bin clang"
  [docs]="imagemagick librsvg2-bin"
  [windows]="g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64"
  [windows-x86]="qemu-system-x86 debootstrap e2fsprogs dosfstools mtools exfatprogs exfat-fuse fuse3 python3 dbus-daemon libglib2.0-bin"
)

wanted=()
for set in "$@"; do
  [[ -n "${sets[$set]+x}" ]] || { echo "install-deps: unknown set '$set'" >&2; exit 2; }
  wanted+=(${sets[$set]})
done

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi

echo "install-deps: installing ${missing[*]}" >&2
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
