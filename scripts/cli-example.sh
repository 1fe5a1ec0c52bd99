#!/usr/bin/env bash
# An example of a logged board: km7420t-cli watch against the board simulator, writing a CSV log and its
# trend picture. The simulated room swings over ten minutes, so the default run shows one whole swing; the
# simulator stays silent for the first three polls, which the picture marks as unanswered.
# Usage: scripts/cli-example.sh [OUT_DIR [watch options...]]
#   default: OUT_DIR docs, --duration 10min --interval 2s
#   an overnight log:  scripts/cli-example.sh /tmp/night --duration 8h --interval 10s
# BUILD_DIR picks the build folder (default: build, the default preset's).
set -euo pipefail
. "$(dirname "$0")/simulator.sh"
cd "$(dirname "$0")/.."
build=$(bash scripts/build-targets.sh km7420t-cli km7420t-sim)

out=${1:-docs}
[ $# -gt 0 ] && shift
watch_options=("$@")
[ ${#watch_options[@]} -eq 0 ] && watch_options=(--duration 10min --interval 2s)
mkdir -p "$out"

line_dir=$(mktemp -d)
sim_pid=""
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    rm -rf "$line_dir"
}
trap cleanup EXIT

# COM1 for this run only, in a private COM name folder: the user's own COM links are never touched.
export XDG_CONFIG_HOME="$line_dir/config"
mkdir -p "$XDG_CONFIG_HOME/km7420t-tool/ports"
com1="$XDG_CONFIG_HOME/km7420t-tool/ports/COM1"

# The board at station 7, 19200 baud, in a room at 22.5 °C; --link keeps COM1 pointing at its line.
start_simulator "$build/sim/km7420t-sim" "$com1" "$line_dir/sim.err" --address 7 --baud 19200 \
    --temperature-start 22.5 --humidity-start 48 --co2-start 720 --fault silence --fault-count 3 || exit 1

echo "km7420t-cli watch --port COM1 --baud 19200 --station 7 ${watch_options[*]} --csv $out/cli-example.csv --overwrite --plot $out/cli-example.png"
"$build/km7420t-cli" watch --port COM1 --baud 19200 --station 7 --timeout 200ms "${watch_options[@]}" \
    --csv "$out/cli-example.csv" --overwrite --plot "$out/cli-example.png"
echo "log: $out/cli-example.csv ($(($(wc -l <"$out/cli-example.csv") - 1)) polls); picture: $out/cli-example.png"
