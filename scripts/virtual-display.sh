#!/usr/bin/env bash
# Runs a command on a virtual X display of its own (Xvfb) and ends the display with it. Unlike xvfb-run,
# it also cleans up when it is stopped: Ctrl-C (SIGINT), SIGTERM or SIGHUP (a closed terminal) stop the
# command, then the X server, and remove the display's temporary folder.
#
# Usage: scripts/virtual-display.sh [-s "XVFB OPTIONS"] COMMAND [ARGUMENTS...]
#   -s   options for Xvfb (default: -screen 0 1024x768x24)
# Prints "virtual-display: Xvfb (pid P) on :N, cookie FILE" on standard error (DISPLAY=:N XAUTHORITY=FILE
# lets another terminal look at the display or drive it); exits with the command's status, or
# 128 + the signal's number when stopped.
set -euo pipefail

screen="-screen 0 1024x768x24"
if [ "${1:-}" = -s ]; then
    screen=$2
    shift 2
fi
if [ $# -eq 0 ]; then
    echo "usage: $0 [-s \"XVFB OPTIONS\"] COMMAND [ARGUMENTS...]" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/km7420t-display.XXXXXX")
xvfb_pid=
command_pid=

stop() {
    trap '' INT TERM HUP # (see finish below)
    # The command first, so that it ends while its display still exists.
    if [ -n "$command_pid" ]; then
        kill -TERM "$command_pid" 2>/dev/null || true
        wait "$command_pid" 2>/dev/null || true
    fi
    # An X server takes SIGHUP as "reset", not "stop": it always gets SIGTERM here.
    if [ -n "$xvfb_pid" ]; then
        kill -TERM "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
# Every way out ignores the signals before it cleans: a signal that came during the cleaning (a closed
# terminal's SIGHUP reaches every process of the demo, and then the caller's SIGTERM) would cut it short.
finish() {
    trap '' INT TERM HUP
    exit "$1"
}
trap stop EXIT
trap 'finish 130' INT
trap 'finish 143' TERM
trap 'finish 129' HUP

# Only clients holding this cookie may use the display. The server takes every cookie of its file,
# whatever display it is filed under; the client looks for the display's number, known once it is up.
auth="$work/Xauthority"
cookie=$(mcookie)
touch "$auth"
xauth -q -f "$auth" add :0 . "$cookie"
# The server picks a free display number and writes it to fd 3 once it takes connections.
# shellcheck disable=SC2086 # the screen options are words
Xvfb -displayfd 3 -nolisten tcp -auth "$auth" $screen 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display=
for _ in $(seq 200); do
    display=$(head -n 1 "$work/display" 2>/dev/null || true)
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$display" ]; then
    echo "virtual-display: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    finish 1
fi
xauth -q -f "$auth" add ":$display" . "$cookie"
echo "virtual-display: Xvfb (pid $xvfb_pid) on :$display, cookie $auth" >&2

# Outside a desktop session (ssh, a container) Qt would make a runtime folder of its own in /tmp and leave
# it there; this one goes with the display.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
fi

# In the background, so that a signal reaches the traps above at once rather than when the command ends.
DISPLAY=":$display" XAUTHORITY="$auth" "$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=
finish "$status"
