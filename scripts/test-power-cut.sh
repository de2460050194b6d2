#!/usr/bin/env bash
# The power cut: the program shows its summary only once the disk holds the
# output, so a PC that loses its power the moment the summary shows must
# boot again with curve-out.txt there, whole and exact. In the emulated PC
# of scripts/test-windows-x86.sh (the same image), each program converts
# 16 MiB on ext4 and on FAT32 (a USB stick's file system), each case on a
# disk of its own: the Linux program (the host's release build, with the
# loader, libraries and Qt platform plugin it runs with here, since the
# guest's Debian may be older) and the 32-bit Windows program under the
# guest's Wine. The guest's own writeback is off, so only the program's
# flushes put bytes on the disk; the guest says on its second serial port
# that the summary is up, and this kills qemu at once (SIGKILL: no shutdown,
# no sync). Then each disk is checked as the next boot would (the journal
# replayed, e2fsck; fsck.vfat), and the output read from it and compared.
#
# Usage: test-power-cut.sh [LINUX_BUILD_DIR [WINDOWS_BUILD_DIR]]
#        (default: build/release and build/windows, both built)
set -euo pipefail
# shellcheck source=windows-x86/pc.sh
source "$(dirname "${BASH_SOURCE[0]}")/windows-x86/pc.sh"
linux_build=$(cd "${1:-$source_dir/build/release}" && pwd)
windows_build=$(cd "${2:-$source_dir/build/windows}" && pwd)

bash "$source_dir/scripts/install-deps.sh" windows-x86
# How the PC's accelerator is chosen and its boots watched, on stand-ins
# (seconds).
bash "$source_dir/tests/emulated_pc_test.sh"
choose_accel /dev/kvm

# One boot to the summary: 25 s to boot, up to 40 s to a first Wine window,
# seconds for the run. The cap leaves room for a busy machine.
case_cap=300
cases=(linux-ext4 linux-vfat windows-ext4 windows-vfat)

linux_program=$linux_build/app/comma2crlf
windows_program=$windows_build/app/comma2crlf.exe
[[ -x $linux_program ]] || fail "$linux_program is missing (build the release preset first)"
need_x86_program "$windows_program"

ensure_image

new_run power-cut "$linux_build/power-cut-run" power-cut.sh power_cut.py
mkdir -p "$stage/build/app" "$stage/linux/lib" "$stage/linux/plugins/platforms"
cp "$windows_program" "$stage/build/app/"

# The Linux program as it runs here: its loader and the libraries it and
# Qt's X11 platform plugin load, whatever Debian the host is.
qt_core=$(ldd "$linux_program" | awk '$1 ~ /^libQt6Core\.so/ { print $3 }')
[[ -n $qt_core ]] || fail "$linux_program does not load Qt 6"
xcb_plugin=$(dirname "$(readlink -f "$qt_core")")/qt6/plugins/platforms/libqxcb.so
[[ -f $xcb_plugin ]] || fail "Qt's X11 platform plugin is not at $xcb_plugin"
loader=$(ldd "$linux_program" | awk '$1 ~ /^\/.*ld-linux/ { print $1 }')
[[ -f $loader ]] || fail "no loader found for $linux_program"
cp "$linux_program" "$stage/linux/comma2crlf"
cp -L "$loader" "$stage/linux/ld.so"
cp "$xcb_plugin" "$stage/linux/plugins/platforms/"
ldd "$linux_program" "$xcb_plugin" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' | sort -u |
  while read -r library; do cp -L "$library" "$stage/linux/lib/"; done
tar -cf "$run/inputs.tar" -C "$stage" .

# A logged heating curve's shape, 16 MiB and more: values with commas, a
# line break now and then, no end-of-file mark.
mkdir "$run/disk-root"
python3 - "$run/disk-root/curve.txt" "$run/expected.txt" <<'EOF'
import sys
values, line = [], []
size = 0
i = 0
while size < (16 << 20) + 4099:
    line.append(f"{(i * 7919) % 4000 / 100:.2f}")
    i += 1
    if len(line) == 24:
        text = ",".join(line) + "\r\n"
        values.append(text)
        size += len(text)
        line = []
data = "".join(values).encode("ascii")
open(sys.argv[1], "wb").write(data)
open(sys.argv[2], "wb").write(data.replace(b",", b"\r\n"))
EOF

# make_disk CASE IMAGE: the case's file system with curve.txt on it.
make_disk() {
  local file_system=${1#*-} disk=$2
  case $file_system in
    ext4)
      mke2fs -q -t ext4 -L comma2crlf -d "$run/disk-root" "$disk" 128M
      ;;
    vfat)
      truncate -s 256M "$disk"
      mkfs.vfat -F 32 -n COMMA2CRLF "$disk" >/dev/null
      MTOOLS_SKIP_CHECK=1 mcopy -i "$disk" "$run/disk-root/curve.txt" ::curve.txt
      ;;
  esac
}

# check_disk CASE IMAGE: the next boot's view of the disk: the file system
# checked (nothing to repair), then curve-out.txt read from it and compared.
check_disk() {
  local file_system=${1#*-} disk=$2 out=$run/$1-out.txt report status=0
  rm -f "$out"
  case $file_system in
    ext4)
      # The journal is replayed, as mounting does (status 1: it changed the
      # file system, which replaying a journal does), then the check must
      # find nothing to repair.
      report=$(e2fsck -E journal_only -y "$disk" 2>&1) || status=$?
      echo "$report" | sed 's/^/    /' >&2
      [[ $status -le 1 ]] || { say "$1: replaying the journal failed (status $status)"; return 1; }
      status=0
      report=$(e2fsck -fn "$disk" 2>&1) || status=$?
      echo "$report" | sed 's/^/    /' >&2
      [[ $status -eq 0 ]] || { say "$1: e2fsck found the file system damaged (status $status)"; return 1; }
      debugfs -R "dump -p /curve-out.txt $out" "$disk" >/dev/null 2>&1 || true
      ;;
    vfat)
      report=$(fsck.vfat -n "$disk" 2>&1) || status=$?
      echo "$report" | sed 's/^/    /' >&2
      # A cut leaves what any unclean removal does: the state byte's dirty
      # bit, set by the mount (so the boot sector's backup differs from it
      # there, at offset 65), and a free cluster count in the FSInfo sector
      # that only unmounting writes. fsck.vfat -a corrects both. Anything
      # else is damage.
      if [[ $status -ne 0 ]] &&
         echo "$report" | grep -v -x -E -e 'fsck\.fat .*' -e '' \
           -e 'There are differences between boot sector and its backup\.' \
           -e 'This is mostly harmless\. Differences: \(offset:original/backup\)' \
           -e ' *65:01/00' -e ' *Not automatically fixing this\.' \
           -e 'Dirty bit is set\. Fs was not properly unmounted and some data may be corrupt\.' \
           -e ' *Automatically removing dirty bit\.' \
           -e 'Free cluster summary wrong \([0-9]+ vs\. really [0-9]+\)' -e ' *Auto-correcting\.' \
           -e 'Leaving filesystem unchanged\.' -e '.*: [0-9]+ files, [0-9]+/[0-9]+ clusters' >/dev/null; then
        say "$1: fsck.vfat found the file system damaged (status $status)"
        return 1
      fi
      MTOOLS_SKIP_CHECK=1 mcopy -n -i "$disk" ::curve-out.txt "$out" >/dev/null 2>&1 || true
      ;;
  esac
  python3 - "$run/expected.txt" "$out" <<'EOF'
import os, sys
expected = open(sys.argv[1], "rb").read()
if not os.path.exists(sys.argv[2]):
    sys.exit("    curve-out.txt is missing")
got = open(sys.argv[2], "rb").read()
if got == expected:
    print(f"    curve-out.txt whole and exact: {len(got)} bytes", file=sys.stderr)
    sys.exit(0)
first = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b), min(len(got), len(expected)))
tail = got[first:]
what = "zeros" if tail and not tail.strip(b"\0") else "other bytes"
sys.exit(f"    curve-out.txt is {len(got)} bytes, {len(expected)} expected; the first "
         f"{first} are right" + (f", the {len(tail)} after them are {what}" if tail else ""))
EOF
}

summary_line=comma2crlf-summary-shown
# summary_shown: the guest's word that the summary is up, waited for a
# second on the signal pipe.
summary_shown() {
  local line
  read -r -t 1 -u 5 line && [[ $line == *"$summary_line"* ]]
}
leg_started=$SECONDS
failed=()
for case_name in "${cases[@]}"; do
  disk=$run/$case_name.img
  make_disk "$case_name" "$disk"
  rm -f "$run/results.img"
  truncate -s 16M "$run/results.img"
  console=$kept/$case_name-console.log
  rm -f "$run/signal.in" "$run/signal.out"
  mkfifo "$run/signal.in" "$run/signal.out"
  # Opened read-write here, so that neither side waits for the other.
  exec 5<>"$run/signal.out" 6<>"$run/signal.in"
  pc_command "$image" run "$console" "comma2crlf.job=power-cut.sh comma2crlf.case=$case_name" \
    "${run_drives[@]}" \
    -drive "file=$disk,format=raw,if=virtio,cache=writeback" \
    -serial "pipe:$run/signal"
  take_heavy_lock "the $case_name power cut"
  limit_for "the $case_name power cut" "$case_cap"
  run_pc "the $case_name power cut" "$limit" "$console" summary_shown
  exec 5<&- 6<&- 7<&-
  case $pc_outcome in
    stopped)
      say "$case_name: power cut at the summary, $((SECONDS - booted_at)) s after the boot"
      check_disk "$case_name" "$disk" || failed+=("$case_name")
      ;;
    ended)
      read_results "$run/results.img" "$kept/$case_name-results" "$console" || true
      show_console "$console" "$kept/$case_name-results" power-cut.log
      say "$case_name: the PC ended before the summary showed"
      failed+=("$case_name")
      ;;
    timeout)
      show_console "$console"
      failed+=("$case_name")
      ;;
    silent)
      fail "$case_name: the PC did not start, and the other cases would not either"
      ;;
  esac
  rm -f "$disk"
done
[[ ${#failed[@]} -eq 0 ]] || fail "failed: ${failed[*]}; the PC's consoles: $kept"
say "passed: ${cases[*]}, the output whole after the power cut; $((SECONDS - leg_started)) s in all"
