#!/usr/bin/env bash
# Runs every test of the project, installing what is missing: the release
# build, the same tests under AddressSanitizer and UBSan, the run's threads
# under ThreadSanitizer and their locks under Clang's analysis, the Windows
# builds under Wine or in an emulated PC, a power cut at the summary, and the
# release downloads made twice.
#
# The whole command has one budget, COMMA2CRLF_TEST_BUDGET seconds (80
# minutes unless set), so that a hang ends here, named, with its logs, and
# never at the limit of whatever runs this script. Each stage gets what is
# left; the emulated PC's scripts also read COMMA2CRLF_TEST_DEADLINE and end
# their own waits before it, with the guest's console shown.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"

started=$(date +%s)
export COMMA2CRLF_TEST_DEADLINE=${COMMA2CRLF_TEST_DEADLINE:-$((started + ${COMMA2CRLF_TEST_BUDGET:-4800}))}

stage_pid=
trap '[[ -z $stage_pid ]] || kill -TERM "$stage_pid" 2>/dev/null; exit 130' INT TERM

# stage NAME COMMAND...: COMMAND within what is left of the budget, its time
# said when it ends.
stage() {
  local name=$1 stage_started left status=0
  shift
  stage_started=$(date +%s)
  left=$((COMMA2CRLF_TEST_DEADLINE - stage_started))
  if [[ $left -le 0 ]]; then
    echo "test: no time left for '$name' (the budget ended $((-left)) s ago)" >&2
    exit 1
  fi
  echo "test: $name ($((left / 60)) minutes of the budget left)" >&2
  # timeout runs the stage in a process group of its own, away from the
  # terminal's Ctrl-C: it is passed on by hand, and timeout hands it to the
  # whole group.
  timeout -k 30 "$left" "$@" &
  stage_pid=$!
  wait "$stage_pid" || status=$?
  stage_pid=
  if [[ $status -eq 124 || $status -eq 137 ]]; then
    echo "test: '$name' did not finish within the budget, which ended after $(( $(date +%s) - started )) s" >&2
    exit 1
  elif [[ $status -ne 0 ]]; then
    echo "test: '$name' failed (status $status) after $(( $(date +%s) - stage_started )) s" >&2
    exit "$status"
  fi
  echo "test: $name passed in $(( $(date +%s) - stage_started )) s" >&2
}

stage "installing what is missing" bash scripts/install-deps.sh build test windows windows-x86

# The release build also builds the benchmark, so it cannot rot.
stage release cmake --workflow --preset release
stage "AddressSanitizer and UBSan" cmake --workflow --preset asan
# The run's two threads under ThreadSanitizer: the conversion and its tests.
stage ThreadSanitizer cmake --workflow --preset tsan
# The writer's locks as Clang's thread-safety analysis checks them (a field
# touched without its lock stops the build), and the tests of that build.
stage "Clang's thread-safety analysis" cmake --workflow --preset clang-threads

# The Windows program, cross-compiled, its tests under Wine. Every test runs
# on the 64-bit program, the one nearly every Windows user needs. The 32-bit
# program, for 32-bit Windows, is built from the same sources with its tests;
# they run under Wine here where this kernel can execute 32-bit x86 code, and
# in an emulated PC where it cannot (many virtual machines): all its unit
# tests, a few seeds of the random inputs, and its window. A qemu-user
# binfmt handler would make the loader look runnable, and 32-bit Wine
# crashes under it.
stage "the 64-bit Windows program under Wine" cmake --workflow --preset windows-x64
stage "the 32-bit Windows build" bash -c 'cmake --preset windows && cmake --build --preset windows'
if [[ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  stage "the 32-bit Windows program under Wine" ctest --preset windows
else
  stage "the 32-bit Windows program in an emulated PC" bash scripts/test-windows-x86.sh build/windows
fi

# The promise of the summary on real kernels and file systems: in the
# emulated PC, the Linux program and the 32-bit Windows program convert onto
# ext4 and FAT32, and the PC loses its power the moment the summary shows;
# the output must be on the disk, whole, when it is checked as the next boot
# would check it. There too, the Linux program's output runs into FAT32's
# 4 GiB limit, and the old output must be left as it was.
stage "a power cut at the summary, in an emulated PC" bash scripts/test-power-cut.sh build/release build/windows

# The release downloads, made twice (here, reusing the Windows trees tested
# above, and from a fresh clone elsewhere) and compared byte for byte.
stage "the release downloads, made twice" bash scripts/check-reproducible.sh
echo "test: every stage passed in $(( $(date +%s) - started )) s" >&2
