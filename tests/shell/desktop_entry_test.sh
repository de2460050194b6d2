#!/usr/bin/env bash
# The desktop entry as a file manager uses it: valid, offered for curve.txt,
# and "Open With" on a curve.txt starts the program in that file's folder,
# with no argument, whatever the folder's name. GLib's own launcher (gio
# launch, as GNOME's Files uses) starts the entry; a stand-in for the
# program, first on PATH, notes where it was started and with what.
# Usage: desktop_entry_test.sh ENTRY
set -euo pipefail
entry=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "desktop_entry_test: $*" >&2; exit 1; }

for tool in desktop-file-validate update-desktop-database gio; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing (bash scripts/install-deps.sh test installs desktop-file-utils and libglib2.0-bin)"
done

said=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $said"
[[ -z $said ]] || fail "desktop-file-validate: $said"

# The stand-in notes its folder, its number of arguments and the arguments,
# each ended by a NUL, in a file named by its process id.
mkdir "$work/bin" "$work/home" "$work/notes"
cat >"$work/bin/comma2crlf" <<'EOF'
#!/bin/sh
{ printf '%s\0' "$(pwd -P)" "$#"; printf '%s\0' "$@"; } >"$COMMA2CRLF_NOTES/$$"
EOF
chmod +x "$work/bin/comma2crlf"

# A session of its own: no user's settings or other applications, and the
# entry installed as the package installs it.
mkdir -p "$work/data/applications"
cp "$entry" "$work/data/applications/"
update-desktop-database "$work/data/applications"
session=(env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" LC_ALL=C.UTF-8
  XDG_DATA_DIRS="$work/data" XDG_DATA_HOME="$work/home/.local/share"
  XDG_CONFIG_HOME="$work/home/.config" XDG_CONFIG_DIRS="$work/config"
  COMMA2CRLF_NOTES="$work/notes")

# GLib offers the entry for what curve.txt is.
printf '1,2,3\n' >"$work/curve.txt"
type=$("${session[@]}" gio info -a standard::content-type "$work/curve.txt" |
  sed -n 's/^ *standard::content-type: //p')
[[ $type == text/plain ]] || fail "curve.txt is taken for \"$type\", not text/plain"
# (Read whole before it is searched: grep -q would stop reading at the
# match, and gio, writing on into the closed pipe, would end the pipeline
# with SIGPIPE.)
offered=$("${session[@]}" gio mime text/plain)
grep -qxF $'\t'"$(basename "$entry")" <<<"$offered" ||
  fail "GLib does not offer $(basename "$entry") for text/plain"

# Starts the entry from FOLDER with the files given, as a file manager
# does, and prints what the launch said. Through the pipe it ends only once
# everything it started has ended (they share its standard error), so the
# stand-in's note, if any, is whole by then.
start_entry() {
  local from=$1
  shift
  rm -f "$work/notes/"*
  (cd "$from" && "${session[@]}" gio launch "$work/data/applications/$(basename "$entry")" "$@") 2>&1 |
    cat
}

# Starts the entry and prints the stand-in's note, a field a line.
launch() {
  start_entry "$@" >"$work/launch.log" || fail "gio launch failed for: $* ($(cat "$work/launch.log"))"
  local notes=("$work/notes/"[0-9]*)
  [[ -e ${notes[0]} ]] || fail "the program was not started for: $* ($(cat "$work/launch.log"))"
  [[ ${#notes[@]} -eq 1 ]] || fail "the program was started ${#notes[@]} times for: $*"
  tr '\0' '\n' <"${notes[0]}"
}

# Started as the program is started: in FOLDER, with no argument.
expect_started_in() {
  local folder=$1 note
  shift
  note=$(launch "$@")
  local expected
  expected=$(realpath "$folder")$'\n0'
  [[ $note == "$expected" ]] ||
    fail "for \"$*\" the program was started as $(printf '%q' "$note"), not in $(printf '%q' "$folder") with no argument"
}

# Names that break a command built by pasting the path into it: spaces and
# Czech letters, the shell's quotes, its expansions and its separators, a
# leading dash, the entry's field codes, a line break.
names=(
  "Měření topení 2026"
  'a "quoted" name'
  "it's here"
  'back\slash \\ twice'
  '$HOME and ${HOME}'
  '`touch injected` $(touch injected)'
  '; & | < > * ? # ~ ( )'
  '-n'
  '%f %% %u'
  $'two\nlines'
  'trailing space '
)
for name in "${names[@]}"; do
  folder=$work/files/$name
  mkdir -p "$folder"
  printf '1,2,3\n' >"$folder/curve.txt"
  expect_started_in "$folder" "$work" "$folder/curve.txt"
done
[[ ! -e $work/injected && ! -e $work/files/injected ]] || fail "a folder's name ran as a command"

# A file right at the top of a folder tree, and one given as a URI.
expect_started_in / "$work" /curve.txt
uri_folder="$work/files/Měření topení 2026"
expect_started_in "$uri_folder" "$work" "file://$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$uri_folder")/curve.txt"

# A folder that is gone by the time the entry starts: no run in some other
# folder, and the shell says why.
said=$(start_entry "$work" "$work/gone/curve.txt") || fail "gio launch failed: $said"
notes=("$work/notes/"[0-9]*)
[[ ! -e ${notes[0]} ]] || fail "with its folder gone the program was started as $(tr '\0' ' ' <"${notes[0]}")"
grep -qF "$work/gone" <<<"$said" || fail "the shell did not say why it started nothing: $said"

# From the menu, with no file, it starts where the desktop starts it.
mkdir "$work/desktop"
expect_started_in "$work/desktop" "$work/desktop"

echo "desktop_entry_test: $(basename "$entry") starts the program in the folder of each of ${#names[@]} names, nowhere for a folder that is gone, and from the menu where the desktop is"
