#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CMAKE_CROSSCOMPILING_EMULATOR
# of the "windows" preset, used by ctest and by GoogleTest's test discovery.
# Usage: wine-emulator.sh program.exe [arguments...]
#
# The Wine prefix is private to the build tree (<build>/wine-prefix), made
# once, under a lock, however many tests start at the same moment. A
# persistent wineserver, started with every standard stream closed, serves
# all the runs: without it each run pays for a server start, and Wine's
# background processes would inherit ctest's output pipe and keep ctest
# waiting after the test has ended.
set -euo pipefail

[[ $# -ge 1 ]] || { echo "usage: wine-emulator.sh program.exe [arguments...]" >&2; exit 2; }

# The build tree is the nearest folder above the program holding CMakeCache.txt.
build_dir=$(cd "$(dirname "$1")" && pwd)
until [[ -f $build_dir/CMakeCache.txt || $build_dir == / ]]; do
  build_dir=$(dirname "$build_dir")
done
[[ -f $build_dir/CMakeCache.txt ]] || { echo "wine-emulator: $1 is not in a build tree" >&2; exit 2; }

export WINEPREFIX=$build_dir/wine-prefix
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

start_server() {
  wineserver -p30 </dev/null >/dev/null 2>&1 || true
}

exec 9>"$build_dir/wine-prefix.lock"
flock -w 600 9 || { echo "wine-emulator: timed out waiting for $WINEPREFIX" >&2; exit 1; }
if [[ ! -f $WINEPREFIX/.comma2crlf-ready ]]; then
  rm -rf "$WINEPREFIX"
  if ! wineboot -i </dev/null >"$build_dir/wine-prefix.log" 2>&1 || ! wineserver -w </dev/null >/dev/null 2>&1; then
    echo "wine-emulator: making the Wine prefix failed, see $build_dir/wine-prefix.log" >&2
    exit 1
  fi
  touch "$WINEPREFIX/.comma2crlf-ready"
fi
start_server
flock -u 9
exec 9>&-

exec wine "$@"
