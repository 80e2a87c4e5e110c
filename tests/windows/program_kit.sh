# Shared by the tests of the Windows program under Wine (sourced): `run` (cmake/wine-run.sh),
# `fail` counting failures, and `start_program <quillory.exe> <log>`, which starts the program
# with its trace marks in <log>, sets `pid` and waits for its first frame (exits the test when
# none comes).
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
