#!/usr/bin/env bash
# Runs a Windows program under Wine 8 for the cross-built tests.
#   cmake/wine-run.sh program.exe [args...]
# WINEPREFIX defaults to a prefix under the user's cache; scripts/test.sh makes a fresh one
# per run and starts a persistent wineserver first so each test does not pay Wine's start-up.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quillory-wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No .NET or Gecko installer prompts in a fresh prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export DISPLAY=${DISPLAY:-:0}
# Folders (Unix paths, colon-separated) that hold the DLLs of a program run from the build tree.
if [ -n "${QUILLORY_WINE_DLL_DIRS:-}" ]; then
  IFS=: read -ra dirs <<<"$QUILLORY_WINE_DLL_DIRS"
  path=""
  for d in "${dirs[@]}"; do path+="Z:${d//\//\\};"; done
  export WINEPATH="${path}${WINEPATH:-}"
fi
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
exec "$wine" "$@"
