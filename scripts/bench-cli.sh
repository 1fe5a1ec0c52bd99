#!/usr/bin/env bash
# Benchmark of km7420t-cli watch against the paced board simulator at 38400 baud: polls a second at the
# fastest interval the line allows (--interval 0: each poll waits only for the one before it), compared
# with the line's limit, and the CPU time the command uses per minute, at that pace and at 1 s.
# Usage: scripts/bench-cli.sh [--seconds S] [--repeats N]   (default 60 s a run, 3 runs; medians)
# BUILD_DIR picks the build folder (default: build, the default preset's).
set -euo pipefail
. "$(dirname "$0")/simulator.sh"
cd "$(dirname "$0")/.."

seconds=60
repeats=3
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --repeats) repeats=$2; shift 2 ;;
        *) echo "usage: $0 [--seconds S] [--repeats N]" >&2; exit 2 ;;
    esac
done

build=$(bash scripts/build-targets.sh km7420t-cli km7420t-sim)

work=$(mktemp -d)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_simulator "$build/sim/km7420t-sim" "$work/line" "$work/sim.err" --baud 38400 || exit 1

# One watch of $seconds at --interval $1, logging to CSV as an overnight run does. Prints
# "polls replies cpu-seconds" (user + system time of the command, from the shell's children's rusage).
run_watch() {
    (
        "$build/km7420t-cli" watch --port "$work/line" --baud 38400 --interval "$1" --duration "${seconds}s" \
            --csv "$work/log.csv" --overwrite >"$work/summary" 2>"$work/err" || true
        times >"$work/times"
    )
    local polls replies cpu
    # The summary as scripts/watch-figures.awk reads it, for the suite's check and every benchmark.
    read -r _ polls replies _ <<<"$(awk -f scripts/watch-figures.awk "$work/summary" | grep '^total ')" || true
    # The second line of `times` is the children's user and system time: "0m1.234s 0m0.567s".
    cpu=$(sed -n 2p "$work/times" | awk '{
        t = 0
        for (i = 1; i <= 2; ++i) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
        printf "%.3f", t }')
    [ -n "$polls" ] || { echo "the watch gave no summary:" >&2; cat "$work/err" >&2; exit 1; }
    echo "$polls $replies $cpu"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "km7420t-cli watch, 38400 baud, paced km7420t-sim, ${seconds} s a run, ${repeats} runs at --interval 0"
rates=() shares=() cpus=()
for i in $(seq "$repeats"); do
    read -r polls replies cpu < <(run_watch 0)
    rate=$(awk -v p="$polls" -v s="$seconds" 'BEGIN { printf "%.1f", p / s }')
    share=$(awk -v r="$replies" -v p="$polls" 'BEGIN { printf "%.1f", 100 * r / p }')
    per_minute=$(awk -v c="$cpu" -v s="$seconds" 'BEGIN { printf "%.3f", c * 60 / s }')
    echo "  run $i: $polls polls ($rate a second), $replies answered ($share %), CPU ${cpu} s = ${per_minute} s a minute"
    rates+=("$rate") shares+=("$share") cpus+=("$per_minute")
done
rate=$(printf '%s\n' "${rates[@]}" | median)
share=$(printf '%s\n' "${shares[@]}" | median)
cpu=$(printf '%s\n' "${cpus[@]}" | median)

# A 19-register read: 8 request bytes and 43 reply bytes of 10 bits on the wire; Modbus RTU also wants
# 3.5 characters of silence (1.75 ms above 19200 baud) after each frame.
awk -v r="$rate" -v s="$share" -v c="$cpu" 'BEGIN {
    wire = (8 + 43) * 10 / 38400 * 1000
    framed = wire + 2 * 1.75
    printf "\n%-58s %8s\n", "figure (median)", "value"
    printf "%-58s %8.1f\n", "polls a second at --interval 0", r
    printf "%-58s %8.1f\n", sprintf("line limit, %.1f ms of wire time a read (reads a second)", wire), 1000 / wire
    printf "%-58s %7.0f%%\n", "  polls against the wire-time limit", 100 * r * wire / 1000
    printf "%-58s %8.1f\n", sprintf("limit with the two frame silences, %.1f ms a read", framed), 1000 / framed
    printf "%-58s %7.0f%%\n", "  polls against that limit", 100 * r * framed / 1000
    printf "%-58s %7.1f%%\n", "polls answered", s
    printf "%-58s %8.3f\n", "CPU seconds a minute at --interval 0 (user + system)", c
}'
read -r polls replies cpu < <(run_watch 1s)
awk -v c="$cpu" -v s="$seconds" -v p="$polls" -v a="$replies" 'BEGIN {
    printf "%-58s %8.3f\n", sprintf("CPU seconds a minute at --interval 1s (%d of %d answered)", a, p), c * 60 / s }'
