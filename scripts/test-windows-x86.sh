#!/usr/bin/env bash
# Runs the 32-bit Windows program's tests in an emulated PC, for hosts whose
# kernel cannot execute 32-bit x86 code (scripts/test.sh calls it there):
# qemu's software emulation of an x86-64 PC booting Debian 12, whose kernel
# runs 32-bit Wine. Every unit test program runs (the random inputs on a few
# seeds), and the program is driven through its window: a conversion, the
# missing input, failures then Start again, and an input past 4 GiB.
#
# The PC's image is built once (debootstrap, Wine, then a first boot that
# makes the Wine prefix in it) and kept in the user's cache,
# ${XDG_CACHE_HOME:-~/.cache}/comma2crlf/windows-x86-HASH, keyed by a hash of
# its recipe: every clone on the machine reuses it, and a changed recipe
# builds a new one. Building it needs root (or sudo) and deb.debian.org.
#
# Usage: test-windows-x86.sh [BUILD_DIR]    (default: build/windows, built)
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
guest_dir=$source_dir/scripts/windows-x86
build_dir=$(cd "${1:-$source_dir/build/windows}" && pwd)

say() { echo "test-windows-x86: $*" >&2; }
fail() { say "$*"; exit 1; }

bash "$source_dir/scripts/install-deps.sh" windows-x86

# Every wait ends. The heavy lock is shared with benchmarks and the other
# trees' emulated runs: it is held for one build or one boot at a time.
heavy_lock=/tmp/comma2crlf-heavy.lock
lock_wait=3600
image_deadline=3600
prepare_deadline=1200
run_deadline=1800

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)

# The machine field of a PE header: 014c for 32-bit x86.
pe_machine() {
  local header
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' '
}

mapfile -t unit_programs < <(cd "$build_dir" &&
  find tests -name '*_tests.exe' -not -path '*/CMakeFiles/*' | sort)
[[ ${#unit_programs[@]} -gt 0 ]] || fail "no unit test programs in $build_dir (build it first)"
for program in app/comma2crlf.exe tests/win32/e2e/window_probe.exe "${unit_programs[@]}"; do
  [[ -f $build_dir/$program ]] || fail "$build_dir/$program is missing (build it first)"
  [[ $(pe_machine "$build_dir/$program") == 014c ]] ||
    fail "$build_dir/$program is not a 32-bit Windows program"
done

# The PC, for both boots: the prepare boot and the runs must see the same.
machine=(-machine q35 -accel tcg,thread=multi -cpu max,-smap -smp 2 -m 4G
         -nodefaults -no-user-config -display none -vga none -nic none -no-reboot)
# -smap: with it, qemu 7.2's emulation makes the guest kernel oops on the
# return to every 32-bit Wine process.

# take_heavy_lock FD: holds the heavy lock on FD, saying so when it waits.
take_heavy_lock() {
  [[ -e $heavy_lock ]] || : >"$heavy_lock"
  eval "exec $1<\"\$heavy_lock\""
  flock -n "$1" && return 0
  say "waiting for $heavy_lock (a benchmark or another emulated run holds it)"
  flock -w "$lock_wait" "$1" || { say "timed out waiting for $heavy_lock"; return 1; }
}

# boot_pc IMAGE_DIR MODE DEADLINE CONSOLE_LOG DRIVE_OPTIONS...
# Sets booted_at to when the PC started, after any wait for the lock.
boot_pc() {
  local image=$1 mode=$2 deadline=$3 console=$4 status=0
  shift 4
  take_heavy_lock 7 || return 1
  booted_at=$SECONDS
  timeout -k 10 "$deadline" qemu-system-x86_64 "${machine[@]}" \
    -serial "file:$console" -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "root=/dev/vda rw init=/sbin/comma2crlf-init console=ttyS0 panic=-1 oops=panic comma2crlf.mode=$mode" \
    "$@" 7<&- || status=$?
  exec 7<&-
  if [[ $status -eq 124 || $status -eq 137 ]]; then
    say "the emulated PC did not power off within $deadline s"
  elif [[ $status -ne 0 ]]; then
    say "qemu ended with status $status"
  fi
  return "$status"
}

# The guest's console, and the logs of the named results: what a failure shows.
show_guest_log() {
  local console=$1 results=$2
  shift 2
  echo "---- the emulated PC's console (last 150 lines of $console) ----" >&2
  tail -n 150 "$console" >&2 || true
  for name in "$@"; do
    [[ -f $results/$name ]] || continue
    echo "---- $name in the emulated PC (last 150 lines) ----" >&2
    tail -n 150 "$results/$name" >&2
  done
  echo "----" >&2
}

# read_results RESULTS_DISK DIR: the guest's results tar, unpacked; fails if
# the guest did not finish (no status) or its kernel went wrong.
read_results() {
  local disk=$1 dir=$2 console=$3
  mkdir -p "$dir"
  tar -xf "$disk" -C "$dir" 2>/dev/null || true
  if grep -Eq 'Oops|BUG:|Kernel panic|Call Trace|segfault at|general protection' "$console"; then
    say "the emulated PC's kernel reported a fault"
    return 1
  fi
  [[ -f $dir/status ]] || { say "the emulated PC left no results"; return 1; }
}

cache=${XDG_CACHE_HOME:-$HOME/.cache}/comma2crlf
key=$(cat "$guest_dir/make-image.sh" "$guest_dir/init" "$source_dir/scripts/wine-emulator.sh" \
        <(printf '%s\n' "${machine[@]}") | sha256sum | cut -c1-16)
image=$cache/windows-x86-$key

build_image() {
  local partial=$image.partial started
  "${as_root[@]}" rm -rf --one-file-system "$partial"
  mkdir -p "$partial"
  say "building the emulated PC's image into $image (once; about 10 minutes)"
  take_heavy_lock 7 || exit 1
  started=$SECONDS
  if ! timeout -k 30 "$image_deadline" "${as_root[@]}" \
         bash "$guest_dir/make-image.sh" "$partial/work" "$partial" >"$partial/build.log" 2>&1 7<&-; then
    tail -n 60 "$partial/build.log" >&2
    fail "building the image failed; its log: $partial/build.log"
  fi
  exec 7<&-
  [[ ${#as_root[@]} -eq 0 ]] || "${as_root[@]}" chown -R "$(id -u):$(id -g)" "$partial"
  say "image built in $((SECONDS - started)) s; making its Wine prefix in a first boot"

  # The one boot that writes the image: the Wine prefix, made once.
  truncate -s 1M "$partial/no-inputs.img"
  truncate -s 16M "$partial/results.img"
  if ! boot_pc "$partial" prepare "$prepare_deadline" "$partial/prepare-console.log" \
         -drive "file=$partial/root.ext4,format=raw,if=virtio" \
         -drive "file=$partial/no-inputs.img,format=raw,if=virtio,readonly=on" \
         -drive "file=$partial/results.img,format=raw,if=virtio" ||
     ! read_results "$partial/results.img" "$partial/results" "$partial/prepare-console.log" ||
     [[ $(<"$partial/results/status") != 0 ]]; then
    show_guest_log "$partial/prepare-console.log" "$partial/results" prepare.log wine-prefix.log
    fail "making the Wine prefix in the emulated PC failed"
  fi
  rm -rf "$partial/results" "$partial/results.img" "$partial/no-inputs.img"
  say "Wine prefix made in $((SECONDS - booted_at)) s; the image took $((SECONDS - started)) s in all"
  mv "$partial" "$image"
  touch "$image/ready"
}

mkdir -p "$cache"
exec 8>"$cache/windows-x86.lock"
flock -w "$lock_wait" 8 || fail "timed out waiting for another build of the image"
[[ -f $image/ready ]] || build_image
touch "$image/ready"
# Two images are kept, the one in use and the latest other (another clone's
# recipe); older ones go: each takes about 3 GiB.
for old in $(ls -dt "$cache"/windows-x86-????????????????  2>/dev/null | tail -n +3); do
  "${as_root[@]}" rm -rf --one-file-system "$old"
done
exec 8>&-

# The run's inputs, laid out as in the source and build trees, so that the
# project's Wine script and end-to-end modules work there as they do here.
run=$(mktemp -d "${TMPDIR:-/tmp}/comma2crlf-x86.XXXXXX")
trap 'rm -rf "$run"' EXIT
stage=$run/inputs
mkdir -p "$stage/scripts/windows-x86" "$stage/tests/e2e" "$stage/tests/win32/e2e" "$stage/build"
cp "$source_dir/scripts/wine-emulator.sh" "$stage/scripts/"
cp "$guest_dir/guest-tests.sh" "$guest_dir/window_test.py" "$stage/scripts/windows-x86/"
cp "$source_dir"/tests/e2e/*.py "$stage/tests/e2e/"
cp "$source_dir"/tests/win32/e2e/*.py "$stage/tests/win32/e2e/"
(cd "$build_dir" && cp --parents app/comma2crlf.exe tests/win32/e2e/window_probe.exe \
   "${unit_programs[@]}" "$stage/build/")
tar -cf "$run/inputs.tar" -C "$stage" .
truncate -s 64M "$run/results.img"
# The input past 4 GiB and its output: a sparse disk, and zeros written to
# it stay holes on the host.
truncate -s 12G "$run/large.img"

say "running the 32-bit program's tests in the emulated PC (about 15 minutes)"
# The guest's console and results stay in the build tree until the next run.
kept=$build_dir/windows-x86-run
rm -rf "$kept"
mkdir -p "$kept"
console=$kept/console.log
results=$kept/results
booted=0
boot_pc "$image" run "$run_deadline" "$console" \
  -drive "file=$image/root.ext4,format=raw,if=virtio,snapshot=on" \
  -drive "file=$run/inputs.tar,format=raw,if=virtio,readonly=on" \
  -drive "file=$run/results.img,format=raw,if=virtio" \
  -drive "file=$run/large.img,format=raw,if=virtio,discard=unmap,detect-zeroes=unmap" || booted=$?
if [[ $booted -ne 0 ]] || ! read_results "$run/results.img" "$results" "$console"; then
  mkdir -p "$results"
  show_guest_log "$console" "$results" $(cd "$results" && ls -- *.log 2>/dev/null)
  fail "the emulated PC's run failed; its console and results: $kept"
fi
say "the emulated PC ran for $((SECONDS - booted_at)) s"

# Each step's verdict, in gtest's and unittest's own words; a step that did
# not run, or ran nothing, fails as surely as one that failed.
steps=()
for program in "${unit_programs[@]}"; do
  name=$(basename "$program" .exe)
  steps+=("$name")
  [[ $name != conversion_tests ]] || steps+=("$name-seeds")
done
steps+=(window)
failed=()
unit_tests=0
for name in "${steps[@]}"; do
  log=$results/$name.log
  status=$(cat "$results/$name.status" 2>/dev/null || echo "none")
  seconds=$(cat "$results/$name.seconds" 2>/dev/null || echo "?")
  if [[ $name == window ]]; then
    verdict=$(grep -E '^(Ran [0-9]+ tests? in|OK|FAILED)' "$log" 2>/dev/null | tr '\n' ' ' || true)
    ok=$([[ $status == 0 ]] && grep -qx 'OK' "$log" && grep -Eq '^Ran [1-9]' "$log" && echo yes || true)
  else
    verdict=$(grep -E '^\[ *(PASSED|SKIPPED|FAILED) *\] [0-9]+ test' "$log" 2>/dev/null | tr '\n' ' ' || true)
    passed=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\..*/\1/p' "$log" 2>/dev/null || true)
    ok=$([[ $status == 0 && ${passed:-0} -gt 0 ]] && ! grep -q '^\[  FAILED  \]' "$log" && echo yes || true)
    [[ -z $ok ]] || unit_tests=$((unit_tests + passed))
  fi
  echo "  32-bit $name: ${verdict:-no verdict} (status $status, $seconds s)" >&2
  [[ -n $ok ]] || failed+=("$name")
done
if [[ ${#failed[@]} -gt 0 ]]; then
  logs=()
  for name in "${failed[@]}"; do logs+=("$name.log"); done
  show_guest_log "$console" "$results" "${logs[@]}"
  fail "failed in the emulated PC: ${failed[*]}; its console and results: $kept"
fi
say "passed: $unit_tests unit tests and the window cases; the PC ran for $((SECONDS - booted_at)) s"
