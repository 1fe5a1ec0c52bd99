#!/usr/bin/env bash
# Overnight-style run of the command line: km7420t-cli watch at --interval 1s for MINUTES (default 60)
# on the board simulator, which is stopped and started again RESTARTS times (default 2) on the same
# --link name, DOWN seconds each (default 20). The CSV, the picture and the summary stay in OUT (default
# a new folder under /tmp); at the end it prints the CSV's rows by status.
#
# Usage: scripts/overnight.sh [MINUTES] [RESTARTS] [DOWN] [OUT]        BUILD_DIR: default build.
set -euo pipefail
. "$(dirname "$0")/simulator.sh"
cd "$(dirname "$0")/.."

minutes=${1:-60}
restarts=${2:-2}
down=${3:-20}
out=${4:-$(mktemp -d "${TMPDIR:-/tmp}/km7420t-overnight.XXXXXX")}
mkdir -p "$out"

build=$(bash scripts/build-targets.sh km7420t-cli km7420t-sim)
# Copies: a rebuild during the run must not change the programs under it.
cp "$build/km7420t-cli" "$build/sim/km7420t-sim" "$out/"
cli=$out/km7420t-cli
sim=$out/km7420t-sim
link=$out/ttyKM

sim_pid=
cli_pid=
stop() {
    local pid
    for pid in $cli_pid $sim_pid; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in $cli_pid $sim_pid; do wait "$pid" 2>/dev/null || true; done
}
trap stop EXIT

start_simulator "$sim" "$link" "$out/sim.log"
"$cli" watch --port "$link" --interval 1s --duration "${minutes}min" --csv "$out/watch.csv" --overwrite \
    --plot "$out/watch.png" >"$out/summary.txt" 2>"$out/messages.txt" &
cli_pid=$!
started=$(date +%s)

# The restarts at even steps of the run.
total=$((minutes * 60))
for r in $(seq "$restarts"); do
    at=$((total * r / (restarts + 1)))
    while [ $(($(date +%s) - started)) -lt "$at" ]; do
        kill -0 "$cli_pid" 2>/dev/null || break 2
        sleep 1
    done
    echo "restart $r: simulator down for ${down}s at $(date -u +%H:%M:%S)" >>"$out/restarts.txt"
    kill -TERM "$sim_pid"
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
    sleep "$down"
    start_simulator "$sim" "$link" "$out/sim-$r.log"
done

status=0
wait "$cli_pid" || status=$?
cli_pid=
echo "watch exit $status; output in $out"
cat "$out/summary.txt" "$out/messages.txt"
echo "CSV rows by status:"
tail -n +2 "$out/watch.csv" | awk -F, '{ n[$NF]++; all++ } END { for (s in n) print "  " s, n[s]; print "  rows", all }'
