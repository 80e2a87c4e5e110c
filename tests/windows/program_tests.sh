#!/usr/bin/env bash
# The Windows program under Wine in the desktop session: it draws its first frame with the orb
# in view (the window cut to it, no black box), and the global hotkey, pressed through
# SendInput, reaches the module, which captures and opens its menu beside the orb; the tray
# icon's menu hides and shows the window, and its "Exit" ends the program with exit code 0.
#   program_tests.sh <quillory.exe> <send_hotkey.exe> <screenshot folder>
# Runs inside cmake/wine-ctest.sh (its WINEPREFIX and wineserver); QUILLORY_WINE_DLL_DIRS names
# the folders of the Qt and runtime DLLs.
set -uo pipefail
program=$1
hotkey=$2
shots=$3
source "$(dirname "$0")/program_kit.sh"
mkdir -p "$shots"
log=$(mktemp)
cleanup() { "$run" taskkill /IM quillory.exe /F </dev/null >/dev/null 2>&1; rm -f "$log"; }
trap cleanup EXIT

start_program "$program" "$log"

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
wait_for_menu "$id" && opened=yes
[ -n "$opened" ] || fail "no menu opened after the hotkey"
sleep 0.5
import -window root "$shots/windows-menu.png"
if [ -n "$opened" ]; then
  [ "$(echo "$(brightest "$shots/windows-menu.png" $x $y $w $h) > 0.5" | bc -l)" = 1 ] || fail "the menu is black"
fi

# The tray: Wine's system tray window at the top left holds the icon. Its menu (Show, Hide,
# Settings, Exit) opens above the pointer, held at the top of the screen, so its items sit at
# fixed heights there.
map_state() { xwininfo -id "$id" | awk '/Map State/ {print $3}'; }
tray=$(xwininfo -root -tree | awk '/"Wine System Tray"/ {print $1; exit}')
if [ -z "$tray" ]; then
  fail "no system tray"
else
  read -r tx ty < <(xwininfo -id "$tray" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
  icon_x=$((tx + 9)); icon_y=$((ty + 10)); item_x=$((icon_x + 33))
  choose() { # $1: the item's height on the screen
    xdotool mousemove "$icon_x" "$icon_y" click 3
    sleep 1
    xdotool mousemove "$item_x" "$1" click 1
  }
  wait_state() {
    for _ in $(seq 1 20); do [ "$(map_state)" = "$1" ] && return 0; sleep 0.25; done
    return 1
  }
  choose 27 # Hide
  wait_state IsUnMapped || fail "the tray's Hide left the window shown"
  choose 10 # Show
  wait_state IsViewable || fail "the tray's Show did not bring the window back"
  choose 70 # Exit
  for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "the tray's Exit did not end the program"
  else
    wait "$pid"
    code=$?
    [ "$code" -eq 0 ] || fail "the program ended with exit code $code after Exit"
  fi
fi

[ "$failures" -eq 0 ] && echo "PASS: first frame with the orb, hotkey, menu, tray"
exit $((failures > 0))
