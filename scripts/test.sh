#!/usr/bin/env bash
# Runs every test of the project, installing what is missing: the release
# build, the same tests under AddressSanitizer and UBSan, and the Windows
# build under Wine.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"

bash scripts/install-deps.sh build test

# The release build also builds the benchmark, so it cannot rot.
cmake --workflow --preset release
cmake --workflow --preset asan

# The Windows program, cross-compiled, its tests under Wine. The shipped
# program is 32-bit; where this kernel cannot execute 32-bit x86 code (some
# virtual machines), the 32-bit build is still made, tests included, and the
# tests run from the same sources built for 64-bit Windows.
bash scripts/install-deps.sh windows
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  cmake --workflow --preset windows
else
  echo "test.sh: this kernel cannot run 32-bit programs; Windows tests run from the 64-bit build" >&2
  cmake --preset windows
  cmake --build --preset windows
  cmake --workflow --preset windows-x64
fi
