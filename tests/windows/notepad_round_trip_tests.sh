#!/usr/bin/env bash
# The Notepad round trip of the Windows program under Wine: Notepad holds a sentence with a few
# words selected, the global hotkey (SendInput) makes the host read them from Notepad's edit
# control (Wine has no UI Automation) and the menu shows them; its "Polish" runs against the
# backend service (the Linux quillory-backend with its language model stand-in, reached over
# HTTP), the preview's "Replace" writes the answer back with EM_REPLACESEL, and Notepad's text,
# read back with WM_GETTEXT, is the sentence with the polished words in place.
#   notepad_round_trip_tests.sh <quillory.exe> <send_hotkey.exe> <notepad_text.exe> <backend kit>
# The backend kit is the Linux build's quillory_backend_kit. Runs inside cmake/wine-ctest.sh
# (its WINEPREFIX and wineserver); QUILLORY_WINE_DLL_DIRS names the folders of the DLLs.
set -uo pipefail
program=$1
hotkey=$2
notepad_text=$3
kit=$4
source "$(dirname "$0")/program_kit.sh"
shots=${QUILLORY_ROUND_TRIP_SHOTS:-} # a folder for its screenshots, when set
[ -n "$shots" ] && mkdir -p "$shots"
[ -x "$kit" ] || { echo "FAIL: no backend kit at $kit (build the Linux tree first: scripts/test.sh does)"; exit 1; }
log=$(mktemp)
coproc KIT { "$kit" "They are going to the meeting tomorrow" 2>&1; }
cleanup() {
  "$run" taskkill /IM quillory.exe /F </dev/null >/dev/null 2>&1
  "$run" taskkill /IM notepad.exe /F </dev/null >/dev/null 2>&1
  exec {KIT[1]}>&- 2>/dev/null
  rm -f "$log"
}
trap cleanup EXIT
read -r word url <&"${KIT[0]}"
[ "$word" = backend ] || { echo "FAIL: the backend did not start: $word $url"; exit 1; }
export QUILLORY_BACKEND_URL=$url

start_program "$program" "$log"
"$run" notepad </dev/null >/dev/null 2>&1 &
text="Their going to the meeting tomorow. See you there."
# "Their going to the meeting tomorow" is selected (characters 0 to 34).
"$run" "$notepad_text" set "$text" 0 34 </dev/null || fail "Notepad did not come forward with the text"
sleep 0.5

"$run" "$hotkey" </dev/null >/dev/null 2>&1 || fail "SendInput failed"
for _ in $(seq 1 40); do
  grep -q "quillory-trace capture-done" "$log" && break
  sleep 0.25
done
result=$(sed -n 's/^quillory-trace capture-\([a-z_]*\) .*/\1/p' "$log" | grep -vx 'start\|done' | head -1)
echo "capture: ${result:-nothing}"
[ "$result" = ok ] || { fail "the capture from Notepad answered '${result:-nothing}'"; cat "$log"; exit 1; }

# The menu with the captured text opens beside the orb.
id=$(window_id)
opened=""
wait_for_menu "$id" && opened=yes
[ -n "$opened" ] || { fail "no menu opened after the hotkey"; exit 1; }
sleep 1

[ -n "$shots" ] && import -window root "$shots/round-trip-menu.png"

# The menu's "Polish" chip, right of "Ask Quillory" and "Summarise" under the captured text,
# opens the Writing panel with the captured text as the original; its blue "Polish" button
# runs the tool against the backend, and "Replace" (disabled until the answer is there) writes
# it back. The panel sits at fixed places in the window.
xdotool mousemove $((x + 238)) $((y + 158)) click 1
sleep 2
[ -n "$shots" ] && import -window root "$shots/round-trip-panel.png"
xdotool mousemove $((x + 180)) $((y + 442)) click 1
written=""
for _ in $(seq 1 20); do
  sleep 1
  if grep -q "quillory-trace write-by-" "$log"; then written=yes; break; fi
  xdotool mousemove $((x + 132)) $((y + 489)) click 1
done
[ -n "$shots" ] && import -window root "$shots/round-trip-replaced.png"
method=$(sed -n 's/^quillory-trace write-by-\([a-z_]*\) .*/\1/p' "$log" | head -1)
[ -n "$written" ] || { fail "Replace wrote nothing"; cat "$log"; }
[ "$method" = em_replace_sel ] || fail "written by '${method:-nothing}', expected em_replace_sel"

readback=$("$run" "$notepad_text" get </dev/null | tr -d '\r' | head -1)
expected="They are going to the meeting tomorrow. See you there."
[ "$readback" = "$expected" ] || fail "Notepad holds '$readback', expected '$expected'"

[ "$failures" -eq 0 ] && echo "PASS: Notepad's selection captured, polished by the backend and replaced"
exit $((failures > 0))
