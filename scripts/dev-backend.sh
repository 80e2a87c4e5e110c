#!/usr/bin/env bash
# Builds (if needed) and starts the Quillory backend for development.
# Usage: scripts/dev-backend.sh [quillory-backend options, e.g. --port 8765 --data-dir DIR]
# Settings (language model, catalog lab) are read from backend/.env; see backend/.env.example.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLORY_BACKEND_BUILD_DIR:-$root/build-backend}"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja
fi
cmake --build "$build" --target quillory-backend -j2

cd "$root"
exec "$build/bin/quillory-backend" "$@"
