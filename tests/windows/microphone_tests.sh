#!/usr/bin/env bash
# Plays a flite phrase into the session's microphone (PulseAudio's quillory_mic_feed sink, whose
# monitor is the "Microphone" source) while microphone_tests.exe captures it under Wine.
#   microphone_tests.sh <microphone_tests.exe>
set -uo pipefail
program=$1
run=$(cd "$(dirname "$0")/../.." && pwd)/cmake/wine-run.sh
phrase=$(mktemp --suffix=.wav)
trap 'rm -f "$phrase"' EXIT
flite -voice slt -t "Please send the minutes to the team by Friday." -o "$phrase" || exit 1
export QUILLORY_PHRASE_WAV="Z:${phrase//\//\\}"
coproc TEST { "$run" "$program" 2>&1; }
test_pid=$TEST_PID
while IFS= read -r line <&"${TEST[0]}"; do
  line=${line%$'\r'}
  echo "$line"
  if [ "$line" = capturing ]; then
    (sleep 1; paplay --device=quillory_mic_feed "$phrase"; sleep 0.5; paplay --device=quillory_mic_feed "$phrase") &
  fi
done
wait "$test_pid"
