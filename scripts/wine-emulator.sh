#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CMAKE_CROSSCOMPILING_EMULATOR
# of the Windows presets, used by ctest and by GoogleTest's test discovery.
# Usage: wine-emulator.sh program.exe [arguments...]
#        wine-emulator.sh --environment program.exe
#        wine-emulator.sh --machine program.exe
# The second makes the prefix, runs nothing, and prints the environment a
# run needs (NAME=value, one a line): the end-to-end tests under Wine build
# their own sessions on it. The third prints the machine the program is
# for, as its PE header says: 014c for 32-bit x86, 8664 for x86-64.
#
# The Wine prefix is private to the build tree (<build>/wine-prefix), 32- or
# 64-bit as the program is, made once under a lock however many runs start
# at the same moment. A persistent wineserver, started with every standard
# stream closed, serves all the runs; Wine's background processes are
# started by a first, silent run, so that none of them inherits the output
# pipe of a test (ctest would wait for them long after the test ended).
#
# Wine's own error messages are kept out of the output of a run and shown
# only when the run fails: a program that Wine could not start, or that it
# took down, prints nothing of its own, and without them the failure would
# say nothing at all.
set -euo pipefail

mode=run
if [[ ${1-} == --environment || ${1-} == --machine ]]; then
  mode=${1#--}
  shift
fi
[[ $# -ge 1 ]] ||
  { echo "usage: wine-emulator.sh [--environment|--machine] program.exe [arguments...]" >&2; exit 2; }
program=$1

# The machine field of the PE header (at the offset stored at 0x3c, plus 4).
pe_machine() {
  local header
  header=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx2 -j$((header + 4)) -N2 "$1" | tr -d ' '
}
if [[ $mode == machine ]]; then
  pe_machine "$program"
  exit 0
fi

# The build tree is the nearest folder above the program holding CMakeCache.txt.
build_dir=$(cd "$(dirname "$program")" && pwd)
until [[ -f $build_dir/CMakeCache.txt || $build_dir == / ]]; do
  build_dir=$(dirname "$build_dir")
done
[[ -f $build_dir/CMakeCache.txt ]] || { echo "wine-emulator: $program is not in a build tree" >&2; exit 2; }

# The loaders are called directly: Debian's `wine` wrapper picks the 32-bit
# loader whenever it is installed, even where the kernel cannot run it.
case $(pe_machine "$program") in
  014c) export WINEARCH=win32 WINELOADER=/usr/lib/wine/wine ;;
  8664) export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 ;;
  *) echo "wine-emulator: $program is not a Windows x86 program" >&2; exit 2 ;;
esac
for server in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32; do
  [[ -x $server ]] && { export WINESERVER=$server; break; }
done
[[ -x $WINELOADER && -n ${WINESERVER-} ]] ||
  { echo "wine-emulator: Wine is missing (scripts/install-deps.sh windows)" >&2; exit 2; }
export WINEPREFIX=$build_dir/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns Windows file names into Unix ones with the locale's character
# set: in the POSIX locale (no LANG, as in containers and minimal installs) it
# cannot name a folder "Příliš žluťoučký kůň". C.UTF-8 is on every Debian.
export LC_ALL=C.UTF-8
unset LANGUAGE

# Also closes the lock, which Wine's long-lived processes must not hold.
quietly() { "$@" </dev/null >/dev/null 2>&1 9>&-; }

# Every Wine process starts with its places in memory fixed. Debian's 64-bit
# loader is no PIE and has no preloader: it sits at 0x7d000000, and the
# kernel puts its heap anywhere in the GiB after it, which holds the page
# that Windows programs find at 0x7ffe0000. Now and then (a few runs in a
# hundred of the whole test suite, which starts Wine hundreds of times) the
# heap had it first, and Wine died at start-up: "failed to map the shared
# user data: c0000018". Processes Wine starts inherit the setting.
wine() { setarch --addr-no-randomize "$WINELOADER" "$@"; }

exec 9>"$build_dir/wine-prefix.lock"
flock -w 600 9 || { echo "wine-emulator: timed out waiting for $WINEPREFIX" >&2; exit 1; }
# The mark names what the prefix was made with: a prefix made by an earlier
# version of this script is made anew.
ready=$WINEPREFIX/.comma2crlf-ready-no-debugger
if [[ ! -f $ready ]]; then
  rm -rf "$WINEPREFIX"
  status=0
  wine wineboot -i </dev/null >"$build_dir/wine-prefix.log" 2>&1 9>&- || status=$?
  quietly "$WINESERVER" -w || true
  if [[ $status -eq 126 && $WINEARCH == win32 ]]; then
    echo "wine-emulator: this kernel cannot execute 32-bit x86 programs; use the windows-x64 preset" >&2
    exit 1
  elif [[ $status -ne 0 ]]; then
    echo "wine-emulator: making the Wine prefix failed, see $build_dir/wine-prefix.log" >&2
    exit 1
  fi
  # A program that crashes would get winedbg, which ends it with status 0 now
  # and then (2 runs of 12 measured): a crashing test would pass. With no
  # debugger the status is the exception's code (5 for an access violation).
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d '' /f </dev/null >>"$build_dir/wine-prefix.log" 2>&1 9>&- || status=$?
  quietly "$WINESERVER" -w || true
  if [[ $status -ne 0 ]]; then
    echo "wine-emulator: setting up the Wine prefix failed, see $build_dir/wine-prefix.log" >&2
    exit 1
  fi
  touch "$ready"
fi
if [[ $mode == environment ]]; then
  for name in WINEARCH WINELOADER WINESERVER WINEPREFIX WINEDEBUG WINEDLLOVERRIDES LC_ALL; do
    printf '%s=%s\n' "$name" "${!name}"
  done
  exit 0
fi
# Exit status 0: no server was running for this prefix, and this one is new.
if quietly "$WINESERVER" -p30; then
  quietly wine wineboot || true
fi
exec 9>&-

# Wine's err class is on, and the run's standard error goes to a file: the
# program's own lines are passed on after it ends, Wine's errors only when
# it failed. A file, not a filter: nothing to start or wait for, and no Wine
# helper started by the run can hold a pipe of the test open.
export WINEDEBUG=-all,err+all
wine_error='^([0-9a-f]+:)?err:'
log=$(mktemp "${TMPDIR:-/tmp}/wine-emulator.XXXXXX")
status=0
wine "$@" 2>"$log" || status=$?
if [[ -s $log ]]; then
  grep -Ev "$wine_error" "$log" >&2 || true
  if [[ $status -ne 0 ]] && grep -Eq "$wine_error" "$log"; then
    echo "wine-emulator: $program ended with status $status; Wine's own errors of the run" \
         "(a program Wine could not start, or took down, has nothing else to say):" >&2
    grep -E "$wine_error" "$log" >&2
  fi
fi
rm -f "$log"
exit "$status"
