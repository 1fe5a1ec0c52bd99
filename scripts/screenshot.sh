#!/bin/sh
# Builds the tool if needed, runs it on a virtual X display and saves a picture of the screen.
# Usage: scripts/screenshot.sh [output.png]   (prints the path of the picture)
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-/tmp/build-screenshot}
out=${1:-/tmp/km7420t-tool.png}

if [ ! -x "$build/km7420t-tool" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j6 --target km7420t-tool >/dev/null
fi

inner=$(mktemp)
trap 'rm -f "$inner"' EXIT
cat >"$inner" <<'INNER'
#!/bin/sh
"$1" &
tool=$!
# Wait until the window is mapped, then give it a moment to paint.
i=0
while [ $i -lt 100 ]; do
    if xwininfo -root -tree 2>/dev/null | grep -q 'KM7420T'; then break; fi
    sleep 0.1; i=$((i + 1))
done
sleep 1
/usr/bin/import -window root "$2"
kill "$tool"
wait "$tool" 2>/dev/null || true
INNER
chmod +x "$inner"

xvfb-run -a -s "-screen 0 800x600x24" "$inner" "$build/km7420t-tool" "$out"
echo "$out"
