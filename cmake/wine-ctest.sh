#!/usr/bin/env bash
# Runs the cross-built Windows tests under Wine inside the current desktop session:
#   cmake/wine-ctest.sh <build-dir> [extra ctest arguments]
# A fresh Wine prefix is made for the run (about 14 s) and removed afterwards. A persistent
# wineserver and one warm-up program come first, so each test does not pay Wine's start-up and
# Wine's background services do not inherit (and hold open) CTest's output pipe.
set -uo pipefail
build=$1
shift
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

export WINEPREFIX=${QUILLORY_WINEPREFIX:-$(mktemp -d /tmp/quillory-wine.XXXXXX)}
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
cleanup() {
  "$wineserver" -k >/dev/null 2>&1
  "$wineserver" -w >/dev/null 2>&1
  [ -n "${QUILLORY_WINEPREFIX:-}" ] || rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

"$wine" wineboot -i </dev/null >/dev/null 2>&1
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" cmd /c exit </dev/null >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure "$@"
