#!/usr/bin/env bash
# Builds the tool and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target km7420t-tool
exec build/km7420t-tool
