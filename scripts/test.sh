#!/usr/bin/env bash
# Builds the tool, the simulator and every test, then runs all tests (offscreen: no display needed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
# Each test function is a CTest entry of its own; most of them wait on a line, not on the processor, so
# they run eight at a time on a machine with the cores for it and four on a small one.
cores=$(nproc 2>/dev/null || echo 2)
jobs=$(( cores >= 8 ? 8 : 4 ))
QT_QPA_PLATFORM=offscreen ctest --preset default -j "$jobs"
