#!/usr/bin/env bash
# Takes the README's screenshots from the real program: the window before
# Start and the summary box after it, under Xvfb with openbox, in a scratch
# folder with a small curve.txt. Writes docs/screenshots/window.png and
# docs/screenshots/summary.png.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out_dir=$source_dir/docs/screenshots
build_dir=$source_dir/build/screenshots

bash "$source_dir/scripts/install-deps.sh" build test docs
cmake -S "$source_dir" -B "$build_dir" --preset release \
  -DCOMMA2CRLF_BUILD_TESTS=OFF -DCOMMA2CRLF_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target comma2crlf >/dev/null
program=$build_dir/app/comma2crlf

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 30 s for a command to succeed (Xvfb starts slowly on a busy machine).
wait_for() {
  for _ in $(seq 300); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "screenshots: gave up waiting for: $*" >&2
  return 1
}

display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=:$display
wait_for xdpyinfo
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

# The outer frame of a client window: x y width height.
frame_of() {
  local client=$1 x y w h left right top bottom
  eval "$(xwininfo -id "$client" | awk '
    /Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}
    /Width:/ {print "w=" $NF} /Height:/ {print "h=" $NF}')"
  IFS=', ' read -r left right top bottom < <(xprop -id "$client" _NET_FRAME_EXTENTS | sed 's/.*= //')
  echo "$((x - left)) $((y - top)) $((w + left + right)) $((h + top + bottom))"
}

# Saves the outer frame of a window, a few pixels of desktop around it.
shoot() {
  local client=$1 file=$2 x y w h margin=6
  read -r x y w h < <(frame_of "$client")
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "$((w + 2 * margin))x$((h + 2 * margin))+$((x - margin))+$((y - margin))" +repage \
    "$file"
}

window_named() {  # pid, title pattern
  xdotool search --all --pid "$1" --name "$2" 2>/dev/null | head -1
}

mkdir "$work/folder"
printf '12.5,13.1,12.9,14.2,15.0' >"$work/folder/curve.txt"
(cd "$work/folder" && exec "$program" 2>"$work/program.log") &
pid=$!
pids+=("$pid")

wait_for sh -c "test -n \"\$(xdotool search --all --pid $pid --name Konverze)\""
window=$(window_named "$pid" 'Konverze')
wait_for sh -c "xprop -id $window _NET_FRAME_EXTENTS | grep -q ="
sleep 0.5  # let it paint
mkdir -p "$out_dir"
shoot "$window" "$out_dir/window.png"

xdotool windowactivate --sync "$window"
xdotool mousemove --window "$window" 165 164 click 1
wait_for sh -c "test -n \"\$(xdotool search --all --pid $pid --name '^Confirm$')\""
box=$(window_named "$pid" '^Confirm$')
wait_for sh -c "xprop -id $box _NET_FRAME_EXTENTS | grep -q ="
sleep 0.5
shoot "$box" "$out_dir/summary.png"

xdotool windowactivate --sync "$box"
xdotool key Return
status=0
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid" || status=$?
[[ $status -eq 0 ]] || { echo "screenshots: the program ended with $status" >&2; exit 1; }
echo "screenshots: wrote $out_dir/window.png and $out_dir/summary.png"
