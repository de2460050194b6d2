#!/usr/bin/env bash
# Makes every download twice and compares them byte for byte. The first time
# here (`cmake --workflow --preset dist`, whose Windows zips pack the exe of
# the windows and windows-x64 trees the Windows tests ran in); the second
# from a fresh clone of the last commit in another, deeper folder, minutes
# later, under another umask and time zone. A file that differs is named
# with its first differing byte. With uncommitted changes here, both runs are
# fresh clones of the last commit, since that is what the source archive
# holds.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d /tmp/comma2crlf-reproducible.XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() { echo "check-reproducible: $*" >&2; exit 1; }

dist() {  # WHICH SOURCE_DIR LOG: cmake --workflow --preset dist there, timed
  local started=$SECONDS
  (cd "$2" && cmake --workflow --preset dist >"$3" 2>&1) || { tail -n 40 "$3" >&2; fail "the dist workflow failed in $2"; }
  echo "check-reproducible: $1 run in $2: $((SECONDS - started)) s"
}

# Both runs build this commit, even should another be made meanwhile.
commit=$(git -C "$source_dir" rev-parse HEAD)
clone() {  # FOLDER
  git clone -q --no-checkout "$source_dir" "$1"
  git -C "$1" -c advice.detachedHead=false checkout -q "$commit"
}

if [[ -n $(git -C "$source_dir" status --porcelain --untracked-files=no) ]]; then
  echo "check-reproducible: both runs build the last commit in clones" >&2
  first=$work/a/comma2crlf
  clone "$first"
else
  first=$source_dir
fi
dist first "$first" "$work/first.log"
if [[ $first == "$source_dir" && ( -n $(git -C "$source_dir" status --porcelain --untracked-files=no) ||
      $(git -C "$source_dir" rev-parse HEAD) != "$commit" ) ]]; then
  fail "the working tree changed during the first run: run again"
fi

second=$work/b/another/place/comma2crlf
clone "$second"
(umask 0002 && export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 && dist second "$second" "$work/second.log")

a=$first/build/dist/out
b=$second/build/dist/out
(cd "$a" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the files in $a"
[[ $(ls "$a") == $(ls "$b") ]] || fail "the runs made different files: $(ls "$a" | tr '\n' ' ')/ $(ls "$b" | tr '\n' ' ')"
[[ $(wc -l <"$a/SHA256SUMS") -eq 4 ]] || fail "SHA256SUMS lists $(wc -l <"$a/SHA256SUMS") files, not 4"
status=0
for file in "$a"/*; do
  name=$(basename "$file")
  difference=$(cmp "$file" "$b/$name" 2>&1) || { echo "check-reproducible: $name differs: $difference" >&2; status=1; }
done
[[ $status -eq 0 ]] || fail "the downloads are not reproducible"

# The Windows zips hold the very exe the Windows tests ran on.
if [[ $first == "$source_dir" ]]; then
  for pair in x64:windows-x64 x86:windows; do
    zip=$(ls "$a"/comma2crlf-*-windows-"${pair%%:*}".zip)
    mkdir "$work/${pair%%:*}"
    (cd "$work/${pair%%:*}" && cmake -E tar xf "$zip")
    cmp "$work/${pair%%:*}"/*/comma2crlf.exe "$source_dir/build/${pair#*:}/app/comma2crlf.exe" ||
      fail "$(basename "$zip") does not hold build/${pair#*:}/app/comma2crlf.exe"
  done
fi
echo "check-reproducible: $(ls "$a" | wc -l) files identical byte for byte:"
cat "$a/SHA256SUMS"
