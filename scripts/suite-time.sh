#!/usr/bin/env bash
# Times the whole CTest suite at a number of jobs, several runs in a row, and prints each run's time and
# their median. The build must be there (bash scripts/test.sh makes it).
#   bash scripts/suite-time.sh [RUNS] [JOBS] [BUILD_PRESET]   # defaults: 5 runs, 8 jobs, preset default
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
jobs=${2:-8}
preset=${3:-default}
times=()
for ((i = 1; i <= runs; i++)); do
    out=$(QT_QPA_PLATFORM=offscreen ctest --preset "$preset" -j "$jobs" 2>&1) || {
        echo "$out" | tail -20
        echo "suite-time: run $i failed" >&2
        exit 1
    }
    t=$(echo "$out" | sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec$/\1/p')
    entries=$(echo "$out" | sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p')
    echo "run $i: $t s ($entries entries, $jobs jobs)"
    times+=("$t")
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}')
echo "median of $runs: $median s"
