#!/usr/bin/env bash
# The tool against the board simulator: starts km7420t-sim, gives its pseudo-terminal to the tool as COM1
# through a private COM name folder, starts the tool (which opens COM1 at startup) and stops the
# simulator when the window closes. Ctrl-C, SIGTERM or SIGHUP to this script stops both.
#
# Usage: scripts/demo.sh TOOL SIM [simulator options...]   (for example --fault stray; see SIM --help)
# Without options the simulator is paced at 9600 baud, drifts, and logs every frame here.
set -euo pipefail
. "$(dirname "$0")/simulator.sh"

if [ $# -lt 2 ]; then
    echo "usage: $0 TOOL SIM [simulator options...]" >&2
    exit 2
fi
tool=$1
sim=$2
shift 2

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<'EOF'
demo: there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).
bash scripts/run.sh starts a virtual X display of its own; or run it on one yourself:
    bash scripts/virtual-display.sh bash scripts/demo.sh TOOL SIM
or choose a Qt platform yourself, for example QT_QPA_PLATFORM=offscreen.
EOF
    exit 2
fi
for program in "$tool" "$sim"; do
    [ -x "$program" ] || { echo "demo: $program is not an executable" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/km7420t-demo.XXXXXX")
sim_pid=
tool_pid=

stop() {
    local pid
    trap '' INT TERM HUP # (see finish below)
    for pid in $tool_pid $sim_pid; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in $tool_pid $sim_pid; do
        wait "$pid" 2>/dev/null || true
    done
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

# COM1 for this run only. The tool finds COM names under $XDG_CONFIG_HOME/km7420t-tool/ports; the user's
# other settings (fonts, Qt theme) stay visible through links, and the user's own COM names are not used.
config="$work/config"
mkdir -p "$config/km7420t-tool/ports"
user_config=${XDG_CONFIG_HOME:-${HOME:-/nonexistent}/.config}
if [ -d "$user_config" ]; then
    for entry in "$user_config"/* "$user_config"/.[!.]*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        [ "$(basename "$entry")" = km7420t-tool ] && continue
        ln -s "$entry" "$config/$(basename "$entry")"
    done
fi

# The simulator's frame log goes to this terminal. It keeps COM1 linked to its line itself, so a restarted
# simulator is found under the same name.
start_simulator "$sim" "$config/km7420t-tool/ports/COM1" "" --verbose "$@" || finish 1

echo "demo: km7420t-sim (pid $sim_pid) serves $sim_pty as COM1" >&2
XDG_CONFIG_HOME="$config" "$tool" &
tool_pid=$!
echo "demo: km7420t-tool (pid $tool_pid) started; close its window to end the demo" >&2

status=0
wait "$tool_pid" || status=$?
tool_pid=
echo "demo: the tool has ended; stopping the simulator" >&2
finish "$status"
