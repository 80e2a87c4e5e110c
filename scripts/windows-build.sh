#!/usr/bin/env bash
# Cross-builds the Windows program (quillory.exe, data\app.dll) and its tests with mingw-w64.
#   scripts/windows-build.sh [build-dir]          (default build-win32)
# With the Qt for Windows SDK (QUILLORY_QT_WIN_SDK names the .tar.zst, else the one in
# ../shared/toolchains/; "none" for none) it is unpacked into the build folder and the whole program is built;
# without one only the Qt-free host and its tests are. The tests run under Wine with
# cmake/wine-ctest.sh <build-dir>.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win32}
# QUILLORY_QT_WIN_SDK=none builds the Qt-free host even where an SDK is at hand.
sdk_archive=${QUILLORY_QT_WIN_SDK:-}
if [ "$sdk_archive" = none ]; then
  sdk_archive=
elif [ -z "$sdk_archive" ]; then
  for candidate in ../shared/toolchains/qt6.4.2-mingw-sdk.tar.zst; do
    [ -f "$candidate" ] && sdk_archive=$candidate
  done
fi

mkdir -p "$build"
# A build folder made with the other tool chain starts again (CMake keeps its first one).
reset_if_other_toolchain() {
  local cache=$build/CMakeCache.txt
  if [ -f "$cache" ] && ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$1" "$cache" \
     && ! grep -qxF "CMAKE_TOOLCHAIN_FILE:UNINITIALIZED=$1" "$cache"; then
    rm -rf "$cache" "$build/CMakeFiles"
  fi
}
if [ -n "$sdk_archive" ]; then
  [ -f "$sdk_archive" ] || { echo "windows-build: no Qt SDK at $sdk_archive" >&2; exit 1; }
  sdk_root=$(cd "$build" && pwd)/qt-sdk
  stamp=$sdk_root/.unpacked-from
  id="$(realpath "$sdk_archive") $(stat -c '%s %Y' "$sdk_archive")"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$id" ]; then
    rm -rf "$sdk_root"
    mkdir -p "$sdk_root"
    zstd -q -dc "$sdk_archive" | tar -x -C "$sdk_root"
    echo "$id" >"$stamp"
  fi
  sdk=$(find "$sdk_root" -mindepth 3 -maxdepth 5 -name qt.toolchain.cmake -path '*/lib/cmake/Qt6/*' | head -n1)
  [ -n "$sdk" ] || { echo "windows-build: $sdk_archive holds no Qt toolchain file" >&2; exit 1; }
  prefix=${sdk%/lib/cmake/Qt6/qt.toolchain.cmake}
  reset_if_other_toolchain "$sdk"
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$sdk" -DOPENSSL_ROOT_DIR="$prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/cmake/wine-run.sh" \
    -DQUILLORY_LINUX_BUILD_DIR="$(realpath -m "${QUILLORY_BUILD_DIR:-build}")" >/dev/null
else
  reset_if_other_toolchain "$PWD/cmake/mingw-w64-x86_64.cmake"
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
fi
cmake --build "$build" ${QUILLORY_BUILD_JOBS:+-j "$QUILLORY_BUILD_JOBS"}
