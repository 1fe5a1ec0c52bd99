#!/usr/bin/env bash
# Benchmark of km7420t-cli doctor against the paced board simulator, beside its minimum: the wire time of
# what it sends (request, reply and the two 3.5-character silences of each answered probe) plus one
# deadline for each probe nothing answers. Three lines:
#   4800-37  a board at 4800 baud and address 37: the address query at 9600 and 19200 baud goes
#            unanswered, at 4800 it is answered;
#   empty    a line without a board: the address query at the five rates, then the sweep of 247 stations
#            at 9600 baud (50 ms a station);
#   gateway  a Modbus TCP gateway on loopback with boards 7 and 37 behind it at 9600 baud: their answers
#            to the address query collide and the gateway drops them, so the sweep asks every station,
#            each given 50 ms and the network's 250 ms.
# Usage: scripts/bench-doctor.sh [--repeats N] [--lines LIST] [--cli PATH] [--latency-ms MS]
#   (default 3 runs of each, medians; LIST of 4800-37,empty,gateway; PATH another build's km7420t-cli, as
#   the same runs before a change; MS the gateway's network latency, 0 by default)
# BUILD_DIR picks the build folder (default: build, the default preset's).
set -euo pipefail
. "$(dirname "$0")/simulator.sh"
cd "$(dirname "$0")/.."

repeats=3
lines=4800-37,empty,gateway
cli=""
latency=0
while [ $# -gt 0 ]; do
    case "$1" in
        --repeats) repeats=$2; shift 2 ;;
        --lines) lines=$2; shift 2 ;;
        --cli) cli=$2; shift 2 ;;
        --latency-ms) latency=$2; shift 2 ;;
        *) echo "usage: $0 [--repeats N] [--lines LIST] [--cli PATH] [--latency-ms MS]" >&2; exit 2 ;;
    esac
done

build=$(bash scripts/build-targets.sh km7420t-cli km7420t-sim)
sim=$build/sim/km7420t-sim
cli=${cli:-$build/km7420t-cli}

with_work_folder

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The minimum in seconds. Each probe is a one-register read: 8 request bytes and 7 reply bytes of 10 bits,
# and 3.5 characters of silence after each frame (1.75 ms above 19200 baud), as src/protocol/ReplyRules.h
# counts them. "D baud allowance-ms count" adds `count` deadlines, "W baud count" the wire time of `count`
# answered probes, "L ms count" the network's latency of `count` answers.
minimum() {
    awk -v plan="$1" 'function character(b) { return int((10000000 + b - 1) / b) / 1000 }
        function silence(b) { return b > 19200 ? 1.75 : int((35000000 + b - 1) / b) / 1000 }
        function wire(b) { return 15 * character(b) + 2 * silence(b) }
        BEGIN {
            n = split(plan, terms, ";")
            for (i = 1; i <= n; ++i) {
                split(terms[i], t, " ")
                if (t[1] == "D") ms += t[4] * (wire(t[2]) + t[3])
                if (t[1] == "W") ms += t[3] * wire(t[2])
                if (t[1] == "L") ms += t[3] * t[2]
            }
            printf "%.3f", ms / 1000
        }'
}

# One doctor run on port $1: its wall time in seconds from start to exit, and the requests it sent.
run_doctor() {
    local started ended
    started=$EPOCHREALTIME
    "$cli" doctor --port "$1" --trace >"$work/out" 2>"$work/trace" || true
    ended=$EPOCHREALTIME
    echo "$(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.3f", b - a }') $(grep -c -- ' -> ' "$work/trace")"
}

results=()
for line in ${lines//,/ }; do
    case "$line" in
        4800-37)
            start_simulator "$sim" "$work/line" "" --baud 4800 --address 37 || exit 1
            pids+=("$sim_pid")
            port=$work/line requests=3
            least=$(minimum "D 9600 500 1;D 19200 500 1;W 4800 1")
            target="<= 1.3 s" ;;
        empty)
            start_simulator "$sim" "$work/empty" "" --fault silence || exit 1
            pids+=("$sim_pid")
            port=$work/empty requests=252
            least=$(minimum "D 9600 500 1;D 19200 500 1;D 4800 500 1;D 38400 500 1;D 2400 500 1;D 9600 50 247")
            target="<= 24 s" ;;
        gateway)
            start_listening "$sim" "$work/gateway.out" --tcp 0 --baud 9600 --address 7,37 --latency-ms "$latency" || exit 1
            port=$url requests=248
            least=$(minimum "D 9600 750 1;W 9600 2;L $latency 2;D 9600 300 245")
            target="<= 1.25 x minimum" ;;
        *) echo "unknown line $line (4800-37, empty or gateway)" >&2; exit 2 ;;
    esac
    echo "doctor on the line $line ($port), $repeats runs; minimum $least s"
    times=()
    for i in $(seq "$repeats"); do
        read -r seconds sent < <(run_doctor "$port")
        echo "  run $i: $seconds s, $sent requests ($(tail -1 "$work/out"))"
        [ "$sent" = "$requests" ] || echo "  (the minimum counts $requests requests)"
        times+=("$seconds")
    done
    med=$(printf '%s\n' "${times[@]}" | median)
    results+=("$line $med $least $target")
    kill "${pids[-1]}" 2>/dev/null && wait "${pids[-1]}" 2>/dev/null || true
done

printf "\n%-10s %10s %10s %8s  %s\n" "line" "median s" "minimum s" "ratio" "target"
for r in "${results[@]}"; do
    read -r line med least target <<<"$r"
    awk -v l="$line" -v m="$med" -v n="$least" -v t="$target" \
        'BEGIN { printf "%-10s %10.2f %10.2f %8.3f  %s\n", l, m, n, m / n, t }'
done
