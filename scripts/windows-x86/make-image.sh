#!/usr/bin/env bash
# The recipe of the emulated PC that runs the 32-bit Windows program: a
# Debian 12 root with 32-bit Wine, an X server and what the window tests
# drive it with, packed into an ext4 image, and the kernel and initramfs from
# inside it. Runs as root (debootstrap, chroot); scripts/test-windows-x86.sh
# calls it and then boots the image once to make its Wine prefix.
# Usage: make-image.sh WORK_DIR OUT_DIR ARCHIVE [HTTP_PROXY [HTTPS_PROXY]]
# WORK_DIR is scratch space (the root tree, about 2.5 GiB); OUT_DIR gets
# vmlinuz, initrd.img and root.ext4. ARCHIVE is the Debian archive's URI and
# the proxies are the ones the host's apt uses (the caller reads them from
# the host's apt configuration): they are where the packages come from, not
# what the image is, so they stay out of it and out of its recipe's hash.
# The finished image has no package sources at all: the guest's first boot
# removes them with the package lists once it has finished the install.
set -euo pipefail
[[ $# -ge 3 && $# -le 5 ]] ||
  { echo "usage: make-image.sh WORK_DIR OUT_DIR ARCHIVE [HTTP_PROXY [HTTPS_PROXY]]" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$1
out=$2
archive=$3
http_proxy=${4-}
https_proxy=${5-}
root=$work/root
# A timeout or an interrupt still unmounts (the EXIT trap) before the caller
# deletes the scratch.
trap 'exit 1' TERM INT HUP

# Bookworm whatever the host is, so that the recipe, and what it makes, stay
# the same on Debian 12 and 13.
suite=bookworm
# Wine's X driver loads the X extensions' libraries when they are there, and
# only recommends them: the 32-bit ones, as the test hosts have the 64-bit.
packages="linux-image-amd64 e2fsprogs iproute2 python3 wine wine32:i386 wine64
          libxrender1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 libxfixes3:i386
          libxinerama1:i386 libxcomposite1:i386 libxxf86vm1:i386
          xvfb xauth xdotool x11-utils openbox wmctrl"

unmount_all() {
  for mount_point in "$root/dev/pts" "$root/dev" "$root/sys" "$root/proc"; do
    mountpoint -q "$mount_point" && umount -l "$mount_point"
  done
  return 0
}
trap unmount_all EXIT

# Never into a file system still mounted in a chroot left behind.
rm -rf --one-file-system "$work"
mkdir -p "$work" "$out"
# Each step has a deadline: a mirror that stops answering ends the build.
# debootstrap fetches with wget, which takes the proxy from the environment.
timeout 1800 env http_proxy="$http_proxy" https_proxy="$https_proxy" \
  debootstrap --variant=minbase "$suite" "$root" "$archive"

mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
# No service of a package starts in the chroot, nor in the guest's first
# boot, which finishes the install and then removes this.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
# in_root SECONDS COMMAND...: the proxy goes in the environment, so that no
# file of the image keeps it.
in_root() {
  local limit=$1
  shift
  timeout "$limit" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 \
    ${http_proxy:+http_proxy=$http_proxy} ${https_proxy:+https_proxy=$https_proxy} "$@"
}
in_root 60 dpkg --add-architecture i386
# The initramfs needs only what mounts the root of this PC: with every
# module (the default), making it took minutes, twice, and it loaded slower.
# A hook, not the modules list, which is a file of the package's own.
mkdir -p "$root/etc/initramfs-tools/conf.d" "$root/etc/initramfs-tools/hooks"
echo MODULES=list >"$root/etc/initramfs-tools/conf.d/comma2crlf"
cat >"$root/etc/initramfs-tools/hooks/comma2crlf" <<'HOOK'
#!/bin/sh
[ "$1" = prereqs ] && exit 0
. /usr/share/initramfs-tools/hook-functions
mkdir -p "$DESTDIR/conf"
for module in virtio_pci virtio_blk crc32c_generic ext4; do
  manual_add_modules "$module"
  echo "$module" >>"$DESTDIR/conf/modules"
done
HOOK
chmod 755 "$root/etc/initramfs-tools/hooks/comma2crlf"
in_root 600 apt-get update -qq
# Everything is fetched first, and that must succeed: after it, apt needs
# no network, and the guest can finish what the host cannot.
# shellcheck disable=SC2086
in_root 1800 apt-get install -y -qq --no-install-recommends --download-only $packages
# The host cannot run i386 code. Where a maintainer script or trigger that
# runs it fails, dpkg stops short; the guest can run it: its first boot runs
# the same install again from the packages fetched above, and that install
# must succeed (see init), with dpkg's audit clean. What dpkg said here stays
# in the log.
# shellcheck disable=SC2086
if ! in_root 1800 apt-get install -y -qq --no-install-recommends --no-download $packages 2>&1 |
     tee "$work/install.log"; then
  echo "make-image: dpkg could not finish on this host; the guest's first boot finishes it" >&2
fi
# Some postinst scripts go on past a program that could not run here
# (glib's i386 one: "glib-compile-schemas: Exec format error"): the first
# boot runs them again, where it can, and they must succeed there. Any other
# such failure ends the build: nothing would redo it.
: >"$root/etc/comma2crlf-reconfigure"
while IFS= read -r line; do
  line=${line%$'\r'}  # dpkg wrote to apt's terminal
  if [[ $line =~ ^/var/lib/dpkg/info/([^/ ]+)\.postinst:\ .*:\ Exec\ format\ error$ ]]; then
    echo "${BASH_REMATCH[1]}" >>"$root/etc/comma2crlf-reconfigure"
  else
    echo "make-image: i386 code that could not run here, and nothing redoes it: $line" >&2
    exit 1
  fi
done < <(grep 'Exec format error' "$work/install.log" || true)
sort -u -o "$root/etc/comma2crlf-reconfigure" "$root/etc/comma2crlf-reconfigure"
echo "$packages" | tr -s ' \n' '\n\n' | grep . >"$root/etc/comma2crlf-packages"
# The programs the guest needs, looked up inside the image's own root, so
# that its links lead within it (/sbin is usr/sbin there, whatever the host
# has).
for program in /usr/lib/wine/wine /usr/lib/wine/wine64 /usr/lib/wine/wineserver64 \
               /usr/bin/Xvfb /usr/bin/xdotool /usr/bin/xprop /usr/bin/openbox \
               /usr/bin/wmctrl /usr/bin/python3 /sbin/mkfs.ext4 /sbin/ip; do
  chroot "$root" /usr/bin/test -x "$program" ||
    { echo "make-image: $program is missing from the image" >&2; exit 1; }
done
unmount_all

echo comma2crlf-pc >"$root/etc/hostname"
install -m 755 "$here/init" "$root/sbin/comma2crlf-init"
# The project's Wine prefix is made by the project's own script, in a build
# tree of its shape: the guest's first boot makes it there, keyed to 32-bit
# by any 32-bit Windows program (one of Wine's).
guest_build=$root/srv/comma2crlf/build
mkdir -p "$root/srv/comma2crlf/scripts" "$guest_build"
install -m 755 "$here/../wine-emulator.sh" "$root/srv/comma2crlf/scripts/wine-emulator.sh"
: >"$guest_build/CMakeCache.txt"
cp "$root/usr/lib/i386-linux-gnu/wine/i386-windows/notepad.exe" "$guest_build/prefix-maker.exe"

cp -L "$root/vmlinuz" "$out/vmlinuz"
cp -L "$root/initrd.img" "$out/initrd.img"
rm -f "$out/root.ext4"
mke2fs -q -t ext4 -L comma2crlf-pc -d "$root" "$out/root.ext4" 6G
rm -rf --one-file-system "$work"
