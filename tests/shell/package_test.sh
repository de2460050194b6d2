#!/usr/bin/env bash
# Builds the Debian package of a configured and built tree, checks what it
# holds and what it depends on, and starts the binary it carries (headless,
# in an empty folder) to see that it comes up. Installs nothing on this
# machine. Usage: package_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "package_test: $*" >&2; exit 1; }

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in \
  ./usr/bin/comma2crlf \
  ./usr/share/applications/cz.comma2crlf.Comma2crlf.desktop \
  ./usr/share/icons/hicolor/48x48/apps/cz.comma2crlf.Comma2crlf.png \
  ./usr/share/icons/hicolor/scalable/apps/cz.comma2crlf.Comma2crlf.svg \
  ./usr/share/metainfo/cz.comma2crlf.Comma2crlf.metainfo.xml; do
  grep -qxF "$path" <<<"$contents" || fail "$path is missing from the package"
done

[[ $(dpkg-deb -f "$deb" Package) == comma2crlf ]] || fail "wrong package name"
depends=$(dpkg-deb -f "$deb" Depends)
depended=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libx11-6 libxcb1 qt6-qpa-plugins; do
  grep -qxF "$package" <<<"$depended" || fail "Depends lacks $package: $depends"
done

dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/comma2crlf
[[ -x $program ]] || fail "the binary is not executable"
if ldd "$program" | grep -q 'not found'; then ldd "$program" >&2; fail "unresolved libraries"; fi

# Headless, in an empty folder, with options it must ignore: it has to stay
# up with its window until it is stopped, and touch nothing.
mkdir "$work/folder"
(cd "$work/folder" && exec env -u DISPLAY QT_QPA_PLATFORM=offscreen "$program" -platform xcb -style windows \
  >"$work/program.log" 2>&1) &
pid=$!
for _ in $(seq 20); do
  kill -0 "$pid" 2>/dev/null || { cat "$work/program.log" >&2; fail "the program ended by itself"; }
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid" || true
[[ -z $(ls -A "$work/folder") ]] || fail "the program wrote into its folder: $(ls -A "$work/folder")"
echo "package_test: $(basename "$deb") holds the program and starts"
