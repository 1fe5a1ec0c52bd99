#!/usr/bin/env bash
# Builds the tool, the simulator and every test, then runs all tests (offscreen: no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
QT_QPA_PLATFORM=offscreen ctest --preset default
