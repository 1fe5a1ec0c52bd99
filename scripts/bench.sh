#!/usr/bin/env bash
# Builds and runs the read-path benchmark of the tool (offscreen: no display needed) and prints one table.
# Usage: scripts/bench.sh [--quick] [--reads N] [--poll-seconds S] [--cpu-seconds S] [--starts N]
#                         [--sim-seconds S] [--parts abcdef]
#   --quick: 200 reads, 10 s runs, 5 starts (about a minute and a half instead of five and a half).
# BUILD_DIR picks the build folder (default: build, the default preset's).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh

build=${BUILD_DIR:-build}
if [ "$build" = build ]; then
    cmake --preset default >/dev/null
else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target km-readpath-bench km7420t-tool km_bench_probe >/dev/null

export QT_QPA_PLATFORM=offscreen
# Qt only warns about a missing runtime folder; give it a private one rather than noise on the table.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
exec "$build/bench/km-readpath-bench" "$@"
