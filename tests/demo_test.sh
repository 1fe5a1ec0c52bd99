#!/usr/bin/env bash
# The demo as a new user runs it: scripts/demo.sh with the built tool and simulator, here on Qt's offscreen
# platform. Checks that the tool opens the simulator's line as COM1 through a private COM name folder,
# and that closing the tool, killing the script or pressing Ctrl-C leaves no process and no folder behind.
#
# Usage: tests/demo_test.sh DEMO_SCRIPT TOOL SIM
set -uo pipefail

demo=$1
tool=$2
sim=$3

scratch=$(mktemp -d)
passed=0
failed=0
started=() # every pid a case learnt of, stopped at the case's end whatever happened
cases=()   # the running cases, as NAME:PID

stop_started() {
    local pid
    for pid in "${started[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
}
finish() {
    local entry
    for entry in "${cases[@]}"; do
        kill -TERM "${entry#*:}" 2>/dev/null || true # each case stops what it started
    done
    wait
    rm -rf "$scratch"
}
trap finish EXIT

ok() { echo "ok - $1"; passed=$((passed + 1)); }
not_ok() { echo "not ok - $1"; failed=$((failed + 1)); }
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then ok "$what"; else not_ok "$what"; return 1; fi
}

alive() { # a process that exists and is not a zombie
    [ -r "/proc/$1/stat" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]
}

# A user's home with COM names of its own and a font setting, neither of which the demo may touch.
home="$scratch/home"
mkdir -p "$home/.config/km7420t-tool/ports" "$home/.config/fontconfig"
ln -s /dev/ttyUSB7 "$home/.config/km7420t-tool/ports/COM1"
echo '<fontconfig/>' >"$home/.config/fontconfig/fonts.conf"
home_before=$(cd "$home" && find . -printf '%p %l %s\n' | sort)

tmp="$scratch/tmp" # the demo's TMPDIR, one for each case: it must be empty again afterwards
mkdir -p "$tmp"

# A desktop session's runtime folder, so that Qt does not make one of its own in TMPDIR.
runtime="$scratch/runtime"
mkdir -m 700 "$runtime"

# Starts the demo as a terminal runs a command: in a process group of its own, Ctrl-C not ignored (a
# background job of a script without job control would ignore it). Waits for the two pids it reports.
# With virtual_display=1 it runs as scripts/run.sh runs it on a machine without a display: on a virtual X
# display of its own, with no runtime folder given.
virtual_display=0
demo_pid= sim_pid= tool_pid= xvfb_pid= out=
start_demo() {
    out="$scratch/demo-$1.log"
    shift
    set -m
    if [ "$virtual_display" = 1 ]; then
        # Under the sanitizers: libxkbcommon-x11 strndup()s a key name that ends at its length, not at a
        # NUL, which strict string checks take for an overflow; every other check stays.
        local sanitizer=()
        [ -n "${ASAN_OPTIONS:-}" ] &&
            sanitizer=(ASAN_OPTIONS="${ASAN_OPTIONS//strict_string_checks=1/strict_string_checks=0}")
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR \
            HOME="$home" TMPDIR="$tmp" "${sanitizer[@]}" \
            bash "$(dirname "$demo")/virtual-display.sh" bash "$demo" "$tool" "$sim" "$@" >"$out" 2>&1 &
    else
        env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME HOME="$home" TMPDIR="$tmp" \
            XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen bash "$demo" "$tool" "$sim" "$@" >"$out" 2>&1 &
    fi
    demo_pid=$!
    set +m
    started+=("$demo_pid")
    sim_pid= tool_pid=
    # Looked for every 10 ms (up to 30 s): the script writes both lines as soon as it has started them.
    for _ in $(seq 3000); do
        sim_pid=$(sed -n 's/^demo: km7420t-sim (pid \([0-9]*\)).*/\1/p' "$out" 2>/dev/null)
        tool_pid=$(sed -n 's/^demo: km7420t-tool (pid \([0-9]*\)).*/\1/p' "$out" 2>/dev/null)
        [ -n "$sim_pid" ] && [ -n "$tool_pid" ] && break
        alive "$demo_pid" || break
        sleep 0.01
    done
    [ -n "$sim_pid" ] && started+=("$sim_pid")
    [ -n "$tool_pid" ] && started+=("$tool_pid")
    xvfb_pid=$(sed -n 's/^virtual-display: Xvfb (pid \([0-9]*\)).*/\1/p' "$out")
    [ -n "$xvfb_pid" ] && started+=("$xvfb_pid")
    [ -n "$sim_pid" ] && [ -n "$tool_pid" ]
}

# True once the tool process holds the simulator's pseudo-terminal open: COM1 was opened at startup.
tool_holds_line() {
    local pty
    pty=$(sed -n 's/^demo: km7420t-sim (pid [0-9]*) serves \(.*\) as COM1$/\1/p' "$out")
    [ -n "$pty" ] || return 1
    for _ in $(seq 1000); do # every 10 ms, up to 10 s
        for fd in /proc/"$tool_pid"/fd/*; do
            [ "$(readlink "$fd" 2>/dev/null)" = "$pty" ] && return 0
        done
        alive "$tool_pid" || return 1
        sleep 0.01
    done
    return 1
}

# The tool's COM1 is a link in a private folder, to the simulator's line.
private_com1() {
    local config
    config=$(tr '\0' '\n' <"/proc/$tool_pid/environ" | sed -n 's/^XDG_CONFIG_HOME=//p')
    case "$config" in "$tmp"/km7420t-demo.*) ;; *) return 1 ;; esac
    [ "$(readlink "$config/km7420t-tool/ports/COM1")" = "$(sed -n 's/.* serves \(.*\) as COM1$/\1/p' "$out")" ] &&
        [ "$(readlink "$config/fontconfig")" = "$home/.config/fontconfig" ]
}

# Waits for the script to end, up to 20 s (a guard that sleeps that long, whichever ends first); its status,
# or "timeout", is left in demo_status.
demo_status=
wait_demo() {
    local guard first=
    sleep 20 &
    guard=$!
    wait -n -p first "$demo_pid" "$guard"
    demo_status=$?
    if [ "$first" != "$demo_pid" ]; then
        demo_status=timeout
        return 1
    fi
    kill "$guard" 2>/dev/null
    wait "$guard" 2>/dev/null
    return 0
}

nothing_left() {
    ! alive "$sim_pid" && ! alive "$tool_pid" && [ -z "$(ls -A "$tmp")" ] &&
        [ "$(cd "$home" && find . -printf '%p %l %s\n' | sort)" = "$home_before" ]
}

# 1. No display at all: the demo says how to get one and starts nothing.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" TMPDIR="$tmp" \
    bash "$demo" "$tool" "$sim" >"$scratch/nodisplay.log" 2>&1
status=$?
check "without a display the demo refuses (status $status)" [ "$status" -ne 0 ]
check "and names the virtual display" grep -q 'bash scripts/run.sh starts a virtual X display' "$scratch/nodisplay.log"
check "and leaves no folder" [ -z "$(ls -A "$tmp")" ]

# 2. The window closes: the tool ends, and the script stops the simulator and cleans up.
case_close() {
    if start_demo close; then
        ok "the demo starts the simulator and the tool"
        check "the simulator is paced at 9600 baud" grep -qx 'km7420t-sim: station 1, 9600 baud' "$out"
        check "the tool opened the simulator's line as COM1" tool_holds_line
        check "COM1 comes from a private COM name folder that keeps the user's font settings" private_com1
        kill -TERM "$tool_pid"
        wait_demo
        check "the script ends with the tool (status $demo_status)" [ "$demo_status" != timeout ]
        check "the simulator was stopped by the script" grep -qx 'km7420t-sim: stopped' "$out"
        check "no process and no folder is left, the user's config untouched" nothing_left
    else
        not_ok "the demo starts the simulator and the tool: $(cat "$out")"
    fi
}

# 3. The script is killed: it takes the tool and the simulator with it. Simulator options pass through.
case_kill() {
    if start_demo kill --address 5 --no-pacing; then
        check "simulator options reach the simulator" grep -qx 'km7420t-sim: station 5, 9600 baud, no pacing' "$out"
        check "the tool opened the simulator's line as COM1" tool_holds_line
        kill -TERM "$demo_pid"
        wait_demo
        check "the killed script ends (status $demo_status)" [ "$demo_status" = 143 ]
        check "no process and no folder is left after a kill" nothing_left
    else
        not_ok "the demo starts for the kill case: $(cat "$out")"
    fi
}

# 4. Ctrl-C in the terminal: SIGINT to the whole process group.
case_interrupt() {
    if start_demo interrupt; then
        check "the tool opened the simulator's line as COM1" tool_holds_line
        kill -INT -- "-$demo_pid"
        wait_demo
        check "the interrupted script ends (status $demo_status)" [ "$demo_status" = 130 ]
        check "no process and no folder is left after Ctrl-C" nothing_left
    else
        not_ok "the demo starts for the Ctrl-C case: $(cat "$out")"
    fi
}

# 5. On its own virtual display, as scripts/run.sh starts it without one: Ctrl-C (SIGINT to the group),
# SIGTERM or SIGHUP from another terminal (to the script), or the terminal closed (SIGHUP to the group)
# stop the simulator, the tool and the X server, and leave no temporary folder.
# Every process the demo started is in its process group; none may be left.
# A zombie is no process left: it has ended and holds nothing, and init reaps it once its parent is gone
# (one named after the tool showed up for a moment under the sanitizers). Counted as alive() counts.
group_empty() {
    local pid
    for pid in $(pgrep -g "$demo_pid"); do
        alive "$pid" && return 1
    done
    return 0
}
gone() { ! alive "$1"; }
case_display() { # case_display SIGNAL TARGET EXPECTED-STATUS
    local signal=$1 target=$2 expected=$3
    virtual_display=1
    if start_demo "display-$signal-$target" && [ -n "$xvfb_pid" ]; then
        check "on the virtual display the tool opened COM1 ($signal to the $target)" tool_holds_line
        if [ "$target" = group ]; then kill "-$signal" -- "-$demo_pid"; else kill "-$signal" "$demo_pid"; fi
        wait_demo
        check "SIG$signal to the $target ends it (status $demo_status)" [ "$demo_status" = "$expected" ]
        check "SIG$signal to the $target: no X server left" gone "$xvfb_pid"
        check "SIG$signal to the $target: no process and no folder left" eval 'nothing_left && group_empty' ||
            echo "# left: $(pgrep -a -g "$demo_pid"; ls -AR "$tmp"); log: $(cat "$out")"
    else
        not_ok "the demo starts on a virtual display ($signal to the $target): $(cat "$out")"
    fi
}

# Cases 2 to 5 share nothing but the user's home, which none may change: each has its own script,
# simulator, tool, process group, X server and TMPDIR. They run side by side; each one's lines are
# printed in order once it has ended.
# A case runs as a job (set -m), as start_demo starts the demo: a background subshell of a script without
# job control would ignore SIGINT, and so would every demo it started.
run_case() { # run_case NAME FUNCTION [ARGUMENTS...]
    local name=$1
    shift
    set -m
    (
        tmp="$scratch/tmp-$name"
        mkdir -p "$tmp"
        started=() passed=0 failed=0
        trap stop_started EXIT
        "$@"
        [ "$failed" -eq 0 ]
    ) >"$scratch/case-$name.out" 2>&1 &
    cases+=("$name:$!")
    set +m
}
run_case close case_close
run_case kill case_kill
run_case interrupt case_interrupt
for stop_by in "INT group 130" "TERM script 143" "HUP script 129" "HUP group 129"; do
    read -r signal target expected <<<"$stop_by"
    run_case "display-$signal-$target" case_display "$signal" "$target" "$expected"
done
for entry in "${cases[@]}"; do
    name=${entry%%:*}
    wait "${entry#*:}"
    status=$?
    cat "$scratch/case-$name.out"
    passed=$((passed + $(grep -c '^ok - ' "$scratch/case-$name.out")))
    failed=$((failed + $(grep -c '^not ok - ' "$scratch/case-$name.out")))
    [ "$status" -ne 0 ] && ! grep -q '^not ok - ' "$scratch/case-$name.out" &&
        not_ok "the $name case ended with status $status"
done
cases=()

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
