#!/usr/bin/env bash
# The demo: installs what the build needs, builds the tool and the board simulator into build/, and opens
# the tool's window with COM1 connected to a simulated board (paced like a real line at 9600 baud).
# Closing the window, Ctrl-C here, SIGTERM or SIGHUP (a closed terminal) stops both and removes the
# demo's temporary folders. Options are passed to the simulator, for example
#   scripts/run.sh --fault stray        (see build/sim/km7420t-sim --help)
# Without a display (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) the window goes to a virtual X display
# of its own (Xvfb, scripts/virtual-display.sh), which ends with the demo however it is stopped.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh

cmake --preset default >/dev/null
cmake --build --preset default --target km7420t-tool km7420t-sim
demo=(bash scripts/demo.sh build/km7420t-tool build/sim/km7420t-sim "$@")

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "run: there is no display (DISPLAY and WAYLAND_DISPLAY are not set); the window goes to a virtual" \
        "X display of its own (Xvfb). Ctrl-C ends the demo." >&2
    exec bash scripts/virtual-display.sh -s "-screen 0 1024x768x24" "${demo[@]}"
fi
exec "${demo[@]}"
