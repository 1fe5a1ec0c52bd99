#!/usr/bin/env bash
# Builds and runs the read-path benchmark of the tool (offscreen: no display needed) and prints one table.
# Usage: scripts/bench.sh [--quick] [--reads N] [--poll-seconds S] [--cpu-seconds S] [--starts N]
#                         [--sim-seconds S] [--parts abcdef]
#   --quick: 200 reads, 10 s runs, 5 starts (about a minute and a half instead of five and a half).
# BUILD_DIR picks the build folder (default: build, the default preset's).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(bash scripts/build-targets.sh km-readpath-bench)

export QT_QPA_PLATFORM=offscreen
# Qt only warns about a missing runtime folder; give it a private one rather than noise on the table.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
exec "$build/bench/km-readpath-bench" "$@"
