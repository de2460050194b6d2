#!/usr/bin/env bash
# The power cut: the program shows its summary only once the disk holds the
# output, so a PC that loses its power the moment the summary shows must
# boot again with curve-out.txt there, whole and exact; and one that loses
# it while the run still writes must boot again with the old curve-out.txt
# exactly as it was, the input untouched, and at most the run's unfinished
# new file beside them (which the next Start removes). In the emulated PC
# of scripts/test-windows-x86.sh (the same image), each program converts
# 16 MiB on ext4, on FAT32 (a USB stick's file system) and on exFAT
# (today's sticks and SD cards), each case on a disk of its own: the Linux
# program (the host's release build, with the loader, libraries and Qt
# platform plugin it runs with here, since the guest's Debian may be older)
# and the 32-bit Windows program under the guest's Wine. The guest's own
# writeback is off, so only the program's flushes put bytes on the disk;
# the guest says on its second serial port that the summary is up, or, in
# a midway case, that the run has written 2 MiB (of
# about 19: the new file beside curve-out.txt has grown to that, or
# curve-out.txt itself, whose old content is 1 MiB), and this kills qemu at
# once (SIGKILL: no shutdown, no sync). A midway case's disk takes writes
# at 4 MiB/s, a slow stick's pace, so the run is still writing then. Then
# each disk is checked as the next boot would (the journal replayed,
# e2fsck; fsck.vfat; fsck.exfat), and its files read from it and compared.
# The replacing case cuts at the summary of a run that replaces an old
# curve-out.txt (the 1 MiB of the midway cases) on FAT32, where the rename
# exchanges the two files' entries: the old one's removal under the new
# file's second name must be on the disk by then, or that entry still
# names the new output's clusters beside curve-out.txt (cross-linked).
# The cross-linked case is what a cut in FAT's rename can leave (its entry
# for the new name written, the old one's removal not yet): a FAT32 disk
# made here with curve-out.txt whole and the hidden second name of the new
# file on the same clusters (scripts/windows-x86/cross_link.py). A press of
# Start there (start_once: the window's presenter, the box on stdout) must
# refuse with "I/O error 117." and touch neither entry: removing either
# would free the clusters the other names. The box is the guest's line on
# the serial port, after it has unmounted the disk; the disk must then
# read as before, both names, the bytes, and fsck.vfat's report unchanged.
#
# One case cuts no power: linux-vfat-4gib converts 2 GiB of commas on
# FAT32, whose files end 1 byte short of 4 GiB, so that the output runs into
# that limit (EFBIG) and the run fails; its failure box must say "I/O error
# 27.", and once the guest has unmounted the disk cleanly it must hold
# curve.txt and the old curve-out.txt as they were, and nothing else.
#
# Usage: test-power-cut.sh [LINUX_BUILD_DIR [WINDOWS_BUILD_DIR [CASE...]]]
#        (default: build/release and build/windows, both built, and every
#        case; a CASE is one of the cases below; the Windows build is needed
#        only for the windows-* cases)
set -euo pipefail
# shellcheck source=windows-x86/pc.sh
source "$(dirname "${BASH_SOURCE[0]}")/windows-x86/pc.sh"
linux_build=$(cd "${1:-$source_dir/build/release}" && pwd)
# (Needed only by the Windows cases.)
windows_build=${2:-$source_dir/build/windows}

bash "$source_dir/scripts/install-deps.sh" windows-x86
# How the PC's accelerator is chosen and its boots watched, on stand-ins
# (seconds).
bash "$source_dir/tests/emulated_pc_test.sh"
choose_accel /dev/kvm

# One boot to the summary: 25 s to boot, up to 40 s to a first Wine window,
# seconds for the run. The cap leaves room for a busy machine.
case_cap=300
cases=(linux-ext4 linux-vfat linux-exfat windows-ext4 windows-vfat windows-exfat
       linux-ext4-midway linux-vfat-midway linux-exfat-midway windows-ext4-midway
       windows-vfat-midway windows-exfat-midway linux-vfat-replacing linux-vfat-cross-linked
       linux-vfat-4gib)
if [[ $# -gt 2 ]]; then
  for case_name in "${@:3}"; do
    [[ " ${cases[*]} " == *" $case_name "* ]] || fail "no case '$case_name'; the cases: ${cases[*]}"
  done
  cases=("${@:3}")
fi
# exFAT's disks are made and read here through FUSE on a loop device (this
# kernel may have no exFAT of its own): where the machine offers neither, as
# in many containers, its cases are left out, saying why.
exfat_missing=
if [[ ! -e /dev/fuse ]]; then
  exfat_missing="no /dev/fuse"
elif ! "${as_root[@]}" losetup -f >/dev/null 2>&1; then
  exfat_missing="no free loop device"
fi
if [[ -n $exfat_missing ]]; then
  say "the exFAT cases are left out: $exfat_missing on this machine"
  without_exfat=()
  for case_name in "${cases[@]}"; do
    [[ $case_name == *-exfat* ]] || without_exfat+=("$case_name")
  done
  cases=("${without_exfat[@]}")
fi
# The midway cut: this much written (more than the old curve-out.txt's
# 1 MiB, so that a run writing in place is cut too), and the disk's pace
# (bytes a second), slow enough that the rest takes seconds.
midway_bytes=$((2 << 20))
midway_disk_pace=$((4 << 20))

# The case past 4 GiB: its input of 2 GiB and a bit, and the output written
# until the limit, 4 GiB, lie in its disk image on this machine's disk until
# the guest removes the output (the disk passes that on: discard); with
# room to spare, 7 GiB must be free where the run's folder is.
large_case=linux-vfat-4gib
large_need_kib=$((7 << 20))
large_input_blocks=32784
large_cap=1200

linux_program=$linux_build/app/comma2crlf
start_once=$linux_build/tests/host/comma2crlf_start_once
windows_program=$windows_build/app/comma2crlf.exe
[[ -x $linux_program ]] || fail "$linux_program is missing (build the release preset first)"
[[ -x $start_once ]] || fail "$start_once is missing (build the release preset with its tests)"
[[ " ${cases[*]} " != *" windows-"* ]] || need_x86_program "$windows_program"

ensure_image

new_run power-cut "$linux_build/power-cut-run" power-cut.sh power_cut.py box_text.py
cross_link=$source_dir/scripts/windows-x86/cross_link.py
whole_name=.curve-out.txt.comma2crlf-whole
if [[ " ${cases[*]} " == *" $large_case "* ]]; then
  free_kib=$(df -k --output=avail "$run" | tail -1)
  if ((free_kib < large_need_kib)); then
    say "$large_case is left out: it needs $((large_need_kib >> 20)) GiB free in $run," \
        "which has $((free_kib >> 10)) MiB"
    without_large=()
    for case_name in "${cases[@]}"; do
      [[ $case_name == "$large_case" ]] || without_large+=("$case_name")
    done
    cases=("${without_large[@]}")
  fi
fi
mkdir -p "$stage/build/app" "$stage/linux/lib" "$stage/linux/bin" "$stage/linux/plugins/platforms"
[[ ! -f $windows_program ]] || cp "$windows_program" "$stage/build/app/"

# The Linux program as it runs here: its loader and the libraries it and
# Qt's X11 platform plugin load, whatever Debian the host is.
qt_core=$(ldd "$linux_program" | awk '$1 ~ /^libQt6Core\.so/ { print $3 }')
[[ -n $qt_core ]] || fail "$linux_program does not load Qt 6"
xcb_plugin=$(dirname "$(readlink -f "$qt_core")")/qt6/plugins/platforms/libqxcb.so
[[ -f $xcb_plugin ]] || fail "Qt's X11 platform plugin is not at $xcb_plugin"
loader=$(ldd "$linux_program" | awk '$1 ~ /^\/.*ld-linux/ { print $1 }')
[[ -f $loader ]] || fail "no loader found for $linux_program"
cp "$linux_program" "$stage/linux/comma2crlf"
cp "$start_once" "$stage/linux/start_once"
cp -L "$loader" "$stage/linux/ld.so"
cp "$xcb_plugin" "$stage/linux/plugins/platforms/"
# The D-Bus daemon and client through which the guest reads the failure
# box's text (box_text.py): the guest's Debian has neither.
for tool in dbus-daemon gdbus; do
  tool_path=$(command -v "$tool") || fail "$tool is missing (install-deps.sh test installs it)"
  cp "$tool_path" "$stage/linux/bin/"
done
ldd "$linux_program" "$xcb_plugin" "$start_once" "$stage"/linux/bin/* | awk '$2 == "=>" && $3 ~ /^\// { print $3 }' |
  sort -u | while read -r library; do cp -L "$library" "$stage/linux/lib/"; done
tar -cf "$run/inputs.tar" -C "$stage" .

# A logged heating curve's shape, 16 MiB and more: values with commas, a
# line break now and then, no end-of-file mark.
mkdir "$run/disk-root"
python3 - "$run/disk-root/curve.txt" "$run/expected.txt" "$run/old-out.txt" <<'EOF'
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
# The midway cases' old output: a megabyte that no run of this input writes.
old = b"".join(b"old output, line %06d\r\n" % n for n in range((1 << 20) // 24 + 1))
open(sys.argv[3], "wb").write(old[:1 << 20])
EOF

# exfat_mounted IMAGE DIR OPTIONS COMMAND...: runs COMMAND with the exFAT
# IMAGE mounted at DIR through FUSE (the host's kernel may have no exFAT),
# on a loop device of its own, and gives both back after.
exfat_mounted() {
  local disk=$1 dir=$2 options=$3 device status=0
  shift 3
  device=$("${as_root[@]}" losetup -f --show "$disk") || { say "no loop device for $disk"; return 1; }
  mkdir -p "$dir"
  # Mounted by root for a user who runs this through sudo: the files are
  # that user's to read and write.
  [[ ${#as_root[@]} -eq 0 ]] || options+=",uid=$(id -u),gid=$(id -g)"
  if "${as_root[@]}" mount.exfat-fuse -o "$options" "$device" "$dir" >/dev/null 2>&1; then
    "$@" || status=$?
    "${as_root[@]}" fusermount -u "$dir" || "${as_root[@]}" umount "$dir" || status=1
  else
    say "could not mount $disk through FUSE"
    status=1
  fi
  "${as_root[@]}" losetup -d "$device"
  rmdir "$dir"
  return "$status"
}

# make_disk CASE IMAGE: the case's file system with curve.txt on it, and in
# a midway case the old curve-out.txt beside it; in the cross-linked case
# the whole curve-out.txt and the new file's second name on its clusters,
# and fsck.vfat's report on it kept, to be the same after the run.
make_disk() {
  local file_system when disk=$2 root=$run/disk-root
  IFS=- read -r _ file_system when <<<"$1"
  rm -f "$root/curve-out.txt"
  [[ $when != midway && $when != replacing ]] || cp "$run/old-out.txt" "$root/curve-out.txt"
  if [[ $when == cross-linked ]]; then
    cp "$run/expected.txt" "$root/curve-out.txt"
    truncate -s 256M "$disk"
    mkfs.vfat -F 32 -n COMMA2CRLF "$disk" >/dev/null
    : >"$run/$whole_name"
    MTOOLS_SKIP_CHECK=1 mcopy -i "$disk" "$root"/* "$run/$whole_name" ::
    python3 "$cross_link" "$disk" curve-out.txt "$whole_name"
    fsck.vfat -n "$disk" >"$run/$1-before.fsck" 2>&1 || true
    return
  fi
  case $file_system in
    ext4)
      mke2fs -q -t ext4 -L comma2crlf -d "$root" "$disk" 128M
      ;;
    vfat)
      truncate -s 256M "$disk"
      mkfs.vfat -F 32 -n COMMA2CRLF "$disk" >/dev/null
      MTOOLS_SKIP_CHECK=1 mcopy -i "$disk" "$root"/* ::
      ;;
    exfat)
      truncate -s 256M "$disk"
      mkfs.exfat -L COMMA2CRLF "$disk" >/dev/null
      exfat_mounted "$disk" "$run/exfat-mount" rw cp "$root"/* "$run/exfat-mount/"
      ;;
  esac
}

# check_disk CASE IMAGE: the next boot's view of the disk: the file system
# checked (nothing to repair), then its files read from it and compared.
check_disk() {
  local file_system when disk=$2 found=$run/$1-found report status=0 name
  IFS=- read -r _ file_system when <<<"$1"
  rm -rf "$found"
  mkdir -p "$found/files"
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
      debugfs -R "ls -p /" "$disk" 2>/dev/null | awk -F/ 'NF >= 7 { print $6 }' |
        grep -v -x -e . -e .. -e lost+found >"$found/names" || true
      while read -r name; do
        debugfs -R "dump -p /$name $found/files/$name" "$disk" >/dev/null 2>&1 || true
      done <"$found/names"
      ;;
    vfat)
      report=$(fsck.vfat -n "$disk" 2>&1) || status=$?
      echo "$report" | sed 's/^/    /' >&2
      if [[ $when == cross-linked ]]; then
        # The cross-link as it was made, reported as before, and nothing new.
        if [[ $report != "$(<"$run/$1-before.fsck")" ]]; then
          say "$1: fsck.vfat's report is not the one before the run; before:"
          sed 's/^/    /' "$run/$1-before.fsck" >&2
          return 1
        fi
        status=0
      fi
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
      MTOOLS_SKIP_CHECK=1 mdir -b -a -i "$disk" :: | sed 's|^::/||' >"$found/names" || true
      while read -r name; do
        MTOOLS_SKIP_CHECK=1 mcopy -n -i "$disk" "::$name" "$found/files/$name" >/dev/null 2>&1 || true
      done <"$found/names"
      ;;
    exfat)
      # fsck.exfat -n reports damage by its status; the volume's dirty flag
      # that a cut leaves set is not damage, and the next mount clears it.
      report=$(fsck.exfat -n "$disk" 2>&1) || status=$?
      echo "$report" | sed 's/^/    /' >&2
      # Midway, Linux's exFAT (6.1, in the PC) sometimes leaves the folder
      # entry of the file the run was writing torn: its checksum wrong, so
      # its stream entry reads as unknown (about 1 cut in 4 here; nothing
      # in the run writes folder entries itself). That entry alone is
      # allowed midway, said as such; the files beside it must still be
      # exact, and any other finding is damage.
      if [[ $status -ne 0 && $when == midway ]] &&
         ! echo "$report" | grep 'ERROR' |
           grep -v -E -e 'the checksum (0 )?of a file is wrong' -e 'unknown entry type 0xc0' >/dev/null &&
         [[ $(echo "$report" | grep -c 'of a file is wrong') -eq 1 ]]; then
        say "$1: fsck.exfat found the unfinished new file's folder entry torn, and nothing else;" \
            "the files are read after the disk's check has removed it"
        cp --sparse=always "$disk" "$disk.checked"
        disk=$disk.checked
        fsck.exfat -y "$disk" >/dev/null 2>&1 || true
        status=0
        report=$(fsck.exfat -n "$disk" 2>&1) || status=$?
        echo "$report" | sed 's/^/    /' >&2
      fi
      [[ $status -eq 0 ]] || { say "$1: fsck.exfat found the file system damaged (status $status)"; return 1; }
      # shellcheck disable=SC2016
      exfat_mounted "$disk" "$run/exfat-mount" ro \
        bash -c 'ls -A "$1" >"$2/names" && cp -r "$1"/. "$2/files/"' _ "$run/exfat-mount" "$found" ||
        return 1
      ;;
  esac
  python3 - "${when:-summary}" "$run/disk-root/curve.txt" "$run/expected.txt" "$run/old-out.txt" \
    "$found" <<'EOF'
import os, sys
when, input_path, expected_path, old_path, found = sys.argv[1:]
names = open(os.path.join(found, "names")).read().split()
files = os.path.join(found, "files")
wrong = []

def read(name):
    path = os.path.join(files, name)
    return open(path, "rb").read() if os.path.exists(path) else None

def compare(name, got, expected):
    if got is None:
        wrong.append(f"{name} is missing")
        return
    if got == expected:
        print(f"    {name} exact: {len(got)} bytes", file=sys.stderr)
        return
    first = next((i for i, (a, b) in enumerate(zip(got, expected)) if a != b),
                 min(len(got), len(expected)))
    tail = got[first:]
    what = "zeros" if tail and not tail.strip(b"\0") else "other bytes"
    wrong.append(f"{name} is {len(got)} bytes, {len(expected)} expected; the first {first} "
                 f"are right" + (f", the {len(tail)} after them are {what}" if tail else ""))

compare("curve.txt", read("curve.txt"), open(input_path, "rb").read())
if when == "cross-linked":
    # Neither entry touched: both there, each reading the whole output.
    compare("curve-out.txt", read("curve-out.txt"), open(expected_path, "rb").read())
    whole = ".curve-out.txt.comma2crlf-whole"
    compare(whole, read(whole), open(expected_path, "rb").read())
    allowed = {"curve.txt", "curve-out.txt", whole}
elif when == "midway":
    # The run had not finished: the old output as it was, and at most the
    # new file it was writing, which the next Start removes.
    compare("curve-out.txt", read("curve-out.txt"), open(old_path, "rb").read())
    allowed = {"curve.txt", "curve-out.txt", ".curve-out.txt.comma2crlf-new"}
    beside = read(".curve-out.txt.comma2crlf-new")
    if beside is not None:
        print(f"    the unfinished new file left beside it: {len(beside)} bytes", file=sys.stderr)
else:
    compare("curve-out.txt", read("curve-out.txt"), open(expected_path, "rb").read())
    allowed = {"curve.txt", "curve-out.txt"}
others = sorted(set(names) - allowed)
if others:
    wrong.append(f"other files on the disk: {others}")
for line in wrong:
    print(f"    {line}", file=sys.stderr)
sys.exit(1 if wrong else 0)
EOF
}

# make_large_disk IMAGE: FAT32 on a sparse image of 7 GiB, with 32 KiB
# clusters (a stick's, and fewer to chain), curve.txt written into it as it
# is made: blocks of 64 KiB, all commas but a line break, 2 GiB and 1 MiB in
# all, so that the output (twice that, less the line breaks) crosses 4 GiB
# once 2 GiB are read; and the old curve-out.txt of 1 MiB. Its SHA-256 goes
# into $run/large-input.sha256: no copy of it stays on this disk.
make_large_disk() {
  local disk=$1
  rm -f "$disk"
  truncate -s 7G "$disk"
  mkfs.vfat -F 32 -s 64 -n COMMA2CRLF "$disk" >/dev/null
  python3 - "$large_input_blocks" "$run/large-input.sha256" <<'EOF' |
import hashlib, sys
block = b"," * 65534 + b"\r\n"
digest = hashlib.sha256()
for _ in range(int(sys.argv[1])):
    sys.stdout.buffer.write(block)
    digest.update(block)
open(sys.argv[2], "w").write(digest.hexdigest() + "\n")
EOF
    MTOOLS_SKIP_CHECK=1 mcopy -i "$disk" - ::curve.txt
  MTOOLS_SKIP_CHECK=1 mcopy -i "$disk" "$run/old-out.txt" ::curve-out.txt
}

# check_large_disk IMAGE: after the failed run and a clean unmount: nothing
# for fsck.vfat to find, curve.txt and the old curve-out.txt as they were,
# and no other file.
check_large_disk() {
  local disk=$1 report status=0 names wrong=0 digest
  report=$(fsck.vfat -n "$disk" 2>&1) || status=$?
  echo "$report" | sed 's/^/    /' >&2
  [[ $status -eq 0 ]] || { say "$large_case: fsck.vfat found the file system damaged (status $status)"; wrong=1; }
  names=$(MTOOLS_SKIP_CHECK=1 mdir -b -a -i "$disk" :: | sed 's|^::/||' | sort | tr '\n' ' ')
  if [[ $names != "curve-out.txt curve.txt " ]]; then
    say "$large_case: the disk holds $names; curve.txt and curve-out.txt only expected"
    wrong=1
  fi
  digest=$(MTOOLS_SKIP_CHECK=1 mcopy -n -i "$disk" ::curve.txt - | sha256sum | cut -d' ' -f1)
  if [[ $digest == "$(<"$run/large-input.sha256")" ]]; then
    say "    curve.txt exact: $((large_input_blocks << 16)) bytes"
  else
    say "$large_case: curve.txt is not the input written to the disk"
    wrong=1
  fi
  if MTOOLS_SKIP_CHECK=1 mcopy -n -i "$disk" ::curve-out.txt - | cmp - "$run/old-out.txt" >&2; then
    say "    curve-out.txt exact: the old $(stat -c %s "$run/old-out.txt") bytes"
  else
    say "$large_case: curve-out.txt is not the old output"
    wrong=1
  fi
  return "$wrong"
}

# run_large_case: the run past 4 GiB, to its failure box, the PC ending on
# its own; what the box said, and the disk, judged here.
run_large_case() {
  local disk=$run/$large_case.img console=$kept/$large_case-console.log results=$kept/$large_case-results
  local said started status=0
  make_large_disk "$disk"
  rm -f "$run/results.img"
  truncate -s 16M "$run/results.img"
  # The guest's writes go to this machine's page cache and are never
  # flushed (cache=unsafe): the disk lives as long as this case.
  pc_command "$image" run "$console" "comma2crlf.job=power-cut.sh comma2crlf.case=$large_case" \
    "${run_drives[@]}" -drive "file=$disk,format=raw,if=virtio,cache=unsafe,discard=unmap"
  take_heavy_lock "the $large_case run"
  limit_for "the $large_case run" "$large_cap"
  run_pc "the $large_case run" "$limit" "$console"
  exec 7<&-
  started=$booted_at
  if [[ $pc_outcome != ended ]] || ! read_results "$run/results.img" "$results" "$console" ||
     [[ $(<"$results/status") != 0 ]]; then
    show_console "$console" "$results" power-cut.log
    say "$large_case: the run did not end in its failure box with the disk unmounted"
    rm -f "$disk"
    return 1
  fi
  said=$(sed -n 2p "$results/box.txt")
  say "$large_case: the box said '$said' (its caption '$(sed -n 1p "$results/box.txt")');" \
      "the PC off $((SECONDS - started)) s after its boot"
  if [[ $said != "I/O error 27." || $(wc -l <"$results/box.txt") -ne 2 ]]; then
    say "$large_case: 'I/O error 27.' alone expected"
    status=1
  fi
  say "    the disk image takes $(du -k "$disk" | cut -f1) KiB of this machine's disk"
  check_large_disk "$disk" || status=1
  rm -f "$disk"
  return "$status"
}

# cut_now: the guest's word that the moment to cut has come (the summary
# is up, or the new file has grown midway, or the box is shown and the
# disk unmounted), waited for a second on the signal pipe; cut_said is what
# the line said after that word.
cut_line=
cut_said=
cut_now() {
  local line
  read -r -t 1 -u 5 line && [[ $line == *"$cut_line"* ]] || return 1
  cut_said=${line#*"$cut_line"}
  cut_said=${cut_said# }
  cut_said=${cut_said%$'\r'}
}
leg_started=$SECONDS
failed=()
for case_name in "${cases[@]}"; do
  if [[ $case_name == "$large_case" ]]; then
    run_large_case || failed+=("$case_name")
    continue
  fi
  disk=$run/$case_name.img
  make_disk "$case_name" "$disk"
  rm -f "$run/results.img"
  truncate -s 16M "$run/results.img"
  console=$kept/$case_name-console.log
  words="comma2crlf.job=power-cut.sh comma2crlf.case=$case_name"
  pace=
  cut_line=comma2crlf-summary-shown
  moment="at the summary"
  if [[ $case_name == *-midway ]]; then
    words+=" comma2crlf.midway=$midway_bytes"
    pace=",throttling.bps-write=$midway_disk_pace"
    cut_line=comma2crlf-writing-midway
    moment="midway through the run's writing"
  elif [[ $case_name == *-cross-linked ]]; then
    cut_line=comma2crlf-box-shown
    moment="once the box is shown"
  fi
  rm -f "$run/signal.in" "$run/signal.out"
  mkfifo "$run/signal.in" "$run/signal.out"
  # Opened read-write here, so that neither side waits for the other.
  exec 5<>"$run/signal.out" 6<>"$run/signal.in"
  pc_command "$image" run "$console" "$words" \
    "${run_drives[@]}" \
    -drive "file=$disk,format=raw,if=virtio,cache=writeback$pace" \
    -serial "pipe:$run/signal"
  take_heavy_lock "the $case_name power cut"
  limit_for "the $case_name power cut" "$case_cap"
  run_pc "the $case_name power cut" "$limit" "$console" cut_now
  exec 5<&- 6<&- 7<&-
  case $pc_outcome in
    stopped)
      say "$case_name: power cut $moment, $((SECONDS - booted_at)) s after the boot"
      case_ok=1
      if [[ $case_name == *-cross-linked && $cut_said != "failure I/O error 117." ]]; then
        say "$case_name: the box said '$cut_said', not the failure 'I/O error 117.'"
        case_ok=
      fi
      check_disk "$case_name" "$disk" || case_ok=
      [[ -n $case_ok ]] || failed+=("$case_name")
      ;;
    ended)
      read_results "$run/results.img" "$kept/$case_name-results" "$console" || true
      show_console "$console" "$kept/$case_name-results" power-cut.log
      say "$case_name: the PC ended before the moment to cut ($moment)"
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
  rm -f "$disk" "$disk.checked"
done
[[ ${#failed[@]} -eq 0 ]] || fail "failed: ${failed[*]}; the PC's consoles: $kept"
[[ ${#cases[@]} -gt 0 ]] || say "no case was left to run"
say "passed: ${cases[*]}, the disk as promised after each case; $((SECONDS - leg_started)) s in all"
