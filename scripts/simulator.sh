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

# start_listening SIM OUT [simulator options...]
#   Starts SIM in the background as a converter or a gateway (--rtu-tcp or --tcp among the options), its
#   standard output going to the file OUT. Adds its PID to the array pids and sets url to the URL it
#   prints; returns non-zero with a message when it does not listen within 10 s.
start_listening() {
    local sim=$1 out=$2
    shift 2
    "$sim" "$@" >"$out" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 200); do
        url=$(sed -n 's/^LISTEN //p' "$out")
        [ -n "$url" ] && return 0
        sleep 0.05
    done
    echo "the simulator did not listen" >&2
    return 1
}

# with_work_folder
#   Makes a temporary folder, $work, and an empty array pids of the processes started; at exit every one
#   of them is stopped and waited for, and the folder removed.
with_work_folder() {
    work=$(mktemp -d)
    pids=()
    trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
}
