#!/usr/bin/env bash
# Takes the README's screenshots (docs/screenshots/*.png): runs the end-to-end tests (the
# writing flow, the office tools, a recorded meeting, personal tools and the catalog lab) in a
# private desktop with a compositor (so the orb's transparent corners show the desktop) and a
# plain backdrop, saving the window at each step; then once more on a desktop without a
# compositor, as many X11 set-ups are (docs/screenshots/no-compositor/).
#
#   scripts/screenshots.sh [build-dir]     (after scripts/test.sh or a build of the tests)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots
mkdir -p "$out" "$out/no-compositor"
# Runs the test in a fresh private desktop, saving into $1; $2 is the compositor to start
# first, or empty for none.
take() {
  "$root/scripts/desktop-session.sh" bash -c '
    xsetroot -solid "#c8d2de"
    if [ -n "$3" ]; then
      "$3" >/dev/null 2>&1 &
      sleep 0.5
    fi
    QUILLORY_SCREENSHOT_DIR="$1" "$2/tests/screens_end_to_end_tests"
    QUILLORY_SCREENSHOT_DIR="$1" "$2/tests/office_end_to_end_tests"
    QUILLORY_SCREENSHOT_DIR="$1" "$2/tests/meeting_end_to_end_tests"
    QUILLORY_SCREENSHOT_DIR="$1" "$2/tests/personal_tools_end_to_end_tests"
  ' _ "$1" "$build" "$2"
}
take "$out" xcompmgr
take "$out/no-compositor" ""
