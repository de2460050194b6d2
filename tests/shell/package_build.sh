# Sourced by the package tests. build_package BUILD_DIR OUT_DIR builds the
# Debian package of a configured and built tree into OUT_DIR and prints the
# path of the one .deb it made.
build_package() {
  local build_dir=$1 out=$2
  if ! cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out" >"$out.log" 2>&1; then
    cat "$out.log" >&2
    echo "cpack failed" >&2
    return 1
  fi
  local debs=("$out"/*.deb)
  if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
    echo "expected one .deb, found: ${debs[*]}" >&2
    return 1
  fi
  printf '%s\n' "${debs[0]}"
}
