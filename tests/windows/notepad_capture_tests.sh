#!/usr/bin/env bash
# The Windows program under Wine captures the text selected in Wine's Notepad: Notepad holds a
# text with a word selected and the keyboard focus, the global hotkey is pressed through
# SendInput, and the host reads the selection from Notepad's edit control (Wine has no UI
# Automation) and answers the module "ok"; Notepad's text and selection are left as they were
# (read back with WM_GETTEXT and EM_GETSEL).
#   notepad_capture_tests.sh <quillory.exe> <send_hotkey.exe> <notepad_text.exe>
# Runs inside cmake/wine-ctest.sh (its WINEPREFIX and wineserver); QUILLORY_WINE_DLL_DIRS names
# the folders of the Qt and runtime DLLs.
set -uo pipefail
program=$1
hotkey=$2
notepad_text=$3
source "$(dirname "$0")/program_kit.sh"
log=$(mktemp)
cleanup() {
  "$run" taskkill /IM quillory.exe /F </dev/null >/dev/null 2>&1
  "$run" taskkill /IM notepad.exe /F </dev/null >/dev/null 2>&1
  rm -f "$log"
}
trap cleanup EXIT

start_program "$program" "$log"

"$run" notepad </dev/null >/dev/null 2>&1 &
text="Their going to the meeting tomorow."
# "going to the meeting tomorow" is selected (characters 6 to 34).
"$run" "$notepad_text" set "$text" 6 34 </dev/null || fail "Notepad did not come forward with the text"
sleep 0.5

"$run" "$hotkey" </dev/null >/dev/null 2>&1 || fail "SendInput failed"
for _ in $(seq 1 40); do
  grep -q "quillory-trace capture-done" "$log" && break
  sleep 0.25
done
result=$(sed -n 's/^quillory-trace capture-\([a-z_]*\) .*/\1/p' "$log" | grep -vx 'start\|done' | head -1)
echo "capture: ${result:-nothing}"
[ "$result" = ok ] || { fail "the capture from Notepad answered '${result:-nothing}'"; cat "$log"; }

readback=$("$run" "$notepad_text" get </dev/null | tr -d '\r')
expected=$(printf '%s\n6 34' "$text")
[ "$readback" = "$expected" ] || fail "Notepad holds '$readback' after the capture, expected '$expected'"

[ "$failures" -eq 0 ] && echo "PASS: the selection in Wine's Notepad captured by the program"
exit $((failures > 0))
