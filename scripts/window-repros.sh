#!/usr/bin/env bash
# Plays four line cases on the real window, on a virtual X display of its own, against the simulator, and
# saves a picture of the window at the end of each. Only mouse clicks and keys reach the window (xdotool),
# as a technician's would; nothing in the tool is hooked. A demonstration, not a test: it is no part of the
# suite or of CI.
#
# Usage: bash scripts/window-repros.sh [OUT_DIR]   (default docs/)
#   engine-close-while-connecting.png  a converter whose connect never completes: "单次" and "关闭串口"
#                                       while it is pending, then "单次" and "读地址" on the closed port,
#                                       then another COM name with a simulator, and "单次" there
#   engine-late-in-pieces.png          a late reply in pieces that runs past the hold's bound
#   engine-late-after-echo.png         an adapter that echoes, and a late answer
#   engine-echoing-read.png            an adapter that echoes, and a good read
# The pictures along the way go to $TMPDIR (default /tmp) as km7420t-repro-*.png: the first case's steps
# (the screen, with any message box), and for the others the window at the start and with the receive box
# scrolled to its end, beside the simulator's log of the case.
# Exits non-zero when the window, a message box or a step on the line could not be reached.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --on-display ]; then
    out=$(realpath -m "${1:-docs}")
    mkdir -p "$out"
    bash scripts/setup-deps.sh --with-screenshot
    cmake --preset default >/dev/null
    cmake --build --preset default -j6 --target km7420t-tool km7420t-sim >/dev/null
    exec bash scripts/virtual-display.sh -s "-screen 0 800x600x24" bash "$0" --on-display "$out"
fi
out=$2
for program in xdotool import python3 ss; do
    command -v "$program" >/dev/null || { echo "window-repros: $program is missing" >&2; exit 1; }
done

tool=build/km7420t-tool
sim=build/sim/km7420t-sim
steps=${TMPDIR:-/tmp}

# Centres of the controls, in pixels from the window's top left corner: the layout table's twips
# (a frame's origin plus the control's own, 15 twips a pixel) plus half the control's size.
readonly COMBO1_X=108 COMBO1_Y=34            # 串口号
readonly CLOSE_X=128 CLOSE_Y=188             # 关闭串口
readonly ONCE_X=256 ONCE_Y=500               # 单次
readonly READ_ADDRESS_X=128 READ_ADDRESS_Y=500 # 读地址
readonly RECEIVE_X=88 RECEIVE_Y=312          # 串口接收数据 (for the wheel)

work=$(mktemp -d "${TMPDIR:-/tmp}/km7420t-repros.XXXXXX")
pids=()
tool_pid=
stop_all() {
    local pid
    for pid in $tool_pid "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in $tool_pid "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

fail() {
    echo "window-repros: $*" >&2
    exit 1
}
say() { echo "window-repros: $*" >&2; }

# until_true TRIES COMMAND...: runs COMMAND every 0.05 s until it succeeds; fails after TRIES tries.
until_true() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.05
    done
    return 1
}

# A fresh COM name folder for each case: the tool finds COMn under $XDG_CONFIG_HOME/km7420t-tool/ports.
new_config() {
    config="$work/config-$1"
    ports="$config/km7420t-tool/ports"
    mkdir -p "$ports"
}

# start_sim LINK LOG [options]: a simulator on a pseudo-terminal, linked as a COM name, logging every frame.
start_sim() {
    local link=$1 log=$2
    shift 2
    "$sim" --link "$link" --verbose "$@" >/dev/null 2>"$log" &
    pids+=($!)
    until_true 200 test -L "$link" || fail "the simulator did not start: $(cat "$log")"
}

# log_count LOG PATTERN: how many lines of the simulator's log match.
log_count() { grep -c -- "$2" "$1" 2>/dev/null || true; }
# wait_log LOG PATTERN N WHAT: waits (10 s at most) until N lines match.
wait_log() {
    local log=$1 pattern=$2 n=$3
    until_true 200 test "$(log_count "$log" "$pattern")" -ge "$n" || fail "$4 (simulator log: $log)"
}

# The window is found by the tool's process id, not by its Chinese caption.
windows_of_tool() { xdotool search --onlyvisible --pid "$tool_pid" 2>/dev/null || true; }
start_tool() {
    XDG_CONFIG_HOME="$config" QT_QPA_PLATFORM=xcb "$tool" >"$work/tool.log" 2>&1 &
    tool_pid=$!
    window=
    for _ in $(seq 200); do
        window=$(windows_of_tool | head -n 1)
        [ -n "$window" ] && break
        kill -0 "$tool_pid" 2>/dev/null || break
        sleep 0.05
    done
    [ -n "$window" ] || fail "the tool's window never appeared: $(cat "$work/tool.log")"
}
stop_tool() {
    kill -TERM "$tool_pid" 2>/dev/null || true
    wait "$tool_pid" 2>/dev/null || true
    tool_pid=
}

click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
}
# A picture of the whole window, once the event loop has painted what the last step changed.
shot() {
    sleep 0.4
    import -window "$window" "$1"
}
# A picture of the screen: a message box stands apart from the window.
screen_shot() {
    sleep 0.4
    import -window root "$1"
}

# expect_message PICTURE: waits for a message box of the tool, pictures the screen with it, then closes
# it with Enter, as a user would, and waits until it is gone.
message_box=
new_window() {
    message_box=$(windows_of_tool | grep -vx "$window" | head -n 1)
    [ -n "$message_box" ]
}
no_message() { ! windows_of_tool | grep -qvx "$window"; }
expect_message() {
    until_true 100 new_window || fail "no message box came ($1)"
    screen_shot "$1"
    xdotool windowfocus --sync "$message_box" key Return
    until_true 100 no_message || fail "the message box did not close ($1)"
}
# maybe_message WHAT PICTURE: gives a message box a moment to come; pictures the screen, and closes the
# box if one came. Says which.
maybe_message() {
    if until_true 20 new_window; then
        say "$1: a message box came"
        expect_message "$2"
    else
        say "$1: no message box"
        screen_shot "$2"
    fi
}

# A converter that never completes a connect: its listening socket has backlog 0 and one connection of
# its own that it never accepts, so the queue is full and the tool's SYN goes unanswered.
stalled_converter() {
    cat >"$work/stalled.py" <<'EOF'
import signal, socket, sys
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(0)
filler = socket.create_connection(listener.getsockname())
print(listener.getsockname()[1], flush=True)
signal.sigwait([signal.SIGTERM, signal.SIGINT])
EOF
    python3 "$work/stalled.py" >"$work/stalled.port" &
    pids+=($!)
    until_true 200 test -s "$work/stalled.port" || fail "the stalled converter did not listen"
    stalled_port=$(cat "$work/stalled.port")
}
connect_pending() { ss -Htn state syn-sent "dport = :$stalled_port" | grep -q .; }

close_while_connecting() {
    say "the converter whose connect stays pending"
    new_config close
    stalled_converter
    echo "rtu-tcp://127.0.0.1:$stalled_port" >"$ports/COM1"
    start_sim "$ports/COM2" "$work/sim-close.log"
    # The window opens COM1 at startup; its connect waits for an answer to its SYN (3 s at most).
    start_tool
    until_true 40 connect_pending || fail "the tool's connect to the stalled converter was not pending"
    click $ONCE_X $ONCE_Y
    maybe_message "单次 while connecting" "$steps/km7420t-repro-close-1-once-connecting.png"
    connect_pending || fail "the connect was no longer pending when 关闭串口 was pressed"
    click $CLOSE_X $CLOSE_Y
    maybe_message "关闭串口 while connecting" "$steps/km7420t-repro-close-2-closed.png"
    # On the closed port: the closed-port message and the red lamp, every time.
    click $ONCE_X $ONCE_Y
    expect_message "$steps/km7420t-repro-close-3-once-closed.png"
    click $READ_ADDRESS_X $READ_ADDRESS_Y
    maybe_message "读地址 on the closed port" "$steps/km7420t-repro-close-4-read-address-closed.png"
    click $ONCE_X $ONCE_Y
    expect_message "$steps/km7420t-repro-close-5-once-closed-again.png"
    [ "$(log_count "$work/sim-close.log" '<-')" -eq 0 ] || fail "a request reached COM2 before it was chosen"
    # COM2 from the list by the keyboard (a choice from the list opens it), then a single read there.
    click $COMBO1_X $COMBO1_Y
    xdotool key Down
    sleep 0.5
    click $ONCE_X $ONCE_Y
    wait_log "$work/sim-close.log" '^->' 1 "the single read on COM2 was not answered"
    shot "$out/engine-close-while-connecting.png"
    stop_tool
}

# one_read NAME SIM-OPTIONS...: a simulator on COM1 with the options, the window on it, one "单次", and the
# picture once the simulator has sent all it will and the window's hold is over.
one_read() {
    local name=$1
    shift
    say "$name"
    new_config "$name"
    local log="$work/sim-$name.log"
    start_sim "$ports/COM1" "$log" "$@"
    start_tool
    shot "$steps/km7420t-repro-$name-start.png"
    click $ONCE_X $ONCE_Y
    wait_log "$log" '<-' 1 "the single read did not reach the simulator"
    wait_log "$log" '^->' 1 "the simulator did not answer"
    # The pieces of a split reply come after the log line of the reply; the last is logged.
    sleep "${settle:-1.5}"
    no_message || fail "$name: a message box came"
    shot "$out/engine-$name.png"
    # The receive box shows four lines; its end, scrolled into view, for the record.
    xdotool mousemove --window "$window" $RECEIVE_X $RECEIVE_Y click --repeat 6 5
    shot "$steps/km7420t-repro-$name-end.png"
    stop_tool
    cp "$log" "$steps/km7420t-repro-$name.log"
}

close_while_connecting
# 43 bytes in 15 pieces 400 ms apart, the first 900 ms late: the pieces go on for about 5 s past the
# hold's bound (the deadline, then one 500 ms allowance and one deadline more), each gap shorter than the
# allowance.
settle=7 one_read late-in-pieces --fault late,split --late-ms 900 --split-bytes 3 --split-gap-ms 400
one_read late-after-echo --echo --fault late --late-ms 900
one_read echoing-read --echo
say "pictures in $out"
