#!/bin/sh
# Builds the tool if needed, runs it on a virtual X display and saves a picture of its window.
# Usage: scripts/screenshot.sh [output.png]   (prints the path of the picture)
#   BUILD_DIR   build directory to use or create (default /tmp/build-screenshot)
#   SCREEN=root picture of the whole 800x600 screen instead of the window alone
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/build-screenshot}
out=${1:-/tmp/km-window.png}
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -x "$build/km7420t-tool" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j"$jobs" --target km7420t-tool >/dev/null
fi

inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
#!/bin/sh
# Runs inside xvfb-run: $1 tool, $2 picture, $3 "root" or "window".
"$1" &
tool=$!
# Wait until the window is mapped (its caption appears in the tree), then give it a moment to paint.
id=
i=0
while [ $i -lt 150 ]; do
    id=$(xwininfo -root -tree 2>/dev/null | grep 'KM7420T' | awk '{print $1}' | head -n 1)
    [ -n "$id" ] && break
    sleep 0.1; i=$((i + 1))
done
sleep 1
status=0
if [ -z "$id" ]; then
    echo "the tool's window never appeared" >&2
    status=1
elif [ "$3" = root ]; then
    /usr/bin/import -window root "$2" || status=$?
else
    /usr/bin/import -window "$id" "$2" || status=$?
fi
kill "$tool" 2>/dev/null || true
wait "$tool" 2>/dev/null || true
exit $status
INNER
chmod +x "$inner"

# The port list starts at COM1; with no adapter there the tool opens with the port closed, silently.
xvfb-run -a -s "-screen 0 800x600x24" "$inner" "$build/km7420t-tool" "$out" "${SCREEN:-window}"
echo "$out"
