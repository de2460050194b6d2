#!/usr/bin/env bash
# The recipe of the emulated PC that runs the 32-bit Windows program: a
# Debian 12 root with 32-bit Wine, an X server and what the window tests
# drive it with, packed into an ext4 image, and the kernel and initramfs from
# inside it. Runs as root (debootstrap, chroot); scripts/test-windows-x86.sh
# calls it and then boots the image once to make its Wine prefix.
# Usage: make-image.sh WORK_DIR OUT_DIR
# WORK_DIR is scratch space (the root tree, about 2.5 GiB); OUT_DIR gets
# vmlinuz, initrd.img and root.ext4.
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: make-image.sh WORK_DIR OUT_DIR" >&2; exit 2; }
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$1
out=$2
root=$work/root

# Bookworm whatever the host is, so that the recipe, and what it makes, stay
# the same on Debian 12 and 13.
suite=bookworm
mirror=http://deb.debian.org/debian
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
timeout 1800 debootstrap --variant=minbase "$suite" "$root" "$mirror"

mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
# No service of a package starts in the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
# in_root SECONDS COMMAND...
in_root() {
  local limit=$1
  shift
  timeout "$limit" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"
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
# The host cannot run the i386 packages' maintainer scripts and triggers
# ("Exec format error" for glib's), so apt's status is not the judge here:
# dpkg's audit is, and the programs the guest needs must be there.
# shellcheck disable=SC2086
in_root 1800 apt-get install -y -qq --no-install-recommends $packages || true
audit=$(in_root 60 dpkg --audit)
[[ -z $audit ]] || { echo "make-image: packages left unconfigured:" >&2; echo "$audit" >&2; exit 1; }
for program in /usr/lib/wine/wine /usr/lib/wine/wine64 /usr/lib/wine/wineserver64 \
               /usr/bin/Xvfb /usr/bin/xdotool /usr/bin/xprop /usr/bin/openbox \
               /usr/bin/wmctrl /usr/bin/python3 /sbin/mkfs.ext4 /sbin/ip; do
  [[ -x $root$program ]] || { echo "make-image: $program is missing from the image" >&2; exit 1; }
done
in_root 60 apt-get clean
rm -f "$root/usr/sbin/policy-rc.d"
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
