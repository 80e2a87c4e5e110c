#!/usr/bin/env bash
# The Windows installer under Wine: a silent install (/S) into the user's programs folder with its
# Start-menu entry and uninstaller, the installed program started on its own files (no build
# folder on the DLL path) until its first frame, and a silent uninstall that leaves nothing of
# it behind. The portable zip holds the same program.
#   installer_tests.sh <setup.exe> <portable.zip>
# Runs inside cmake/wine-ctest.sh (its WINEPREFIX and wineserver) in the desktop session.
set -uo pipefail
setup=$1
zip=$2
wine=/usr/lib/wine/wine64
export WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset WINEPATH QUILLORY_WINE_DLL_DIRS
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ -n "${WINEPREFIX:-}" ] || { echo "FAIL: no WINEPREFIX (run through cmake/wine-ctest.sh)"; exit 1; }

winvar() { "$wine" cmd /c echo "%$1%" </dev/null 2>/dev/null | tr -d '\r'; }
unixpath() { "$wine" winepath -u "$1" </dev/null 2>/dev/null | tr -d '\r'; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillory'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# The portable zip: the program, its module, Qt's platform plug-in and the paths file.
listing=$(unzip -l "$zip") || fail "the zip cannot be read"
for f in Quillory/quillory.exe Quillory/quillory-secure.exe Quillory/data/app.dll Quillory/qt.conf \
         Quillory/plugins/platforms/qwindows.dll Quillory/libstdc++-6.dll Quillory/libcrypto-3-x64.dll \
         Quillory/qml/QtQuick/Controls/Material/Button.qml; do
  grep -q " $f\$" <<<"$listing" || fail "the zip lacks $f"
done

# Silent install.
"$wine" "$setup" /S </dev/null >/dev/null 2>&1 || fail "the installer failed"
local_appdata=$(winvar LOCALAPPDATA)
appdata=$(winvar APPDATA)
[ -n "$local_appdata" ] && [ -n "$appdata" ] || { echo "FAIL: the prefix names no user folders"; exit 1; }
dir=$(unixpath "$local_appdata\\Programs\\Quillory")
menu=$(unixpath "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\Quillory\\Quillory.lnk")
[ -n "$dir" ] || { echo "FAIL: no install folder"; exit 1; }
for f in quillory.exe data/app.dll qt.conf plugins/platforms/qwindows.dll uninstall.exe; do
  [ -f "$dir/$f" ] || fail "not installed: $f (in $dir)"
done
[ -f "$menu" ] || fail "no Start-menu entry at $menu"
"$wine" reg query "$uninstall_key" /v DisplayName </dev/null 2>/dev/null | grep -q Quillory \
  || fail "the uninstaller is not registered"
"$wine" reg query "$run_key" /v Quillory </dev/null >/dev/null 2>&1 && fail "starts with Windows without being asked"

# The installed program, on its own files, until its first frame.
log=$(mktemp)
QUILLORY_TRACE=1 "$wine" "$dir/quillory.exe" </dev/null >"$log" 2>&1 &
program=$!
for _ in $(seq 1 120); do
  grep -q "quillory-trace first-frame" "$log" && break
  kill -0 "$program" 2>/dev/null || break
  sleep 0.5
done
grep -q "quillory-trace first-frame" "$log" || { fail "the installed program drew no frame"; cat "$log"; }
"$wine" taskkill /IM quillory.exe /F </dev/null >/dev/null 2>&1
wait "$program" 2>/dev/null
rm -f "$log"

# Silent uninstall: the uninstaller runs from a copy of itself, so wait for the files to go.
"$wine" "$dir/uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "the uninstaller failed"
for _ in $(seq 1 60); do
  [ -e "$dir" ] || break
  sleep 0.5
done
[ -e "$dir" ] && fail "left behind: $(find "$dir" | head -5)"
[ -e "$menu" ] && fail "the Start-menu entry is still there"
"$wine" reg query "$uninstall_key" </dev/null >/dev/null 2>&1 && fail "the uninstaller is still registered"

[ "$failures" -eq 0 ] && echo "PASS: installer, installed program, uninstaller"
exit $((failures > 0))
