#!/usr/bin/env bash
# The demo: installs what the build needs, builds the tool and the board simulator into build/, and opens
# the tool's window with COM1 connected to a simulated board (paced like a real line at 9600 baud).
# Closing the window (or Ctrl-C here) stops both. Options are passed to the simulator, for example
#   scripts/run.sh --fault stray        (see build/sim/km7420t-sim --help)
# Without a display: xvfb-run -a bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-deps.sh

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<'EOF'
run: there is no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).
Run it on a virtual X display instead:
    xvfb-run -a bash scripts/run.sh
EOF
    exit 2
fi

cmake --preset default >/dev/null
cmake --build --preset default --target km7420t-tool km7420t-sim
exec bash scripts/demo.sh build/km7420t-tool build/sim/km7420t-sim "$@"
