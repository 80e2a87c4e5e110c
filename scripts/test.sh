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

# The Windows host: cross-built with mingw-w64 and tested under Wine when both are present.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x /usr/lib/wine/wine64 ]; then
  win_build=${QUILLORY_WIN32_BUILD_DIR:-build-win32}
  if cmake -S . -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null \
    && cmake --build "$win_build"; then
    scripts/desktop-session.sh cmake/wine-ctest.sh "$win_build" -j2 "$@" || rc=$?
  else
    rc=1
  fi
fi
exit $rc
