#!/usr/bin/env bash
# Installs what the build needs and builds the given targets, for the scripts that run the programs.
# BUILD_DIR picks the build folder (default: build, the default preset's); its path is printed on stdout.
# Usage: scripts/build-targets.sh TARGET...
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh >&2

build=${BUILD_DIR:-build}
if [ "$build" = build ]; then
    cmake --preset default >/dev/null
else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target "$@" >/dev/null
echo "$build"
