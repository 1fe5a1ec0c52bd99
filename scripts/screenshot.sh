#!/usr/bin/env bash
# Builds the tool if needed, runs it on a virtual X display of its own and saves a picture of its window.
# Usage: scripts/screenshot.sh [output.png]   (prints the path of the picture)
#   BUILD_DIR   build folder to use (default: build, the default preset's)
#   SCREEN=root picture of the whole 800x600 screen instead of the window alone
# The tool's environment is passed on, so a desktop theme can be tried, for example
#   QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark bash scripts/screenshot.sh dark.png
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh --with-screenshot

build=${BUILD_DIR:-build}
out=$(realpath -m "${1:-/tmp/km-window.png}")
if [ "$build" = build ]; then
    cmake --preset default >/dev/null
else
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target km7420t-tool >/dev/null

mkdir -p "$(dirname "$out")"

# Runs on the virtual display: $1 tool, $2 picture, $3 "root" or "window"; prints the picture's path.
# The window is found by the tool's process id (_NET_WM_PID), not by its caption: xdotool and the X
# tools cannot always spell a Chinese caption in the locale of a minimal system.
# shellcheck disable=SC2016 # expanded by the inner shell
inner='
QT_QPA_PLATFORM=xcb "$1" &
tool=$!
trap '"'"'kill "$tool" 2>/dev/null || true'"'"' EXIT
trap "exit 143" TERM
id=
for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --pid "$tool" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && break
    kill -0 "$tool" 2>/dev/null || break
    sleep 0.1
done
# Mapped is not yet painted: give it a moment.
sleep 1
status=0
if [ -z "$id" ]; then
    echo "screenshot: the tool'"'"'s window never appeared" >&2
    status=1
elif [ "$3" = root ]; then
    import -window root "$2" || status=$?
else
    import -window "$id" "$2" || status=$?
fi
kill "$tool" 2>/dev/null || true
wait "$tool" 2>/dev/null || true
[ "$status" -eq 0 ] && echo "$2"
exit $status
'

# The port list starts at COM1; with no adapter there the tool opens with the port closed, silently.
# The virtual display goes with the picture, or with a Ctrl-C.
exec bash scripts/virtual-display.sh -s "-screen 0 800x600x24" \
    bash -c "$inner" inner "$build/km7420t-tool" "$out" "${SCREEN:-window}"
