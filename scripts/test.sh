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
# The run's two threads under ThreadSanitizer: the conversion and its tests.
cmake --workflow --preset tsan

# The Windows program, cross-compiled, its tests under Wine. Every test runs
# on the 64-bit program, the one nearly every Windows user needs. The 32-bit
# program, for 32-bit Windows, is built from the same sources with its tests;
# they run under Wine here where this kernel can execute 32-bit x86 code, and
# in an emulated PC where it cannot (many virtual machines): all its unit
# tests, a few seeds of the random inputs, and its window. A qemu-user
# binfmt handler would make the loader look runnable, and 32-bit Wine
# crashes under it.
bash scripts/install-deps.sh windows
cmake --workflow --preset windows-x64
cmake --preset windows
cmake --build --preset windows
if [[ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  ctest --preset windows
else
  bash scripts/test-windows-x86.sh build/windows
fi

# The release downloads, made twice (here, reusing the Windows trees tested
# above, and from a fresh clone elsewhere) and compared byte for byte.
bash scripts/check-reproducible.sh
