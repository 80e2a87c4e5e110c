# Shared by the tests of the Windows program under Wine (sourced): `run` (cmake/wine-run.sh),
# `fail` counting failures, `start_program <quillory.exe> <log>` (starts the program with its
# trace marks in <log>, sets `pid`, waits for its first frame and ends the test when none
# comes), and the helpers that find the program's X window and the part of it that shows.
run=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/cmake/wine-run.sh
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
start_program() {
  QUILLORY_TRACE=1 "$run" "$1" </dev/null >"$2" 2>&1 &
  pid=$!
  for _ in $(seq 1 120); do
    grep -q "quillory-trace first-frame" "$2" && return 0
    sleep 0.5
  done
  fail "no first frame"
  cat "$2"
  exit 1
}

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
# Waits up to 10 s for the window <id> to show more than the orb (the menu or a panel); sets
# x y w h to the shown part.
wait_for_menu() {
  for _ in $(seq 1 40); do
    if box=$(shown_box "$1"); then
      read -r x y w h <<<"$box"
      [ "$w" -gt 200 ] && [ "$h" -gt 200 ] && return 0
    fi
    sleep 0.25
  done
  return 1
}
