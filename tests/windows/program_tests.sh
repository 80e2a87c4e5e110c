#!/usr/bin/env bash
# The Windows program under Wine in the desktop session: it draws its first frame with the orb
# in view (the window cut to it, no black box), and the global hotkey, pressed through
# SendInput, reaches the module, which captures and opens its menu beside the orb.
#   program_tests.sh <quillory.exe> <send_hotkey.exe> <screenshot folder>
# Runs inside cmake/wine-ctest.sh (its WINEPREFIX and wineserver); QUILLORY_WINE_DLL_DIRS names
# the folders of the Qt and runtime DLLs.
set -uo pipefail
program=$1
hotkey=$2
shots=$3
here=$(cd "$(dirname "$0")" && pwd)
run=$here/../../cmake/wine-run.sh
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
mkdir -p "$shots"
log=$(mktemp)
cleanup() { "$run" taskkill /IM quillory.exe /F </dev/null >/dev/null 2>&1; rm -f "$log"; }
trap cleanup EXIT

QUILLORY_TRACE=1 "$run" "$program" </dev/null >"$log" 2>&1 &
for _ in $(seq 1 120); do
  grep -q "quillory-trace first-frame" "$log" && break
  sleep 0.5
done
grep -q "quillory-trace first-frame" "$log" || { fail "no first frame"; cat "$log"; exit 1; }

# The host's X window and the part of it that shows (its shape, cut by the window region).
window_id() { xwininfo -root -tree | awk '/"Quillory"/ && !/ 1x1\+/ {print $1; exit}'; }
shown_box() { # prints "x y w h" of the shown part in screen coordinates
  local id=$1 geo ext
  geo=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
  ext=$(xwininfo -shape -id "$id" | sed -n 's/.*Window shape extents: *\([0-9]*\)x\([0-9]*\)+\(-*[0-9]*\)+\(-*[0-9]*\).*/\1 \2 \3 \4/p')
  [ -n "$ext" ] || return 1
  set -- $geo $ext
  echo "$(($1 + $5)) $(($2 + $6)) $3 $4"
}
brightest() { # the brightest channel value (0..1) in the box "x y w h" of screenshot $1
  convert "$1" -crop "$4x$5+$2+$3" -format '%[fx:maxima]' info:
}

sleep 1
id=$(window_id)
[ -n "$id" ] || fail "no Quillory window on the X server"
box=$(shown_box "$id") || fail "the window is not cut to the orb"
import -window root "$shots/windows-orb.png"
if [ -n "${box:-}" ]; then
  read -r x y w h <<<"$box"
  # The orb alone: a small round window, drawn (an empty or black view gives 0 here).
  [ "$w" -le 120 ] && [ "$h" -le 120 ] || fail "more than the orb shows: ${w}x${h}"
  [ "$(echo "$(brightest "$shots/windows-orb.png" $x $y $w $h) > 0.5" | bc -l)" = 1 ] || fail "the orb is black"
fi

# The hotkey: the module captures (nothing is selected) and opens its menu beside the orb.
"$run" "$hotkey" </dev/null >/dev/null 2>&1 || fail "SendInput failed"
for _ in $(seq 1 40); do
  grep -q "quillory-trace capture-start" "$log" && break
  sleep 0.25
done
grep -q "quillory-trace capture-start" "$log" || fail "the hotkey did not reach the module"
opened=""
for _ in $(seq 1 40); do
  if box=$(shown_box "$id"); then
    read -r x y w h <<<"$box"
    [ "$w" -gt 200 ] && [ "$h" -gt 200 ] && { opened=yes; break; }
  fi
  sleep 0.25
done
[ -n "$opened" ] || fail "no menu opened after the hotkey"
sleep 0.5
import -window root "$shots/windows-menu.png"
if [ -n "$opened" ]; then
  [ "$(echo "$(brightest "$shots/windows-menu.png" $x $y $w $h) > 0.5" | bc -l)" = 1 ] || fail "the menu is black"
fi

[ "$failures" -eq 0 ] && echo "PASS: first frame with the orb, hotkey, menu"
exit $((failures > 0))
