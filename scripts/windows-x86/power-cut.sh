#!/bin/bash
# The guest's side of a power cut (run by the PC's init, from the inputs the
# host packed): the case on the kernel's command line (comma2crlf.case=
# PROGRAM-FILESYSTEM[-midway|-cross-linked], PROGRAM linux or windows,
# FILESYSTEM ext4, vfat or exfat) runs that program on the fourth disk,
# which holds curve.txt, up to its summary box, or with -midway (and
# comma2crlf.midway=BYTES) until it has written that many bytes; the host
# then kills the PC. With -cross-linked, the disk holds what a cut in FAT's
# rename leaves, and a press of Start there (start_once, the window's
# presenter with its box on stdout) is told to the host, after the disk is
# unmounted, as the line "comma2crlf-box-shown KIND TEXT". Nothing but the program's own flushes may put the
# output on that disk, so the kernel's writeback is off first. Returning at
# all is a failure: the log says why.
# The case linux-vfat-4gib cuts no power: the Linux program's run on FAT32
# is to fail at the file system's limit of 4 GiB; the box's caption and
# text go into box.txt, the program is closed, and the disk unmounted, as a
# user would before pulling a stick. Then it returns 0.
# Usage: power-cut.sh RESULTS_DIR
set -uo pipefail
results=$1
source=/srv/comma2crlf
log=$results/power-cut.log

say() { echo "power-cut: $*" >/dev/console; echo "$*" >>"$log"; }

case_name=
midway=
for word in $(</proc/cmdline); do
  [[ $word == comma2crlf.case=* ]] && case_name=${word#comma2crlf.case=}
  [[ $word == comma2crlf.midway=* ]] && midway=${word#comma2crlf.midway=}
done
IFS=- read -r program file_system when <<<"$case_name"

# No periodic writeback, no expiry of dirty pages, no background writeback
# below 80 % of memory (16 MiB is far below): dirty pages stay in memory
# until something asks for them. ext4's journal would commit every 5 s, and
# a commit writes the ordered data with it: an hour instead. A run of 4 GiB
# cuts no power, and keeps the kernel's own writeback.
if [[ $when != 4gib ]]; then
  echo 0 >/proc/sys/vm/dirty_writeback_centisecs
  echo 8640000 >/proc/sys/vm/dirty_expire_centisecs
  echo 90 >/proc/sys/vm/dirty_ratio
  echo 80 >/proc/sys/vm/dirty_background_ratio
fi
disk=/mnt/disk
mkdir -p "$disk"
case $file_system in
  ext4) options=(-t ext4 -o commit=3600) ;;
  vfat) options=(-t vfat) ;;
  exfat) options=(-t exfat) ;;
  *) say "no case on the kernel's command line"; exit 2 ;;
esac
# The clusters of the 4 GiB run's removed output go back to the host's disk.
[[ $when != 4gib ]] || options+=(-o discard)
[[ $file_system != exfat ]] || modprobe exfat 2>/dev/null
mount "${options[@]}" /dev/vdd "$disk" || { say "could not mount the $file_system disk"; exit 1; }
say "$case_name: $(stat -c %s "$disk/curve.txt") bytes of input on $file_system," \
    "writeback $(</proc/sys/vm/dirty_writeback_centisecs)"

case $program in
  linux) which=(--linux "$source/linux") ;;
  windows) which=(--exe "$source/build/app/comma2crlf.exe") ;;
  *) say "unknown program '$program'"; exit 2 ;;
esac
if [[ $when == 4gib ]]; then
  [[ $program == linux ]] || { say "the 4 GiB case runs the Linux program only"; exit 2; }
  say "old curve-out.txt: $(stat -c %s "$disk/curve-out.txt") bytes; the run is to fail at 4 GiB"
  timeout -k 10 1000 python3 "$source/scripts/windows-x86/power_cut.py" \
    --folder "$disk" --signal /dev/ttyS1 --failure-box "$results/box.txt" "${which[@]}" 2>&1 \
    </dev/null | tee -a "$log" >/dev/console
  status=${PIPESTATUS[0]}
  ls -la "$disk" >>"$log"
  umount "$disk" || { say "could not unmount the disk"; exit 1; }
  say "the run ended with status $status; the disk unmounted"
  exit "$status"
elif [[ $when == cross-linked ]]; then
  say "before Start: $(cd "$disk" && stat -c '%n: %s bytes, made %w, written %y, inode %i' \
    curve-out.txt .curve-out.txt.comma2crlf-whole | tr '\n' ';')"
  box=$(cd "$disk" && timeout -k 10 120 "$source/linux/ld.so" --library-path "$source/linux/lib" \
    "$source/linux/start_once" 2>>"$log" </dev/null)
  say "start_once ended with status $?, its box: $(echo "$box" | tr '\n' ' ')"
  say "after Start: $(ls -A "$disk" | tr '\n' ' ')"
  umount "$disk" || say "could not unmount the disk"
  echo "comma2crlf-box-shown $(echo "$box" | tr '\n' ' ' | sed 's/ $//')" >/dev/ttyS1
  sleep 60
  say "the power was not cut within 60 s"
  exit 1
fi
cut_at=()
if [[ $when == midway ]]; then
  [[ -n $midway ]] || { say "a midway case with no comma2crlf.midway="; exit 2; }
  cut_at=(--midway "$midway")
  say "old curve-out.txt: $(stat -c %s "$disk/curve-out.txt") bytes; the cut comes at $midway bytes written"
fi
timeout -k 10 600 python3 "$source/scripts/windows-x86/power_cut.py" \
  --folder "$disk" --signal /dev/ttyS1 "${cut_at[@]}" "${which[@]}" 2>&1 </dev/null |
  tee -a "$log" >/dev/console
say "ended with status ${PIPESTATUS[0]} before the power was cut"
exit 1
