#!/usr/bin/env bash
# Benchmark of the board behind a converter, with km7420t-cli watch at --interval 0 (each poll waits only
# for the one before it) against the paced board simulator:
#   1. the same simulator settings on a pseudo-terminal and behind a transparent converter on loopback
#      (km7420t-sim --rtu-tcp, reached as rtu-tcp://), runs taken in turn: polls a second and the reply
#      latency (request sent to reply judged, from --trace), and their ratio converter / pseudo-terminal;
#   2. four boards on one line (--station 1-4) at 38400 baud: polls of each station a second against
#      what the line allows.
# Usage: scripts/bench-gateway.sh [--seconds S] [--repeats N] [--baud B] [--latency-ms MS]
#   (default 20 s a run, 3 runs of each, 38400 baud for the first half, a converter on loopback with no
#   latency of its own; --latency-ms 20 gives it a real converter's network latency; medians)
# BUILD_DIR picks the build folder (default: build, the default preset's).
set -euo pipefail
. "$(dirname "$0")/simulator.sh"
cd "$(dirname "$0")/.."

seconds=20
repeats=3
baud=38400
converter_latency=0
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --repeats) repeats=$2; shift 2 ;;
        --baud) baud=$2; shift 2 ;;
        --latency-ms) converter_latency=$2; shift 2 ;;
        *) echo "usage: $0 [--seconds S] [--repeats N] [--baud B] [--latency-ms MS]" >&2; exit 2 ;;
    esac
done

build=$(bash scripts/build-targets.sh km7420t-cli km7420t-sim)
sim=$build/sim/km7420t-sim
cli=$build/km7420t-cli

with_work_folder

# Starts the simulator behind a converter and waits for the URL it prints.
start_converter() { start_listening "$sim" "$work/converter.out" "$@"; }

# One watch of $seconds on port $1 (more cli options after it). Prints "polls replies latency-median-ms"
# as scripts/watch-figures.awk reads them from the summary and the trace (the time from each request to
# its reply's verdict, for answered polls); the suite's check reads them the same way.
run_watch() {
    local port=$1
    shift
    "$cli" watch --port "$port" --interval 0 --duration "${seconds}s" --trace "$@" \
        >"$work/summary" 2>"$work/trace" || true
    local figures
    if ! figures=$(awk -f scripts/watch-figures.awk "$work/summary" "$work/trace"); then
        echo "the watch gave no summary:" >&2
        tail -5 "$work/trace" >&2
        return 1
    fi
    # total POLLS REPLIES LATENCY
    echo "$figures" | awk '$1 == "total" { print $2, $3, $4 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# --- 1. pseudo-terminal and transparent converter, the same simulator settings, in turn -------------
start_simulator "$sim" "$work/line" "" --baud "$baud" || exit 1
pids+=("$sim_pid")
start_converter --baud "$baud" --rtu-tcp 0 --latency-ms "$converter_latency" || exit 1

echo "km7420t-cli watch --interval 0, paced km7420t-sim at $baud baud, ${seconds} s a run, ${repeats} runs each;" \
    "the converter's latency $converter_latency ms"
pty_rates=() tcp_rates=() pty_lat=() tcp_lat=()
for i in $(seq "$repeats"); do
    figures=$(run_watch "$work/line" --baud "$baud")
    read -r polls replies latency <<<"$figures"
    rate=$(awk -v p="$replies" -v s="$seconds" 'BEGIN { printf "%.2f", p / s }')
    echo "  run $i  pseudo-terminal      : $polls polls, $replies answered ($rate a second), latency median $latency ms"
    pty_rates+=("$rate") pty_lat+=("$latency")
    figures=$(run_watch "$url" --baud "$baud")
    read -r polls replies latency <<<"$figures"
    rate=$(awk -v p="$replies" -v s="$seconds" 'BEGIN { printf "%.2f", p / s }')
    echo "  run $i  $url: $polls polls, $replies answered ($rate a second), latency median $latency ms"
    tcp_rates+=("$rate") tcp_lat+=("$latency")
done
pty_rate=$(printf '%s\n' "${pty_rates[@]}" | median)
tcp_rate=$(printf '%s\n' "${tcp_rates[@]}" | median)
pty_latency=$(printf '%s\n' "${pty_lat[@]}" | median)
tcp_latency=$(printf '%s\n' "${tcp_lat[@]}" | median)
kill "$sim_pid" 2>/dev/null || true

# A 19-register read: 8 request bytes and 43 reply bytes of 10 bits; 3.5 characters of silence after
# each frame (1.75 ms above 19200 baud).
awk -v b="$baud" -v pr="$pty_rate" -v tr="$tcp_rate" -v pl="$pty_latency" -v tl="$tcp_latency" 'BEGIN {
    silence = b > 19200 ? 1.75 : 35000 / b
    wire = (8 + 43) * 10 / b * 1000 + 2 * silence
    printf "\n%-52s %14s %14s %8s\n", "figure (median)", "pty", "rtu-tcp://", "ratio"
    printf "%-52s %14.2f %14.2f %8.3f\n", "answered polls a second", pr, tr, tr / pr
    printf "%-52s %14.2f %14.2f %8.3f\n", "reply latency, request to verdict (ms)", pl, tl, pl / tl
    printf "%-52s %14.2f\n", sprintf("line limit: %.2f ms a read (reads a second)", wire), 1000 / wire
    printf "(latency ratio: pty / rtu-tcp, so that 1 means as fast and less means slower)\n"
}'

# --- 2. four boards on one line at 38400 baud ------------------------------------------------------
echo
start_simulator "$sim" "$work/line4" "" --baud 38400 --address 1-4 || exit 1
pids+=("$sim_pid")
echo "km7420t-cli watch --station 1-4 --interval 0, four paced boards on one line at 38400 baud"
per_station=()
for i in $(seq "$repeats"); do
    figures=$(run_watch "$work/line4" --baud 38400 --station 1-4)
    read -r polls replies latency <<<"$figures"
    rate=$(awk -v r="$replies" -v s="$seconds" 'BEGIN { printf "%.2f", r / 4 / s }')
    echo "  run $i: $polls reads, $replies answered: $rate a station a second"
    per_station+=("$rate")
done
rate=$(printf '%s\n' "${per_station[@]}" | median)
awk -v r="$rate" 'BEGIN {
    wire = (8 + 43) * 10 / 38400 * 1000 + 2 * 1.75
    limit = 1000 / wire / 4
    printf "\n%-52s %8s\n", "figure (median)", "value"
    printf "%-52s %8.2f\n", "polls of each station a second", r
    printf "%-52s %8.2f\n", sprintf("line limit: 4 reads of %.2f ms each a round", wire), limit
    printf "%-52s %7.1f%%\n", "  polls against the line limit", 100 * r / limit
}'
