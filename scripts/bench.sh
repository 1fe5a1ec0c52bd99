#!/usr/bin/env bash
# Builds and runs the read-path benchmark of the tool (offscreen: no display needed) and prints its table,
# then (part r) every figure beside the minimal program in bench/reference/ that does the same job, with
# the ratio: the two take turns in the same run, round after round, and the medians of the rounds count.
# Usage: scripts/bench.sh [--quick] [--reads N] [--poll-seconds S] [--cpu-seconds S] [--starts N]
#                         [--sim-seconds S] [--parts abcdefr] [--rounds N] [--ref-seconds S] [--ref-runs N]
#   --quick: 200 reads, 10 s runs, 5 starts; 20 s polling runs and 7 one-shots a round in part (r).
#   --parts r: only the programs beside their references (3 rounds, about four minutes).
# BUILD_DIR picks the build folder (default: build, the default preset's).
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(bash scripts/build-targets.sh km-readpath-bench)

export QT_QPA_PLATFORM=offscreen
# Qt only warns about a missing runtime folder; give it a private one rather than noise on the table.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
exec "$build/bench/km-readpath-bench" "$@"
