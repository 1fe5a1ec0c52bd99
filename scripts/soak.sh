#!/usr/bin/env bash
# Soak: the real km7420t-tool polls the paced board simulator at the fastest interval the window accepts
# (50 ms, typed into the interval field, then "循环") for MINUTES (default 20), offscreen, and prints what
# was asked, answered and shown, and what it cost the tool. With --cli, the same for the command line:
# `km7420t-cli watch --interval 0` (a poll as soon as the one before it is over) for MINUTES.
#
# Usage: scripts/soak.sh [MINUTES] [--baud N] [--cli]      (N: 2400 ... 38400, default 38400)
# The simulator gets COM1 through a private COM-name folder, as in the demo; the benchmark's preloaded
# probe picks the baud rate in the list, presses "循环", counts the replies the window shows and reads
# the counters and the value grid at the end (see bench/ReadyProbe.cpp). BUILD_DIR: default build.
set -euo pipefail
. "$(dirname "$0")/simulator.sh"
cd "$(dirname "$0")/.."

minutes=20
baud=38400
cli=0
while [ $# -gt 0 ]; do
    case $1 in
        --baud) baud=${2:?--baud needs a rate}; shift 2 ;;
        --cli) cli=1; shift ;;
        ''|*[!0-9]*) echo "usage: $0 [MINUTES] [--baud N] [--cli]" >&2; exit 2 ;;
        *) minutes=$1; shift ;;
    esac
done
case $baud in 2400|4800|9600|19200|38400) ;; *) echo "soak: baud rate $baud is not in the list" >&2; exit 2 ;; esac
interval=50

status_kb() { awk -v f="$1:" '$1 == f {print $2}' "/proc/$2/status"; }
cpu_ticks() { awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$1/stat"; }
tick=$(getconf CLK_TCK)

if [ "$cli" = 1 ]; then
    build=$(bash scripts/build-targets.sh km7420t-cli km7420t-sim)
else
    build=$(bash scripts/build-targets.sh km7420t-tool km7420t-sim km_bench_probe)
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/km7420t-soak.XXXXXX")
sim_pid=
prog_pid= # the tool or the command line
stop() {
    local pid
    for pid in $prog_pid $sim_pid; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in $prog_pid $sim_pid; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ "$cli" = 1 ]; then
    start_simulator "$build/sim/km7420t-sim" "$work/line" "$work/sim.log" --verbose --baud "$baud" || exit 1
    echo "soak: km7420t-cli watch --interval 0 at $baud baud for $minutes min (simulator pid $sim_pid)" >&2
    t_start=$(date +%s.%N)
    "$build/km7420t-cli" watch --port "$sim_pty" --baud "$baud" --interval 0 --duration "${minutes}min" \
        --csv "$work/watch.csv" >"$work/cli.out" 2>"$work/cli.err" &
    prog_pid=$!
    sleep 1
    rss_start=$(status_kb VmRSS "$prog_pid")
    rss_peak_sampled=$rss_start
    cpu=0
    while kill -0 "$prog_pid" 2>/dev/null; do
        # The last reading before it ends: /proc is gone once it has.
        if rss=$(status_kb VmRSS "$prog_pid" 2>/dev/null) && [ -n "$rss" ]; then
            [ "$rss" -gt "$rss_peak_sampled" ] && rss_peak_sampled=$rss
            rss_end=$rss
            hwm=$(status_kb VmHWM "$prog_pid" 2>/dev/null || echo "$hwm")
            cpu=$(cpu_ticks "$prog_pid" 2>/dev/null || echo "$cpu")
        fi
        sleep 1
    done
    cli_status=0
    wait "$prog_pid" || cli_status=$?
    prog_pid=
    t_end=$(date +%s.%N)
    seconds=$(awk -v a="$t_start" -v b="$t_end" 'BEGIN {print b - a}')
    cpu_s=$(awk -v c="$cpu" -v t="$tick" 'BEGIN {print c / t}')
    requests=$(grep -c '^<-' "$work/sim.log" || true)
    replies=$(grep -c '^->' "$work/sim.log" || true)
    rows=$(($(wc -l <"$work/watch.csv") - 1))
    ok=$(awk -F, 'NR > 1 && $NF == "ok"' "$work/watch.csv" | wc -l)
    printf '\nsoak: km7420t-cli watch --interval 0, %s min at %s baud (exit %d)\n' "$minutes" "$baud" "$cli_status"
    printf '  requests taken by the board (<-)     %8d\n' "$requests"
    printf '  replies sent by the board (->)       %8d\n' "$replies"
    printf '  polls logged / answered ok           %8d / %d\n' "$rows" "$ok"
    printf '  misses (polls - ok)                  %8d\n' "$((rows - ok))"
    printf '  summary                              %s\n' "$(head -1 "$work/cli.out")"
    printf '  polls a second                       %8.1f\n' "$(awk -v n="$rows" -v s="$seconds" 'BEGIN {print n / s}')"
    printf '  RSS start / peak / end               %8d / %d / %d kB   (sampled each second: %d kB)\n' \
        "$rss_start" "$hwm" "$rss_end" "$rss_peak_sampled"
    printf '  CPU                                  %8.2f s over %.1f s = %.2f %% of one core\n' \
        "$cpu_s" "$seconds" "$(awk -v c="$cpu_s" -v s="$seconds" 'BEGIN {print 100 * c / s}')"
    [ -s "$work/cli.err" ] && { echo "  standard error:"; sed 's/^/    /' "$work/cli.err"; }
    exit 0
fi

tool=$build/km7420t-tool
sim=$build/sim/km7420t-sim
probe=$(realpath "$build/bench/libkm_bench_probe.so")

# The board, paced at the chosen rate, logging every frame it takes ("<-") and sends ("->").
mkdir -p "$work/config/km7420t-tool/ports"
start_simulator "$sim" "$work/config/km7420t-tool/ports/COM1" "$work/sim.log" --verbose --baud "$baud" || exit 1

mkfifo "$work/report"
exec {stamps}>"$work/probe.out"
XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=offscreen LD_PRELOAD="$probe" \
    KM_BENCH_PROBE_FD=$stamps KM_BENCH_PROBE_POLL=$interval KM_BENCH_PROBE_BAUD=$baud \
    KM_BENCH_PROBE_REPORT="$work/report" "$tool" >"$work/tool.log" 2>&1 &
prog_pid=$!
exec {stamps}>&-

for _ in $(seq 300); do
    grep -q '^polling ' "$work/probe.out" && break
    kill -0 "$prog_pid" 2>/dev/null || { echo "soak: the tool ended at start-up:" >&2; cat "$work/tool.log" >&2; exit 1; }
    sleep 0.1
done
grep -q '^polling ' "$work/probe.out" || { echo "soak: \"循环\" was not pressed within 30 s" >&2; exit 1; }


rss_start=$(status_kb VmRSS "$prog_pid")
cpu_start=$(cpu_ticks "$prog_pid")
t_start=$(date +%s.%N)
echo "soak: polling every $interval ms at $baud baud for $minutes min (tool pid $prog_pid, simulator pid $sim_pid)" >&2
rss_peak_sampled=$rss_start
end=$((SECONDS + minutes * 60))
while [ $SECONDS -lt $end ]; do
    sleep 1
    kill -0 "$prog_pid" 2>/dev/null || { echo "soak: the tool ended during the run:" >&2; cat "$work/tool.log" >&2; exit 1; }
    rss=$(status_kb VmRSS "$prog_pid")
    [ "$rss" -gt "$rss_peak_sampled" ] && rss_peak_sampled=$rss
done
rss_end=$(status_kb VmRSS "$prog_pid")
hwm=$(status_kb VmHWM "$prog_pid")
cpu_end=$(cpu_ticks "$prog_pid")
t_end=$(date +%s.%N)

# "停止", then the probe's count and the window's counters and grid once the last reply is in.
echo report >"$work/report"
for _ in $(seq 100); do
    grep -q '^end$' "$work/probe.out" && break
    sleep 0.1
done
grep -q '^end$' "$work/probe.out" || { echo "soak: the probe did not report" >&2; exit 1; }
read -r _ echoes _ complete < <(grep '^echoes ' "$work/probe.out")
read -r _ loops events < <(grep '^counters ' "$work/probe.out")
grid=$(sed -n 's/^grid //p' "$work/probe.out")

requests=$(grep -c '^<-' "$work/sim.log" || true)
ignored=$(grep -c '^<-.*(' "$work/sim.log" || true)
replies=$(grep -c '^->' "$work/sim.log" || true)
misses=$((requests - complete))
seconds=$(awk -v a="$t_start" -v b="$t_end" 'BEGIN {print b - a}')
cpu=$(awk -v a="$cpu_start" -v b="$cpu_end" -v t="$tick" 'BEGIN {print (b - a) / t}')

printf '\nsoak: %s min at %s baud, polling every %s ms\n' "$minutes" "$baud" "$interval"
printf '  requests taken by the board (<-)     %8d   (%d of them ignored by the board)\n' "$requests" "$ignored"
printf '  replies sent by the board (->)       %8d\n' "$replies"
printf '  replies shown by the tool            %8d   (echoes in txtState: %d)\n' "$complete" "$echoes"
printf '  misses (requests - replies shown)    %8d\n' "$misses"
printf '  counters lblCounter / lblErrCounter  %8s / %s\n' "$loops" "$events"
printf '  RSS start / peak / end               %8d / %d / %d kB   (peak: VmHWM; sampled each second: %d kB)\n' \
    "$rss_start" "$hwm" "$rss_end" "$rss_peak_sampled"
printf '  CPU                                  %8.2f s over %.1f s = %.2f %% of one core\n' \
    "$cpu" "$seconds" "$(awk -v c="$cpu" -v s="$seconds" 'BEGIN {print 100 * c / s}')"
printf '  last grid txtValue(0..18)            %s\n' "$grid"
