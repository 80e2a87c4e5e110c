#!/usr/bin/env bash
# Runs a command inside a private headless desktop: Xvfb, a session D-Bus with the
# accessibility bus, the openbox window manager and a PulseAudio server with a null
# "speaker" sink and a null "microphone" source. Everything is torn down afterwards and
# the command's exit code is returned.
#
#   scripts/desktop-session.sh <command> [args...]
#
# QUILLORY_SESSION_TRAY=1 also starts an XEmbed tray (trayer).
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)

if [ "${QUILLORY_IN_SESSION:-}" != 1 ]; then
  session_root=$(mktemp -d /tmp/quillory-session.XXXXXX)
  chmod 700 "$session_root"
  exec 3> "$session_root/display"
  Xvfb -nolisten tcp -screen 0 1920x1080x24 -displayfd 3 >"$session_root/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 1 100); do
    [ -s "$session_root/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$session_root/display" ]; then
    echo "desktop-session: Xvfb did not start" >&2
    cat "$session_root/xvfb.log" >&2
    kill "$xvfb_pid" 2>/dev/null
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$session_root/display")"
  for _ in $(seq 1 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
  done
  export QUILLORY_IN_SESSION=1 QUILLORY_SESSION_ROOT="$session_root"
  dbus-run-session -- "$here/desktop-session.sh" "$@"
  rc=$?
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$session_root"
  exit $rc
fi

# Inside the session bus.
root=$QUILLORY_SESSION_ROOT
export XDG_RUNTIME_DIR="$root/runtime" XDG_CONFIG_HOME="$root/config"
export XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress >/dev/null 2>&1 || true

pids=()
# openbox now and then fails to open a freshly started Xvfb display and exits at once:
# start it again (up to three times) until it announces itself.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for _attempt in 1 2 3; do
  openbox --sm-disable >>"$root/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 100); do
    wm_ready && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  wm_ready && break
  kill "$wm_pid" 2>/dev/null
  wait "$wm_pid" 2>/dev/null
done
pids+=("$wm_pid")

if [ "${QUILLORY_SESSION_TRAY:-0}" = 1 ] && command -v trayer >/dev/null; then
  trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
  pids+=($!)
fi

if command -v pulseaudio >/dev/null; then
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=file:"$root/pulse.log" \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=quillory_speakers sink_properties=device.description=Speakers" \
    -L "module-null-sink sink_name=quillory_mic_feed sink_properties=device.description=MicFeed" \
    -L "module-remap-source master=quillory_mic_feed.monitor source_name=quillory_mic source_properties=device.description=Microphone" \
    >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.05
  done
  pactl set-default-sink quillory_speakers >/dev/null 2>&1 || true
  pactl set-default-source quillory_mic >/dev/null 2>&1 || true
fi

"$@"
rc=$?
for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
exit $rc
