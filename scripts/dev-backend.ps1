# Builds (if needed) and starts the Quillory backend for development.
# Usage: scripts/dev-backend.ps1 [quillory-backend options, e.g. --port 8765 --data-dir DIR]
# Settings (language model, catalog lab) are read from backend/.env; see backend/.env.example.
$ErrorActionPreference = 'Stop'

$root = Split-Path -Parent $PSScriptRoot
$build = if ($env:QUILLORY_BACKEND_BUILD_DIR) { $env:QUILLORY_BACKEND_BUILD_DIR } else { Join-Path $root 'build-backend' }

if (-not (Test-Path (Join-Path $build 'build.ninja'))) {
    cmake -S $root -B $build -G Ninja
    if ($LASTEXITCODE -ne 0) { exit $LASTEXITCODE }
}
cmake --build $build --target quillory-backend -j2
if ($LASTEXITCODE -ne 0) { exit $LASTEXITCODE }

$exe = Join-Path $build 'bin/quillory-backend'
if (Test-Path "$exe.exe") { $exe = "$exe.exe" }

Push-Location $root
try {
    & $exe @args
    exit $LASTEXITCODE
} finally {
    Pop-Location
}
