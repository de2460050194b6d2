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

# The Windows program, cross-compiled, its tests under Wine. Every test runs
# on the 64-bit program, the one nearly every Windows user needs. The 32-bit
# program, for 32-bit Windows, is built from the same sources with its tests;
# they run too where this kernel can execute 32-bit x86 code (many virtual
# machines cannot).
bash scripts/install-deps.sh windows
cmake --workflow --preset windows-x64
cmake --preset windows
cmake --build --preset windows
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  ctest --preset windows
else
  echo "test.sh: this kernel cannot run 32-bit programs; the 32-bit build is made, not run" >&2
fi

# The release downloads, made twice (here, reusing the Windows trees tested
# above, and from a fresh clone elsewhere) and compared byte for byte.
bash scripts/check-reproducible.sh
