#!/usr/bin/env bash
# Rebuilds comma2crlf.ico, the program's Windows icon, from the project's SVG
# icon (needs rsvg-convert from librsvg2-bin and ImageMagick's convert).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
svg=$here/../../packaging/icons/cz.comma2crlf.Comma2crlf.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 16 32 48 256; do
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$work/$size.png"
done
convert "$work/16.png" "$work/32.png" "$work/48.png" "$work/256.png" "$here/comma2crlf.ico"
