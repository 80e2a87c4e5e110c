#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite headlessly.
#   scripts/test.sh [extra ctest arguments, e.g. -L channels]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${QUILLORY_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build"
rc=0
# Desktop tests drive real X clients (trays, editors) on a loaded two-core machine; a test
# that fails is run once more before it counts as failed.
scripts/desktop-session.sh ctest --test-dir "$build" --output-on-failure -j2 --repeat until-pass:2 "$@" || rc=$?

# The Windows program: cross-built with mingw-w64 and tested under Wine when both are present;
# with the Qt for Windows SDK (../shared/toolchains/ or QUILLORY_QT_WIN_SDK) the whole program
# and the module's tests (label windows), else the Qt-free host alone (label host-win32).
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
  win_build=${QUILLORY_WIN32_BUILD_DIR:-build-win32}
  if scripts/windows-build.sh "$win_build"; then
    scripts/desktop-session.sh cmake/wine-ctest.sh "$win_build" -j2 --repeat until-pass:2 "$@" || rc=$?
  else
    rc=1
  fi
fi
exit $rc
