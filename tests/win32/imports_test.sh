#!/usr/bin/env bash
# The program's imports, as the Windows loader resolves them before main():
# only system libraries that every Windows from Vista on has, and from
# ole32 only COM's oldest functions. Anything newer (Windows 7's
# ChangeWindowMessageFilterEx, Windows 10's GetDpiForWindow) is found at run
# time, or the program would not start on Vista at all.
# Usage: imports_test.sh OBJDUMP EXE
set -euo pipefail
objdump=$1
exe=$2

fail() { echo "imports_test: $*" >&2; exit 1; }

# Each library's block: "DLL Name: X", then a line per function up to a
# blank line: address, hint, name in Debian 12's binutils; address, ordinal
# ("<none>" for an import by name), hint in hex, name in Debian 13's.
imports=$("$objdump" -p "$exe" | awk '
  /DLL Name:/ { dll = tolower($3); next }
  /^$/ { dll = "" }
  dll != "" && NF == 3 && $2 ~ /^[0-9]+$/ { print dll, $3 }
  dll != "" && NF == 4 && $2 == "<none>" && $3 ~ /^[0-9a-f]+$/ { print dll, $4 }')
[[ -n $imports ]] || fail "no imports read from $exe"

libraries=$(awk '{ print $1 }' <<<"$imports" | sort -u | tr '\n' ' ')
[[ $libraries == "comctl32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll user32.dll " ]] ||
  fail "imports from $libraries"

ole32=$(awk '$1 == "ole32.dll" { print $2 }' <<<"$imports" | sort | tr '\n' ' ')
[[ $ole32 == "CoCreateInstance CoInitializeEx CoUninitialize " ]] ||
  fail "imports from ole32.dll: $ole32"

# Found at run time where Windows has them: Windows 7's message filter,
# Windows 10's resolution of a window.
for newer in ChangeWindowMessageFilterEx GetDpiForWindow; do
  if grep -qw "$newer" <<<"$imports"; then
    fail "imports $newer, which Vista lacks"
  fi
done
echo "imports_test: $(wc -l <<<"$imports") functions from $libraries"
