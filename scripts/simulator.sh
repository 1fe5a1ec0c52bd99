# Sourced by the scripts that put a program on the board simulator's line.
#
# start_simulator SIM LINK LOG [simulator options...]
#   Starts SIM in the background with --link LINK and the options, its log (standard error) going to the
#   file LOG, or to this terminal when LOG is empty. Sets sim_pid, and sim_pty once the simulator has linked
#   its pseudo-terminal; returns non-zero with a message when it does not come up within 10 s.
start_simulator() {
    local sim=$1 link=$2 log=$3
    shift 3
    rm -f "$link" # a name left by a simulator that was killed would look like this one's at once
    if [ -n "$log" ]; then
        "$sim" --link "$link" "$@" >/dev/null 2>"$log" &
    else
        "$sim" --link "$link" "$@" >/dev/null &
    fi
    sim_pid=$!
    for _ in $(seq 200); do
        if [ -L "$link" ]; then
            sim_pty=$(readlink "$link")
            return 0
        fi
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "the simulator did not start${log:+:}" >&2
    [ -n "$log" ] && cat "$log" >&2
    return 1
}
