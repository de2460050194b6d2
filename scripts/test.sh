#!/usr/bin/env bash
# Runs every test of the project, installing what is missing: the release
# build, the same tests under AddressSanitizer and UBSan.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$source_dir"

bash scripts/install-deps.sh build test

# The release build also builds the benchmark, so it cannot rot.
cmake --workflow --preset release
cmake --workflow --preset asan
