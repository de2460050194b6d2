#!/usr/bin/env bash
# Builds comma2crlf (installing what is missing) and starts it in the current
# folder, where it reads curve.txt and writes curve-out.txt.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$source_dir/scripts/install-deps.sh" build
# A build folder of its own: the program alone, without tests or benchmark,
# never in the way of the test builds.
cmake -S "$source_dir" --preset release -B "$source_dir/build/program" \
  -DCOMMA2CRLF_BUILD_TESTS=OFF -DCOMMA2CRLF_BUILD_BENCH=OFF >/dev/null
cmake --build "$source_dir/build/program" --target comma2crlf
exec "$source_dir/build/program/app/comma2crlf"
