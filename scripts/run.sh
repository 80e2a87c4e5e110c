#!/usr/bin/env bash
# Installs what is needed, builds Quillory, starts the local backend and runs the product on
# the current X display. Without a display it opens a private headless desktop (Xvfb with a
# window manager and a tray) and runs there; pass a command after "--" to run it beside the
# product in that desktop (for example a screenshot).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLORY_BUILD_DIR:-build}
# QUILLORY_RUN_SKIP_SETUP=1 runs what is already built (the launcher's own test does).
if [ "${QUILLORY_RUN_SKIP_SETUP:-}" != 1 ]; then
  scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target quillory app $(cmake --build "$build" --target help 2>/dev/null | grep -q '^quillory-backend:' && echo quillory-backend)
fi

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

# Whether something listens on the loopback port.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# The pid that the backend answering on the port reports in /health, or nothing.
health_pid() {
  local fd line length=0 body=
  exec {fd}<>"/dev/tcp/127.0.0.1/$1" 2>/dev/null || return 0
  printf 'GET /health HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&"$fd"
  # The service may keep the connection open: read the headers, then exactly the body.
  while IFS= read -r -t 2 -u "$fd" line; do
    line=${line%$'\r'}
    [ -z "$line" ] && break
    case "${line,,}" in content-length:*) length=${line#*:}; length=${length// /} ;; esac
  done
  if [ "$length" -gt 0 ] 2>/dev/null; then
    IFS= read -r -t 2 -N "$length" -u "$fd" body || true
  fi
  exec {fd}>&-
  printf '%s' "$body" | sed -n 's/.*"pid":[[:space:]]*\([0-9][0-9]*\).*/\1/p'
}
free_port() {
  local p
  for p in $(seq 8766 8865); do
    port_in_use "$p" || { echo "$p"; return 0; }
  done
  return 1
}

if [ -x "$build/bin/quillory-backend" ] && [ -z "${QUILLORY_BACKEND_URL:-}" ]; then
  port=${QUILLORY_BACKEND_PORT:-8765}
  if port_in_use "$port"; then
    # Another user's or another session's backend: never talk to it by mistake.
    taken=$port
    port=$(free_port) || { echo "Port $taken is in use and no free port was found between 8766 and 8865; stop the other backend or set QUILLORY_BACKEND_URL." >&2; exit 1; }
    echo "Port $taken is in use by another program; this session's backend uses port $port." >&2
  fi
  "$build/bin/quillory-backend" --port "$port" &
  backend_pid=$!
  answered=
  for _ in $(seq 1 100); do
    if ! kill -0 "$backend_pid" 2>/dev/null; then
      echo "The backend did not start on port $port (see its messages above)." >&2
      backend_pid=
      exit 1
    fi
    if port_in_use "$port"; then
      answer=$(health_pid "$port")
      if [ "$answer" = "$backend_pid" ]; then answered=1; break; fi
      if [ -n "$answer" ]; then
        echo "A different backend (process $answer) answers on port $port, not the one this script started; stopping." >&2
        exit 1
      fi
    fi
    sleep 0.1
  done
  if [ -z "$answered" ]; then
    echo "The backend started on port $port but did not answer /health; stopping." >&2
    exit 1
  fi
  export QUILLORY_BACKEND_URL="http://127.0.0.1:$port"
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
