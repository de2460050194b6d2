#!/usr/bin/env bash
# Builds the Debian package of a configured and built tree (or takes a given
# .deb), checks what it holds and what it depends on, and starts the binary it
# carries (headless, in an empty folder) to see that it comes up. Installs
# nothing on this machine. The dependencies are checked against what this
# machine's packages hold, not against names, which change between Debian
# releases (libqt6core6 became libqt6core6t64 in Debian 13).
# Usage: package_test.sh BUILD_DIR SOURCE_DIR [DEB]
set -euo pipefail
build_dir=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "package_test: $*" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/package_build.sh"
deb=${3:-$(build_package "$build_dir" "$work/out")} || fail "no package to check"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for path in \
  ./usr/bin/comma2crlf \
  ./usr/share/applications/cz.comma2crlf.Comma2crlf.desktop \
  ./usr/share/icons/hicolor/48x48/apps/cz.comma2crlf.Comma2crlf.png \
  ./usr/share/icons/hicolor/scalable/apps/cz.comma2crlf.Comma2crlf.svg \
  ./usr/share/metainfo/cz.comma2crlf.Comma2crlf.metainfo.xml \
  ./usr/share/doc/comma2crlf/copyright \
  ./usr/share/doc/comma2crlf/changelog.gz \
  ./usr/share/man/man1/comma2crlf.1.gz; do
  grep -qxF "$path" <<<"$contents" || fail "$path is missing from the package"
done

[[ $(dpkg-deb -f "$deb" Package) == comma2crlf ]] || fail "wrong package name"
dpkg-deb -x "$deb" "$work/root"
program=$work/root/usr/bin/comma2crlf
[[ -x $program ]] || fail "the binary is not executable"

# The changelog's newest entry is this very version, and the copyright file
# is the machine-readable kind.
version=$(dpkg-deb -f "$deb" Version)
newest=$(zcat "$work/root/usr/share/doc/comma2crlf/changelog.gz" | head -n 1)
[[ $newest == "comma2crlf ($version) "* ]] || fail "the changelog starts with \"$newest\", not version $version"
head -n 1 "$work/root/usr/share/doc/comma2crlf/copyright" |
  grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"

# --- Dependencies -----------------------------------------------------------

# The package names of a relation field: alternatives split apart, version
# constraints and architecture qualifiers dropped.
relation_names() { tr ',|' '\n\n' <<<"$1" | sed -E 's/^ +//; s/[ (:].*//' | grep -v '^$' || true; }

# The packages that own a file. dpkg knows a file by the path its package
# ships: with /lib a link to /usr/lib, the loader's path may name the same
# file by another path than the one dpkg registered.
owners_of() {
  local path=$1 candidate found
  for candidate in "$path" "/usr$path" "${path#/usr}" "$(readlink -f "$path")"; do
    found=$(dpkg-query -S "$candidate" 2>/dev/null | sed -n 's/^\([^ ].*\): \/.*$/\1/p' |
      grep -v '^diversion by' | tr ',' '\n' | sed -E 's/^ +//; s/:.*//' | sort -u) || true
    if [[ -n $found ]]; then
      echo "$found"
      return 0
    fi
  done
  return 1
}

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
depended=$(relation_names "$depends")
recommended=$(relation_names "$recommends")

# Every library the binary names (its NEEDED entries), found as the loader
# finds it, must come from a package the binary depends on.
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[[ -n $needed ]] || fail "the binary names no library: not the dynamically linked program expected"
# Found in the system's folders alone: a search path of the binary's own
# ($ORIGIN/../lib, as Qt's project setup would give it) would let whatever
# lies beside it stand in for them.
search_path=$(readelf -d "$program" | grep -E '\((RUNPATH|RPATH)\)') &&
  fail "the binary carries a library search path: $search_path"
loaded=$(ldd "$program")
if grep -q 'not found' <<<"$loaded"; then echo "$loaded" >&2; fail "unresolved libraries"; fi
declare -A library_path=()
while read -r library; do
  path=$(awk -v name="$library" '$1 == name && $2 == "=>" {print $3}' <<<"$loaded")
  [[ -n $path ]] || fail "the loader does not say where $library comes from"
  library_path[$library]=$path
  owners=$(owners_of "$path") || fail "no package owns $path ($library)"
  grep -qxF -f <(echo "$owners") <<<"$depended" ||
    fail "$library comes from $(echo $owners), which Depends lacks: $depends"
done <<<"$needed"

# Qt loads its platform plugins at run time, which no linker records: the
# X11 one must come with the package, the Wayland one by default. They lie
# in the plugin folder beside the Qt the binary loads.
gui=${library_path[libQt6Gui.so.6]:-}
[[ -n $gui ]] || fail "the binary does not link libQt6Gui.so.6"
platforms=$(dirname "$(readlink -f "$gui")")/qt6/plugins/platforms
check_plugin() {  # FILE FIELD_NAME NAMES_IN_FIELD FIELD
  [[ -f $platforms/$1 ]] || fail "this machine has no $platforms/$1 to check against"
  local owners
  owners=$(owners_of "$platforms/$1") || fail "no package owns $platforms/$1"
  grep -qxF -f <(echo "$owners") <<<"$3" ||
    fail "$1 comes from $(echo $owners), which $2 lacks: $4"
}
check_plugin libqxcb.so Depends "$depended" "$depends"
check_plugin libqwayland-generic.so Recommends "$recommended" "$recommends"

# --- Manual page --------------------------------------------------------------

# It renders without a complaint from man or groff and quotes the program's
# messages as the program writes them: the Czech texts, and the I/O failure
# texts of the codes the Linux file layer reports (posix_error.cpp), each with
# the full stop the failure box adds.
page=$work/root/usr/share/man/man1/comma2crlf.1.gz
manual=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man --warnings --nj --nh -l "$page" 2>"$work/man.log" |
  tr -s ' ') || { cat "$work/man.log" >&2; fail "man cannot render the manual page"; }
[[ ! -s $work/man.log ]] || { cat "$work/man.log" >&2; fail "man complains about the manual page"; }
# Read from the sources whatever their line breaks (perl-base is essential).
texts=$(perl -0777 -ne 'print "$2\n" while /string_view (input_missing|comma_count|character_count|done) =\s*"([^"]*)";/g' \
  "$source_dir/shell/common/texts.h" | sed 's/ *$//')
[[ $(wc -l <<<"$texts") -eq 4 ]] || fail "expected four messages in texts.h, found: $texts"
for code in 2 3 4 5 101; do
  text=$(perl -0777 -ne "print \$1 if /case $code:\\s*return \"([^\"]*)\";/" "$source_dir/shell/common/failure_text.cpp")
  [[ -n $text ]] || fail "failure_text.cpp has no text for code $code"
  texts+=$'\n'"$text."
done
texts+=$'\n'"I/O error 32."
while read -r text; do
  grep -qF -- "$text" <<<"$manual" || fail "the manual page does not quote \"$text\""
done <<<"$texts"

# With no display at all the program ends at once with status 0 and says why
# in the one line that the manual page quotes.
status=0
(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM \
  timeout 20 "$program" >"$work/no_display.out" 2>"$work/no_display.err") || status=$?
[[ $status -eq 0 ]] || { cat "$work/no_display.err" >&2; fail "without a display the program ended with status $status"; }
[[ $(wc -l <"$work/no_display.err") -eq 1 ]] ||
  { cat "$work/no_display.err" >&2; fail "without a display the program did not write one line"; }
grep -qF -- "$(cat "$work/no_display.err")" <<<"$manual" ||
  fail "the manual page does not quote \"$(cat "$work/no_display.err")\""

# --- The binary starts ------------------------------------------------------

# Headless, in an empty folder, with options it must ignore: it has to stay
# up with its window until it is stopped, and touch nothing.
mkdir "$work/folder"
(cd "$work/folder" && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
  "$program" -platform xcb -style windows >"$work/program.log" 2>&1) &
pid=$!
for _ in $(seq 20); do
  kill -0 "$pid" 2>/dev/null || { cat "$work/program.log" >&2; fail "the program ended by itself"; }
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid" || true
[[ -z $(ls -A "$work/folder") ]] || fail "the program wrote into its folder: $(ls -A "$work/folder")"
echo "package_test: $(basename "$deb") holds the program, its documents and its dependencies, and starts"
