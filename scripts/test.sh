#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the whole test suite headlessly.
#   scripts/test.sh [extra ctest arguments, e.g. -L channels]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${QUILLORY_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build"
scripts/desktop-session.sh ctest --test-dir "$build" --output-on-failure -j2 "$@"
