#!/usr/bin/env bash
# The cost of the read path in instructions, counted by valgrind's callgrind, which does not depend on the
# machine's speed or load the way times do:
#   1. a poll at 1 s: the real km7420t-tool polling a paced km7420t-sim at 38400 baud ("循环" pressed by
#      the start-up probe, bench/ReadyProbe.cpp), beside km-ref-qt-poller (bench/reference/QtPoller.cpp) on
#      a simulator of its own. Each program's counters are zeroed once it polls, then dumped $seconds
#      later: all its instructions (every thread) over that time, divided by the replies the simulator
#      sent meanwhile;
#   2. the reply handler: part (a) of the read-path benchmark under callgrind (its single reads with the
#      board answering at once, then as many with the board answering after 5 ms), the handler's inclusive
#      instructions divided by the replies.
# Usage: scripts/bench-callgrind.sh [--seconds S] [--reads N] [--handler SYMBOL]
#   (default 30 s of polling each, 200 reads, ReplyHandler(ToolContext&); about 3 minutes)
# BUILD_DIR picks the build folder (default: build, the default preset's).
set -euo pipefail
. "$(dirname "$0")/simulator.sh"
cd "$(dirname "$0")/.."

seconds=30
reads=200
handler='ReplyHandler(ToolContext&)'
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds=$2; shift 2 ;;
        --reads) reads=$2; shift 2 ;;
        --handler) handler=$2; shift 2 ;;
        *) echo "usage: $0 [--seconds S] [--reads N] [--handler SYMBOL]" >&2; exit 2 ;;
    esac
done
for program in valgrind callgrind_control callgrind_annotate; do
    command -v "$program" >/dev/null || { echo "$program is missing: apt-get install valgrind" >&2; exit 1; }
done

build=$(bash scripts/build-targets.sh km7420t-tool km7420t-sim km_bench_probe km-ref-qt-poller km-readpath-bench)
sim=$build/sim/km7420t-sim
probe=$build/bench/libkm_bench_probe.so
[ -f "$probe" ] || { echo "the start-up probe was not built: $probe" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen
# Qt only warns about a missing runtime folder; a private one keeps the output to the figures.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$work/runtime"

# All the instructions a callgrind dump counted.
instructions() { awk '/^(summary|totals):/ { print $2; exit }' "$1"; }
replies_sent() { grep -c '^->' "$1" || true; }

# Waits up to $2 s for the command $1 to succeed, checking every 0.1 s.
await() {
    local tries=$(($2 * 10))
    until eval "$1"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

# measure NAME SIMLOG PID: once the program at PID has had its first reply, zeroes its counters, lets it
# poll $seconds and dumps them. Prints "instructions replies".
measure() {
    local name=$1 log=$2 pid=$3
    await "[ \$(replies_sent '$log') -ge 2 ]" 180 || { echo "$name never polled" >&2; return 1; }
    callgrind_control -z "$pid" >/dev/null 2>&1
    local before after
    before=$(replies_sent "$log")
    sleep "$seconds"
    callgrind_control -d "$pid" >/dev/null 2>&1
    after=$(replies_sent "$log")
    await "[ -s '$work/$name.cg.1' ]" 60 || { echo "no dump from $name" >&2; return 1; }
    echo "$(instructions "$work/$name.cg.1") $((after - before))"
}

# --- 1. a poll at 1 s: the window and the minimal Qt poller, side by side ----------------------------
start_simulator "$sim" "$work/line-window" "$work/sim-window.log" --baud 38400 --verbose || exit 1
pids+=("$sim_pid")
window_pty=$sim_pty
start_simulator "$sim" "$work/line-poller" "$work/sim-poller.log" --baud 38400 --verbose || exit 1
pids+=("$sim_pid")
poller_pty=$sim_pty

mkdir -p "$work/config/km7420t-tool/ports"
ln -s "$window_pty" "$work/config/km7420t-tool/ports/COM1"
XDG_CONFIG_HOME=$work/config LD_PRELOAD=$probe KM_BENCH_PROBE_FD=9 KM_BENCH_PROBE_POLL=1000 \
    KM_BENCH_PROBE_BAUD=38400 valgrind --tool=callgrind --callgrind-out-file="$work/window.cg" \
    "$build/km7420t-tool" 9>"$work/probe" >"$work/window.log" 2>&1 &
window_pid=$!
pids+=("$window_pid")
valgrind --tool=callgrind --callgrind-out-file="$work/poller.cg" "$build/bench/reference/km-ref-qt-poller" \
    "$poller_pty" 38400 1000 >"$work/poller.log" 2>&1 &
poller_pid=$!
pids+=("$poller_pid")

echo "callgrind: km7420t-tool and km-ref-qt-poller polling at 1 s, paced km7420t-sim at 38400 baud, ${seconds} s each"
await "grep -q '^polling' '$work/probe'" 180 || { echo "the window never started polling:" >&2; tail "$work/window.log" >&2; exit 1; }
# The two take their minutes at once, each on its own simulator.
measure window "$work/sim-window.log" "$window_pid" >"$work/window.figures" &
measuring=$!
poller_figures=$(measure poller "$work/sim-poller.log" "$poller_pid")
wait "$measuring"
read -r window_ir window_polls <"$work/window.figures"
read -r poller_ir poller_polls <<<"$poller_figures"
kill "$window_pid" "$poller_pid" 2>/dev/null || true

# --- 2. the reply handler, in part (a) of the read-path benchmark --------------------------------------
echo "callgrind: the read-path benchmark's part (a), 2 x $reads single reads; the handler: $handler"
valgrind --tool=callgrind --callgrind-out-file="$work/readpath.cg" "$build/bench/km-readpath-bench" --parts a \
    --reads "$reads" >"$work/readpath.log" 2>&1 || { echo "the read-path benchmark failed:" >&2; tail "$work/readpath.log" >&2; exit 1; }
handler_ir=$(callgrind_annotate --inclusive=yes --threshold=100 "$work/readpath.cg" |
    awk -v symbol="$handler" '!found && index($0, ":" symbol " [") { gsub(",", "", $1); found = $1 } END { print found }')
[ -n "$handler_ir" ] || { echo "no function $handler in the profile (--handler names another)" >&2; exit 1; }

awk -v wi="$window_ir" -v wp="$window_polls" -v pi="$poller_ir" -v pp="$poller_polls" -v hi="$handler_ir" \
    -v r="$reads" 'BEGIN {
    printf "\n%-52s %14s\n", "figure (instructions)", "value"
    printf "%-52s %14.0f   (%d polls)\n", "km7420t-tool, a poll at 1 s", wi / wp, wp
    printf "%-52s %14.0f   (%d polls)\n", "km-ref-qt-poller, a poll at 1 s", pi / pp, pp
    printf "%-52s %14.2f\n", "  window / poller", (wi / wp) / (pi / pp)
    printf "%-52s %14.0f   (%d replies)\n", "reply handler, a reply of part (a)", hi / (2 * r), 2 * r
}'
