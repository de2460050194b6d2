#!/usr/bin/env bash
# Takes the README's screenshots from the real program: builds it, then
# scripts/screenshots.py starts it on an X desktop with openbox and writes
# docs/screenshots/window.png (before Start) and docs/screenshots/summary.png.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out_dir=$source_dir/docs/screenshots
build_dir=$source_dir/build/screenshots

bash "$source_dir/scripts/install-deps.sh" build test docs
cmake -S "$source_dir" -B "$build_dir" --preset release \
  -DCOMMA2CRLF_BUILD_TESTS=OFF -DCOMMA2CRLF_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target comma2crlf >/dev/null
program=$build_dir/app/comma2crlf

# The desktop is the end-to-end tests' own (tests/e2e/x_desktop.py).
exec /usr/bin/python3 "$source_dir/scripts/screenshots.py" "$program" "$out_dir"
