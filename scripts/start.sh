#!/usr/bin/env bash
# Builds comma2crlf (installing what is missing) and starts it in a folder,
# where it reads curve.txt and writes curve-out.txt.
# Usage: start.sh [FOLDER]   (default: the current folder)
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

[[ $# -le 1 ]] || { echo "usage: start.sh [FOLDER]" >&2; exit 2; }
folder=${1:-.}
[[ -d $folder ]] || { echo "start.sh: no folder named '$folder' (give the folder that holds curve.txt)" >&2; exit 2; }
folder=$(cd "$folder" && pwd)

bash "$source_dir/scripts/install-deps.sh" build
# A build of its own, the program alone: no tests, no benchmark, never in the
# way of the test builds; and warnings stay warnings, so a newer compiler or
# library that finds something new to warn about cannot stop anyone starting
# the program.
build_dir=$source_dir/build/program
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCOMMA2CRLF_WERROR=OFF -DCOMMA2CRLF_BUILD_TESTS=OFF -DCOMMA2CRLF_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target comma2crlf
cd "$folder"
exec "$build_dir/app/comma2crlf"
