#!/usr/bin/env bash
# Benchmark of commissioning: three boards on one line, each given the example plan's row (two CO2
# display limits, a calibration against a temperature and a humidity reference, a new address), by
# km7420t-cli commission against the paced board simulator. Each run's wall time (the command from its
# start to its end, reports and PDFs included) is set beside the least the line allows: the wire time of
# every request and its reply with the two frame silences of each exchange, and, for each request that
# nothing answers (the check that a board's new address is free), its deadline, which no master can
# shorten. Both are read from the command's own --trace. Medians of the runs.
# Usage: scripts/bench-commission.sh [--repeats N] [--baud B] [--samples N] [--timeout MS] [--cli PATH]
#   (default 5 runs at 9600 baud, 10 polls a calibration, the board's shipped allowance of 500 ms;
#   --cli runs another build's km7420t-cli, to compare)
# BUILD_DIR picks the build folder (default: build, the default preset's).
set -euo pipefail
. "$(dirname "$0")/simulator.sh"
cd "$(dirname "$0")/.."

repeats=5
baud=9600
samples=10
allowance_ms=500
timeout_option=()
cli=
while [ $# -gt 0 ]; do
    case "$1" in
        --repeats) repeats=$2; shift 2 ;;
        --baud) baud=$2; shift 2 ;;
        --samples) samples=$2; shift 2 ;;
        --timeout) allowance_ms=$2; timeout_option=(--timeout "${2}ms"); shift 2 ;;
        --cli) cli=$2; shift 2 ;;
        *) echo "usage: $0 [--repeats N] [--baud B] [--samples N] [--timeout MS] [--cli PATH]" >&2; exit 2 ;;
    esac
done

build=$(bash scripts/build-targets.sh km7420t-cli km7420t-sim)
sim=$build/sim/km7420t-sim
[ -n "$cli" ] || cli=$build/km7420t-cli

work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/plan.csv" <<'EOF'
label,station,new-station,co2-display-min,co2-display-max,reference-temperature,reference-humidity
GH3-north,1,11,0,5000,22.40,47.5
GH3-middle,2,12,0,5000,22.40,47.5
GH3-south,3,13,0,5000,22.40,47.5
EOF

# The line's least time from a --trace: "wire-ms deadlines-ms exchanges silent".
line_time() {
    awk -v baud="$baud" -v allowance="$allowance_ms" '
        function hex(text,    v, i) {
            v = 0
            for (i = 1; i <= length(text); i++) v = 16 * v + index("0123456789ABCDEF", substr(text, i, 1)) - 1
            return v
        }
        function hexbytes(from,    n, i) {
            n = 0
            for (i = from; i <= NF && $i ~ /^[0-9A-F][0-9A-F]$/; i++) n++
            return n
        }
        BEGIN {
            char = int((10000000 + baud - 1) / baud) / 1000
            silence = baud > 19200 ? 1.75 : int((35000000 + baud - 1) / baud) / 1000
        }
        {
            arrow = 0
            for (i = 1; i <= NF; i++) if ($i == "->" || $i == "<-") { arrow = i; break }
            if (!arrow) next
            if ($arrow == "->") {
                request = hexbytes(arrow + 1)
                function_code = $(arrow + 2)
                # What a whole answer holds: a register read 5 bytes and two a register, a write its copy.
                expected = function_code == "03" ? 5 + 2 * hex($(arrow + 5) $(arrow + 6)) : 8
                pending = 1
            } else if (pending) {
                pending = 0
                exchanges++
                if ($(arrow + 1) == "(nothing)") {
                    silent++
                    deadlines += char * (request + expected) + 2 * silence + allowance
                } else {
                    wire += char * (request + hexbytes(arrow + 1)) + 2 * silence
                }
            }
        }
        END { printf "%.1f %.1f %d %d\n", wire, deadlines, exchanges, silent }
    ' "$1"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "commissioning of three boards with address moves at $baud baud, $samples polls a calibration," \
     "a ${allowance_ms} ms allowance: $repeats runs of $cli" >&2
: >"$work/runs"
for run in $(seq "$repeats"); do
    start_simulator "$sim" "$work/link" "" --no-drift --baud "$baud" --address 1,2,3
    rm -rf "$work/reports"
    start=$(date +%s%N)
    status=0
    "$cli" commission "$work/plan.csv" --report "$work/reports" --port "$work/link" --baud "$baud" --yes \
        --samples "$samples" "${timeout_option[@]}" --trace >"$work/out" 2>"$work/trace" || status=$?
    end=$(date +%s%N)
    kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    sim_pid=
    if [ "$status" -ne 0 ] || ! grep -q '3 boards: 3 done' "$work/out"; then
        echo "run $run: the batch was not done (exit $status)" >&2
        cat "$work/out" >&2
        grep -v ' -> \| <- ' "$work/trace" >&2 || true
        exit 1
    fi
    read -r wire deadlines exchanges silent < <(line_time "$work/trace")
    wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", (e - s) / 1e6 }')
    least=$(awk -v w="$wire" -v d="$deadlines" 'BEGIN { printf "%.1f", w + d }')
    ratio=$(awk -v a="$wall" -v b="$least" 'BEGIN { printf "%.3f", a / b }')
    wire_ratio=$(awk -v a="$wall" -v b="$wire" 'BEGIN { printf "%.3f", a / b }')
    echo "run $run: $wall ms, the line's least $least ms ($wire ms on the wire in $exchanges exchanges," \
         "$deadlines ms of $silent silent deadlines): $ratio" >&2
    echo "$wall $least $wire $deadlines $exchanges $silent $ratio $wire_ratio" >>"$work/runs"
done

printf '%-44s %s\n' "figure" "median of $repeats runs"
printf '%-44s %s\n' "wall time, start to end (ms)" "$(cut -d' ' -f1 "$work/runs" | median)"
printf '%-44s %s\n' "the line's least (ms)" "$(cut -d' ' -f2 "$work/runs" | median)"
printf '%-44s %s\n' "  of it on the wire (ms)" "$(cut -d' ' -f3 "$work/runs" | median)"
printf '%-44s %s\n' "  of it silent deadlines (ms)" "$(cut -d' ' -f4 "$work/runs" | median)"
printf '%-44s %s\n' "exchanges (silent)" "$(cut -d' ' -f5 "$work/runs" | median) ($(cut -d' ' -f6 "$work/runs" | median))"
printf '%-44s %s\n' "wall / least" "$(cut -d' ' -f7 "$work/runs" | median)"
printf '%-44s %s\n' "wall / the wire alone" "$(cut -d' ' -f8 "$work/runs" | median)"
