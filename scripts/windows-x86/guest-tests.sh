#!/bin/bash
# The 32-bit program's tests, inside the emulated PC (run by its init, from
# the inputs the host packed): every unit test program under the project's
# Wine script, and the window driven through Xvfb. Each step leaves
# NAME.log, NAME.status and NAME.seconds in the results folder; the host
# judges them.
# Usage: guest-tests.sh RESULTS_DIR
set -uo pipefail
results=$1
source=/srv/comma2crlf
build=$source/build
emulator=$source/scripts/wine-emulator.sh

# The random inputs' seeds kept here, one of each way of reading (a byte, a
# few, many, whole blocks) and of each share of commas, some with the
# end-of-file mark, line breaks or a slow pipe: all 35 took 484 s of a
# 575-s run in this PC, and they all run on the 64-bit program.
kept_seeds=(5 9 13 17 22 25 27 28 33)
seed_test=Seeds/RandomRun.GivesTheByteByByteResult

say() { echo "guest-tests: $*" >/dev/console; }

# step NAME SECONDS COMMAND...: its own deadline, and its output in NAME.log.
step() {
  local name=$1 limit=$2 started=$SECONDS status=0
  shift 2
  say "$name: started"
  timeout -k 10 "$limit" "$@" >"$results/$name.log" 2>&1 </dev/null || status=$?
  echo "$status" >"$results/$name.status"
  echo $((SECONDS - started)) >"$results/$name.seconds"
  say "$name: status $status after $((SECONDS - started)) s"
}

export GTEST_COLOR=no
for program in $(cd "$build" && find . -name '*_tests.exe' -not -path '*/CMakeFiles/*' | sort); do
  name=$(basename "$program" .exe)
  if [[ $name == conversion_tests ]]; then
    step "$name" 900 "$emulator" "$build/$program" "--gtest_filter=-$seed_test/*"
    step "$name-seeds" 600 "$emulator" "$build/$program" \
      "--gtest_filter=$(IFS=:; echo "${kept_seeds[*]/#/$seed_test/}")"
  else
    step "$name" 300 "$emulator" "$build/$program"
  fi
done

# The window tests run in Wine sessions of their own, on a display: the
# unit tests' server, started without one, goes first.
WINEPREFIX=$build/wine-prefix timeout 60 /usr/lib/wine/wineserver64 -k >/dev/null 2>&1
WINEPREFIX=$build/wine-prefix timeout 60 /usr/lib/wine/wineserver64 -w >/dev/null 2>&1

# The input past 4 GiB lies on a disk of its own, sparse on the host.
large=/mnt/large
mkdir -p "$large"
if [[ -b /dev/vdd ]] && mkfs.ext4 -q -F /dev/vdd && mount -o discard /dev/vdd "$large"; then
  say "large-input disk: $(df -h --output=size "$large" | tail -1) ext4"
else
  say "no disk for the input past 4 GiB"
fi
step window 1500 python3 "$source/tests/win32/e2e/emulated_pc_test.py" \
  --exe "$build/app/comma2crlf.exe" --probe "$build/tests/win32/e2e/window_probe.exe" \
  --shell-tests "$build/tests/win32/win32_shell_tests.exe" \
  --large-folder "$large" \
  WindowAndRunsTest.test_success_shows_the_summary_and_ends \
  WindowAndRunsTest.test_missing_input_says_so_and_ends_without_touching_the_disk \
  WindowAndRunsTest.test_io_failures_leave_the_window_ready_for_a_new_run \
  LargeInputTest.test_an_input_past_4_gib_goes_through_the_window_whole
exit 0
