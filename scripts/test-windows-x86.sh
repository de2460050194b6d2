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
# builds a new one. Building it needs root (or sudo) and the Debian archive
# the host's apt uses (scripts/windows-x86/pc.sh).
#
# Usage: test-windows-x86.sh [BUILD_DIR]    (default: build/windows, built)
set -euo pipefail
# shellcheck source=windows-x86/pc.sh
source "$(dirname "${BASH_SOURCE[0]}")/windows-x86/pc.sh"
build_dir=$(cd "${1:-$source_dir/build/windows}" && pwd)

bash "$source_dir/scripts/install-deps.sh" windows-x86
choose_accel /dev/kvm

# Measured 6 to 18 minutes on two cores, busy or quiet.
run_cap=1800

mapfile -t unit_programs < <(cd "$build_dir" &&
  find tests -name '*_tests.exe' -not -path '*/CMakeFiles/*' | sort)
[[ ${#unit_programs[@]} -gt 0 ]] || fail "no unit test programs in $build_dir (build it first)"
for program in app/comma2crlf.exe tests/win32/e2e/window_probe.exe "${unit_programs[@]}"; do
  need_x86_program "$build_dir/$program"
done

ensure_image

new_run x86 "$build_dir/windows-x86-run" guest-tests.sh
(cd "$build_dir" && cp --parents app/comma2crlf.exe tests/win32/e2e/window_probe.exe \
   "${unit_programs[@]}" "$stage/build/")
tar -cf "$run/inputs.tar" -C "$stage" .
truncate -s 64M "$run/results.img"
# The input past 4 GiB and its output: a sparse disk, and zeros written to
# it stay holes on the host.
truncate -s 12G "$run/large.img"

say "running the 32-bit program's tests in the emulated PC (about 15 minutes)"
console=$kept/console.log
results=$kept/results
if ! boot_pc "the 32-bit tests' run" "$run_cap" "$image" run "$console" "comma2crlf.job=guest-tests.sh" \
       "${run_drives[@]}" \
       -drive "file=$run/large.img,format=raw,if=virtio,discard=unmap,detect-zeroes=unmap" ||
   ! read_results "$run/results.img" "$results" "$console"; then
  mkdir -p "$results"
  show_console "$console" "$results" $(cd "$results" && ls -- *.log 2>/dev/null)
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
  show_console "$console" "$results" "${failed[@]/%/.log}"
  fail "failed in the emulated PC: ${failed[*]}; its console and results: $kept"
fi
say "passed: $unit_tests unit tests and the window cases; the PC ran for $((SECONDS - booted_at)) s"
