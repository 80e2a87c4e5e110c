#!/usr/bin/env bash
# Installs what is needed, builds Quillory, starts the local backend and runs the product on
# the current X display. Without a display it opens a private headless desktop (Xvfb with a
# window manager and a tray) and runs there; pass a command after "--" to run it beside the
# product in that desktop (for example a screenshot).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${QUILLORY_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quillory app $(cmake --build "$build" --target help 2>/dev/null | grep -q '^quillory-backend:' && echo quillory-backend)

if [ -z "${DISPLAY:-}" ] && [ "${QUILLORY_IN_SESSION:-}" != 1 ]; then
  echo "No X display: starting a private headless desktop." >&2
  QUILLORY_SESSION_TRAY=1 exec scripts/desktop-session.sh "$0" "$@"
fi

backend_pid=
stop_backend() {
  if [ -n "$backend_pid" ]; then
    kill "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
}
trap stop_backend EXIT

if [ -x "$build/bin/quillory-backend" ] && [ -z "${QUILLORY_BACKEND_URL:-}" ]; then
  "$build/bin/quillory-backend" &
  backend_pid=$!
  for _ in $(seq 1 100); do
    (exec 3<>/dev/tcp/127.0.0.1/8765) 2>/dev/null && break
    kill -0 "$backend_pid" 2>/dev/null || { echo "The backend did not start." >&2; backend_pid=; break; }
    sleep 0.1
  done
fi

extra=()
if [ "${1:-}" = "--" ]; then shift; extra=("$@"); fi

if [ ${#extra[@]} -gt 0 ]; then
  "$build/bin/quillory" &
  app_pid=$!
  "${extra[@]}" || true
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
else
  "$build/bin/quillory"
fi
