#!/usr/bin/env bash
# The Windows version, cross-built on Debian 12:
#   bash scripts/windows.sh          installs what it needs, builds Qt for MinGW once (cached outside the
#                                    tree), cross-builds km7420t-tool.exe and km7420t-cli.exe into
#                                    build-windows/ and makes the installer; prints its path last
#   bash scripts/windows.sh qt       only the cached Qt; prints its folder
#   bash scripts/windows.sh build    Qt and the programs, no installer
#   bash scripts/windows.sh test     the installer, then under wine: the protocol vectors, the Qt Test
#                                    suites (the serial component with the simulator as COM3), a silent
#                                    install, the installed command line against the simulator as COM3, the
#                                    installed window reading COM1 on a virtual display (its picture goes to
#                                    docs/window-wine.png), the silent uninstall
#   bash scripts/windows.sh suites   the programs and the Qt Test suites under wine only
#   bash scripts/windows.sh bench    the installed command line's polls a second at 9600 and 38400 baud
#                                    against the paced simulator and the RTU limit, the Linux program beside
#                                    it (KM_REPEATS runs, default 3)
#   bash scripts/windows.sh protocol the Qt-free protocol library and its vectors under wine (CI's fast part)
#   bash scripts/windows.sh qt-cached  succeeds, printing its folder, when the Qt for MinGW is cached
# KM_QT_CACHE names another cache folder; KM_JOBS the build's parallel jobs (default 8).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
stage=${1:-installer}
jobs=${KM_JOBS:-8}
qt_version=6.4.2
triplet=x86_64-w64-mingw32
toolchain=$root/packaging/windows/mingw-w64.cmake

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# ---- packages -------------------------------------------------------------------------------------------
need_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ ${#sudo[@]} -gt 0 ] && ! command -v sudo >/dev/null; then
        echo "windows: missing packages ${missing[*]}; as root: apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "windows: installing ${missing[*]}" >&2
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The cross compiler and wine: all the protocol part needs.
base_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine)
# The whole tool: Qt's host tools of the same version (moc, rcc, uic), its source, the installer maker,
# and the Linux build of the simulator the tests talk to; a terminal's screen as a user sees it (pyte)
# and the PDF's text and fonts (poppler) for the checks.
full_packages=(dpkg-dev qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libmodbus-dev nsis
               xvfb xauth x11-apps xdotool imagemagick fonts-wqy-microhei fonts-dejavu-core socat python3-pyte
               poppler-utils tesseract-ocr)

# ---- wine -----------------------------------------------------------------------------------------------
# A prefix of our own, so the tests neither use nor change the user's; made once, quietly.
export WINEPREFIX=${KM_WINEPREFIX:-$root/build-windows/wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer dialogs
wine_prefix() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        echo "windows: making the wine prefix $WINEPREFIX" >&2
        wineboot --init >/dev/null 2>&1 || true
        wineserver -w || true
    fi
    # Wine's server opens the COM ports' terminals; when one hangs up it writes a dump of its objects to
    # its standard error. Started here, it writes that to a log instead of a program's output, and stays
    # half a minute after its last program.
    mkdir -p "$root/build-windows"
    (wineserver -p30 >>"$root/build-windows/wineserver.log" 2>&1 &)
    # Up before any program of the tests starts one of its own, which would hold their output open.
    wine cmd /c exit >/dev/null 2>&1 || true
}

# ---- Qt for MinGW ---------------------------------------------------------------------------------------
qt_options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    # No OpenGL at all: the window paints with the raster engine (the dynamic OpenGL loader is off too,
    # or the Windows platform plugin of 6.4.2 does not build without OpenGL).
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF
    -DFEATURE_dbus=OFF -DFEATURE_sql=OFF
    -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    # Debian's source leaves out the Wintab header the Windows platform plugin's tablet support needs.
    -DFEATURE_tabletevent=OFF
)
qt_hash=$(printf '%s\n' "$qt_version" "${qt_options[@]}" "$(cat "$toolchain")" | sha256sum | cut -c1-12)
qt_cache_default=/var/cache/km7420t-tool
[ -w /var/cache ] || [ ${#sudo[@]} -eq 0 ] || qt_cache_default=${XDG_CACHE_HOME:-$HOME/.cache}/km7420t-tool
qt_prefix=${KM_QT_CACHE:-$qt_cache_default}/qt-mingw-$qt_version-$qt_hash

build_qt() {
    if [ -f "$qt_prefix/.complete" ]; then
        echo "windows: Qt $qt_version for MinGW from the cache $qt_prefix" >&2
        return 0
    fi
    need_packages "${base_packages[@]}" "${full_packages[@]}"
    # The source package comes from the same archive as the binary ones.
    local list=/etc/apt/sources.list.d/km7420t-deb-src.sources
    if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
        local src
        src=$(grep -h -v '^#' /etc/apt/sources.list.d/debian.sources 2>/dev/null | sed 's/^Types: deb$/Types: deb-src/')
        [ -n "$src" ] || src=$(grep -h '^deb http' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /')
        [ -n "$src" ] || { echo "windows: no Debian archive in the apt sources to take qt6-base's source from" >&2; exit 1; }
        case $src in
        deb-src*) list=/etc/apt/sources.list.d/km7420t-deb-src.list ;;
        esac
        printf '%s\n' "$src" | "${sudo[@]}" tee "$list" >/dev/null
        "${sudo[@]}" apt-get update -qq
    fi
    # The build folder sits beside the cache under the same hash: a build that was stopped goes on where
    # it was, and it is removed once Qt is installed.
    local work=$qt_prefix.work
    "${sudo[@]}" mkdir -p "$work"
    [ ${#sudo[@]} -eq 0 ] || "${sudo[@]}" chown "$(id -u):$(id -g)" "$work"
    local start=$SECONDS
    echo "windows: building Qt $qt_version for MinGW in $work (several minutes), into $qt_prefix" >&2
    local source
    source=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
    if [ -z "$source" ]; then
        (cd "$work" && apt-get source -qq qt6-base >/dev/null 2>"$work/source.log") || { cat "$work/source.log" >&2; exit 1; }
        source=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
    fi
    [ -n "$source" ] || { echo "windows: apt-get source qt6-base gave no source folder" >&2; exit 1; }
    "${sudo[@]}" mkdir -p "$qt_prefix"
    [ ${#sudo[@]} -eq 0 ] || "${sudo[@]}" chown "$(id -u):$(id -g)" "$qt_prefix"
    cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" "${qt_options[@]}" >"$work/configure.log" 2>&1 ||
        { tail -40 "$work/configure.log" >&2; exit 1; }
    cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; exit 1; }
    cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -40 "$work/install.log" >&2; exit 1; }
    echo "$((SECONDS - start)) s" >"$qt_prefix/.complete"
    rm -rf "$work"
    echo "windows: Qt built in $((SECONDS - start)) s, $(du -sh "$qt_prefix" | cut -f1) installed" >&2
}

# ---- the programs and the installer ----------------------------------------------------------------------
out=$root/build-windows
version=$(sed -n 's/^project(km7420t-tool VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mingw_runtime_dirs=(/usr/lib/gcc/$triplet/12-posix /usr/$triplet/lib)

# Wine finds the DLLs of the build (Qt's, the MinGW runtime) on WINEPATH; Qt finds its plugins beside them.
wine_paths() {
    export WINEPATH="Z:${qt_prefix//\//\\}\\bin;Z:\\usr\\lib\\gcc\\$triplet\\12-posix;Z:\\usr\\$triplet\\lib"
}

build_programs() {
    need_packages "${base_packages[@]}" "${full_packages[@]}"
    build_qt
    local start=$SECONDS
    mkdir -p "$out"
    # A build made against another Qt (other options, another cache) starts afresh.
    if [ -f "$out/build/CMakeCache.txt" ] && ! grep -qx "KM_QT_PREFIX:UNINITIALIZED=$qt_prefix" "$out/build/CMakeCache.txt"; then
        rm -rf "$out/build"
    fi
    cmake -S . -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_PREFIX_PATH="$qt_prefix" -DKM_QT_PREFIX="$qt_prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >"$out/configure.log" 2>&1 ||
        { tail -40 "$out/configure.log" >&2; exit 1; }
    cmake --build "$out/build" -j "$jobs" >"$out/build.log" 2>&1 || { grep -A5 -m5 'error' "$out/build.log" >&2; exit 1; }
    cp "$out/build/km7420t-tool.exe" "$out/build/km7420t-cli.exe" "$out/"
    echo "windows: the programs built in $((SECONDS - start)) s" >&2
}

# The fonts the command line's picture and PDF are drawn in on Windows (CliPlatform::PreparePictureRuntime):
# the Linux build's own, DejaVu Sans for the Latin text and "℃" and WenQuanYi Micro Hei for the Chinese,
# 2.2 MB in the installer, with their licences.
stage_fonts() {
    local fonts=$1
    rm -rf "$fonts"
    mkdir -p "$fonts"
    cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
        /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$fonts/"
    cp /usr/share/doc/fonts-dejavu-core/copyright "$fonts/DejaVu-licence.txt"
    cp /usr/share/doc/fonts-wqy-microhei/copyright "$fonts/WenQuanYi-licence.txt"
}

# The installed folder: the programs, Qt's DLLs with the windows platform plugin and the styles (and the
# offscreen plugin the command line's picture is drawn with), the fonts of the picture, the MinGW runtime.
stage_files() {
    local stage=$out/stage
    rm -rf "$stage" "$stage.files.nsh"
    cmake --install "$out/build" --prefix "$stage" --strip >/dev/null
    mkdir -p "$stage/platforms" "$stage/styles"
    cp "$qt_prefix/plugins/platforms/qwindows.dll" "$qt_prefix/plugins/platforms/qoffscreen.dll" "$stage/platforms/"
    cp "$qt_prefix"/plugins/styles/*.dll "$stage/styles/"
    stage_fonts "$stage/fonts"
    # Every DLL the programs and plugins import that Qt or MinGW provides, and theirs in turn; Windows'
    # own DLLs are the system's.
    local queue=("$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll) file name dir
    while [ ${#queue[@]} -gt 0 ]; do
        file=${queue[0]}
        queue=("${queue[@]:1}")
        for name in $("$triplet-objdump" -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
            [ -e "$stage/$name" ] && continue
            for dir in "$qt_prefix/bin" "${mingw_runtime_dirs[@]}"; do
                if [ -f "$dir/$name" ]; then
                    cp "$dir/$name" "$stage/"
                    queue+=("$stage/$name")
                    break
                fi
            done
        done
    done
    "$triplet-strip" "$stage"/*.dll "$stage"/*/*.dll 2>/dev/null || true
    # What the uninstaller removes: exactly these files, then their folders, deepest first.
    (
        cd "$stage"
        find . -type f | sed 's|^\./||; s|/|\\|g; s|^|    Delete "$INSTDIR\\|; s|$|"|'
        find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|^|    RMDir "$INSTDIR\\|; s|$|"|'
    ) >"$stage.files.nsh"
}

make_installer() {
    stage_files
    local installer=$out/km7420t-tool-$version-win64.exe
    makensis -V2 -DVERSION="$version" -DSTAGE="$out/stage" -DOUTFILE="$installer" \
        packaging/windows/installer.nsi >"$out/nsis.log" 2>&1 || { cat "$out/nsis.log" >&2; exit 1; }
    echo "windows: installer $(du -h "$installer" | cut -f1)" >&2
    echo "$installer"
}

# ---- the simulator as wine's COM ports ------------------------------------------------------------------
# The simulator is a Linux program on a pseudo-terminal; a link in the prefix's dosdevices folder makes
# that terminal a COM port for wine.
. scripts/simulator.sh
sims=()
stop_simulators() {
    local pid
    for pid in "${sims[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    sims=()
}
# sim_on_com N LOG [simulator options]: the simulator as COMn.
sim_on_com() {
    local n=$1 log=$2
    shift 2
    start_simulator "$linux_build/sim/km7420t-sim" "$out/sim-com$n" "$log" "$@" || exit 1
    sims+=("$sim_pid")
    # Wine's mount manager makes COM1 to COM4 of /dev/ttyS0 to ttyS3 when its server starts, unless the
    # prefix's Ports key names another device; the key, and the link at once.
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "$sim_pty" /f >/dev/null 2>&1
    ln -sfn "$sim_pty" "$WINEPREFIX/dosdevices/com$n"
}

linux_simulator() {
    linux_build=$root/$(bash scripts/build-targets.sh km7420t-sim km7420t-cli)
}

# ---- the tests under wine -------------------------------------------------------------------------------
failures=()
pass() { echo "windows: PASS $1" >&2; }
fail() { echo "windows: FAIL $1" >&2; failures+=("$1"); }

# The Qt Test suites as .exe under wine, tst_winserial with the simulator as COM3.
run_suites() {
    wine_prefix
    wine_paths
    sim_on_com 3 "$out/sim-com3.log"
    # Wine hands no QT_ variable of the Linux environment to its programs: the suites' platform comes
    # from the prefix's own environment, for their run only, and with it the fonts the installer ships,
    # which Qt's offscreen platform on Windows reads from one folder.
    stage_fonts "$out/fonts"
    wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /d offscreen /f >/dev/null 2>&1
    wine reg add 'HKCU\Environment' /v QT_QPA_FONTDIR /d "Z:${out//\//\\}\\fonts" /f >/dev/null 2>&1
    local status=0
    (cd "$out/build" && KM_TEST_COM=COM3 ctest --output-on-failure -j 4 --output-junit "$out/suites.xml") \
        >"$out/suites.log" 2>&1 || status=$?
    wine reg delete 'HKCU\Environment' /v QT_QPA_PLATFORM /f >/dev/null 2>&1
    wine reg delete 'HKCU\Environment' /v QT_QPA_FONTDIR /f >/dev/null 2>&1
    stop_simulators
    grep -h '^Totals' "$out"/build/tests/*.txt >&2 || true
    sed -n '/tests passed/,$p' "$out/suites.log" >&2
    [ "$status" -eq 0 ] && pass "the Qt Test suites under wine" || fail "the Qt Test suites under wine"
}

installed=C:\\km7420t-tool
installed_unix() { echo "$WINEPREFIX/drive_c/km7420t-tool"; }

# The programs as a technician gets them: installed silently, run from the installed folder with nothing
# of the build on wine's path.
install_silently() {
    local installer=$1
    rm -rf "$(installed_unix)"
    env -u WINEPATH wine "$installer" /S "/D=$installed" >/dev/null 2>&1 || true
    wineserver -w
    if [ -f "$(installed_unix)/km7420t-cli.exe" ] && [ -f "$(installed_unix)/uninstall.exe" ] &&
        [ -f "$(installed_unix)/platforms/qwindows.dll" ]; then
        pass "the installer installs silently into $installed ($(du -sh "$(installed_unix)" | cut -f1))"
    else
        fail "the installer installs silently into $installed"
    fi
    # What "Apps" / "Programs and Features" shows of it.
    local entry
    entry=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\km7420t-tool' 2>/dev/null | tr -d '\r')
    if grep -q 'Publisher *REG_SZ *.' <<<"$entry" && grep -q 'DisplayVersion *REG_SZ *[0-9]' <<<"$entry" &&
        grep -q 'EstimatedSize *REG_DWORD *0x' <<<"$entry" && grep -q 'DisplayIcon *REG_SZ .*km7420t-tool.exe' <<<"$entry"; then
        pass "the uninstall entry: $(grep -o 'Publisher.*\|EstimatedSize.*' <<<"$entry" | tr -s ' ' | tr '\n' ' ')"
    else
        fail "the uninstall entry's publisher, version, size and icon"; echo "$entry" >&2
    fi
}

# Its standard output with Windows' line ends made Linux ones.
installed_cli() {
    env -u WINEPATH wine "$installed\\km7420t-cli.exe" "$@" | tr -d '\r'
    return "${PIPESTATUS[0]}"
}

cli_end_to_end() {
    sim_on_com 3 "$out/sim-cli.log" --verbose
    installed_cli read --port COM3 >"$out/read.out" 2>"$out/read.err" || true
    if grep -q '^temperature .*℃$' "$out/read.out" && grep -q '二氧化碳' "$out/read.out"; then
        pass "km7420t-cli.exe read --port COM3: $(grep -m1 '^temperature' "$out/read.out" | tr -s ' ')"
    else
        fail "km7420t-cli.exe read --port COM3"; cat "$out/read.out" "$out/read.err" >&2
    fi
    # COM10 and above open only in the device form: the same simulator as COM12 too.
    wine reg add 'HKLM\Software\Wine\Ports' /v COM12 /d "$sim_pty" /f >/dev/null 2>&1
    ln -sfn "$sim_pty" "$WINEPREFIX/dosdevices/com12"
    local name
    for name in COM12 '\\.\COM12'; do
        installed_cli read --port "$name" >"$out/read-com12.out" 2>&1 || true
        grep -q '^temperature .*℃$' "$out/read-com12.out" && pass "km7420t-cli.exe read --port $name" ||
            { fail "km7420t-cli.exe read --port $name"; cat "$out/read-com12.out" >&2; }
    done
    wine reg delete 'HKLM\Software\Wine\Ports' /v COM12 /f >/dev/null 2>&1
    rm -f "$WINEPREFIX/dosdevices/com12"
    installed_cli watch --port COM3 --count 20 >"$out/watch.out" 2>"$out/watch.err" || true
    if grep -q '^polls 20: 20 replies, 0 misses' "$out/watch.out"; then
        pass "km7420t-cli.exe watch --port COM3 --count 20: $(head -1 "$out/watch.out")"
    else
        fail "km7420t-cli.exe watch --port COM3 --count 20"; cat "$out/watch.out" "$out/watch.err" >&2
    fi
    # A port no adapter stands for: a clear reason, nothing sent.
    installed_cli read --port COM9 >"$out/nocom.out" 2>&1 && fail "read --port COM9 without a port succeeded" ||
        { grep -q 'COM9' "$out/nocom.out" && pass "read --port COM9 without a port: $(tail -1 "$out/nocom.out")" ||
            { fail "read --port COM9 without a port"; cat "$out/nocom.out" >&2; }; }
    # Ctrl-C in the console during a watch (wine hands the terminal's SIGINT to the program as Ctrl-C): the
    # watch stops at the next step and still writes its summary and its picture (whose caption names the
    # stop).
    watch_log=$out/watch-ctrl-c
    local picture=$WINEPREFIX/drive_c/watch-ctrl-c.png
    rm -f "$picture"
    watch_until polls 5 --interval 0 --count 100000 --plot 'C:\watch-ctrl-c.png'
    kill -INT "$watch"
    wait_watch 20
    if grep -q '^polls [0-9]*: [0-9]* replies' "$watch_log.out" && file "$picture" | grep -q 'PNG image'; then
        pass "Ctrl-C during a watch: $(head -1 "$watch_log.out"), and its picture ($(file -b "$picture" | cut -d, -f2 | xargs))"
    else
        fail "Ctrl-C during a watch"; tail -n 5 "$watch_log.out" "$watch_log.err" >&2
    fi
    windows_terms
    # The adapter unplugged in the middle of a watch: the simulator ends, its terminal hangs up, the port
    # is lost, and the watch goes on without it, telling so.
    watch_log=$out/watch-lost
    watch_until polls 5 --interval 0 --count 100000
    stop_simulators
    rm -f "$WINEPREFIX/dosdevices/com3"
    for _ in $(seq 200); do grep -qi 'went away' "$watch_log.err" && break; sleep 0.1; done
    kill -INT "$watch" 2>/dev/null || true
    wait_watch 20
    if grep -qi 'went away' "$watch_log.err"; then
        pass "the simulator's terminal gone during a watch: $(grep -i -m1 'went away' "$watch_log.err")"
    else
        fail "the simulator's terminal gone during a watch"; tail -n 5 "$watch_log.out" "$watch_log.err" >&2
    fi
}

# watch_until polls N [watch options]: the installed watch on COM3 in the background (pid in $watch, its
# output in $watch_log.out and .err),
# once the simulator has answered N more of its requests.
watch_until() {
    local n=$2 before
    shift 2
    before=$(grep -c '^-> ' "$out/sim-cli.log" || true)
    env -u WINEPATH wine "$installed\\km7420t-cli.exe" watch --port COM3 "$@" >"$watch_log.out" \
        2>"$watch_log.err" &
    watch=$!
    for _ in $(seq 600); do
        [ "$(grep -c '^-> ' "$out/sim-cli.log" || true)" -ge $((before + n)) ] && break
        sleep 0.05
    done
}
# wait_watch S: the watch's end, at most S seconds; then it is killed.
wait_watch() {
    for _ in $(seq $(($1 * 10))); do kill -0 "$watch" 2>/dev/null || break; sleep 0.1; done
    kill "$watch" 2>/dev/null || true
    wait "$watch" 2>/dev/null || true
    sed -i 's/\r$//' "$watch_log.out" "$watch_log.err"
}

# requests_seen LOG: the requests the simulator of LOG has answered or refused so far.
requests_seen() { grep -c '^<- ' "$1" || true; }

# on_screen TYPESCRIPT: what a terminal of 120 columns shows after the bytes of TYPESCRIPT (written by
# script(1)), line by line, as a user would read it.
on_screen() {
    /usr/bin/python3 - "$1" <<'PY'
import pyte, sys
data = open(sys.argv[1], "rb").read().decode("utf-8", "replace")
# script(1)'s own first and last lines are not the program's.
data = data.split("\n", 1)[1] if data.startswith("Script started") else data
data = data.rsplit("\nScript done", 1)[0]
screen = pyte.Screen(120, 200)
pyte.Stream(screen).feed(data.replace("\n", "\r\n"))
for line in screen.display:
    if line.strip():
        print(line.rstrip())
PY
}

# title_text PICTURE: the title line of a --plot picture as OCR reads it (the picture's top strip, the
# text's box cut out and enlarged).
title_text() {
    /usr/bin/convert "$1" -crop "$(identify -format %w "$1")x26+0+0" +repage -fuzz 10% -trim +repage -scale 300% \
        -bordercolor white -border 20 "$1.title.png"
    tesseract "$1.title.png" - --psm 7 2>/dev/null | tr -s ' ' | sed '/^$/d'
}

# The --plot picture's text drawn as text, not as the boxes of missing glyphs: its title read by OCR
# against the same title drawn by the Linux build (COM3 a link of the Linux COM-name folder to the same
# simulator). Both pictures and page 1 of the PDF go to docs/ beside the Linux ones.
picture_text() {
    local config=$out/linux-config
    rm -rf "$config"
    mkdir -p "$config/km7420t-tool/ports"
    ln -sfn "$sim_pty" "$config/km7420t-tool/ports/COM3"
    XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=offscreen "$linux_build/km7420t-cli" watch --port COM3 --count 5 \
        --interval 0 --plot "$out/plot-linux.png" --overwrite >/dev/null 2>&1 || true
    installed_cli watch --port COM3 --count 5 --interval 0 --plot 'C:\plot-wine.png' --overwrite >/dev/null 2>&1 || true
    cp "$WINEPREFIX/drive_c/plot-wine.png" "$out/plot-wine.png" 2>/dev/null || true
    local linux wine
    linux=$(title_text "$out/plot-linux.png" 2>/dev/null || true)
    wine=$(title_text "$out/plot-wine.png" 2>/dev/null || true)
    if [ -n "$wine" ] && [ "$wine" = "$linux" ] && [[ $wine == *"station 1 on"*"5 polls, 0 unanswered"* ]]; then
        cp "$out/plot-wine.png" docs/cli-plot-wine.png
        pass "the --plot picture's title reads as the Linux build's does: \"$wine\"; picture in docs/cli-plot-wine.png"
    else
        fail "the --plot picture's title: \"$wine\" under wine, \"$linux\" on Linux"
    fi
    if [ -s "$out/commission.pdf" ]; then
        pdftoppm -r 90 -f 1 -l 1 -png "$out/commission.pdf" "$out/report-page" &&
            cp "$out/report-page-1.png" docs/example-report-wine.png
    fi
}

# What a Windows user sees and is refused: ports in Windows' terms, names Windows keeps for its devices
# refused before anything is sent, paths echoed with "\", a batch commissioned with its reports, and the
# console's text and live line (wine runs a program with a terminal as its console).
windows_terms() {
    installed_cli ports >"$out/ports.out" 2>&1 || true
    if grep -q '^COM ports:$' "$out/ports.out" && ! grep -q 'ttyS\|/dev/\|COM names in' "$out/ports.out"; then
        pass "km7420t-cli.exe ports: $(tr '\n' ' ' <"$out/ports.out" | tr -s ' ')"
    else
        fail "km7420t-cli.exe ports in Windows' terms"; cat "$out/ports.out" >&2
    fi

    local drive=$WINEPREFIX/drive_c before status
    printf 'label,co2-display-max\nA,4000\nCON,4000\n' >"$drive/plan-con.csv"
    before=$(requests_seen "$out/sim-cli.log")
    status=0
    installed_cli commission 'C:\plan-con.csv' --report 'C:\reports con' --yes --port COM3 \
        >"$out/con.out" 2>"$out/con.err" || status=$?
    sed -i 's/\r$//' "$out/con.err"
    if [ "$status" -eq 2 ] && grep -q 'row 2 (label "CON"), column label: "CON" is the Windows device CON' "$out/con.err" &&
        [ "$(requests_seen "$out/sim-cli.log")" -eq "$before" ]; then
        pass "a plan labelled CON is refused, nothing sent: $(head -1 "$out/con.err")"
    else
        fail "a plan labelled CON (exit $status)"; cat "$out/con.out" "$out/con.err" >&2
    fi
    mkdir -p "$drive/logs"
    status=0
    installed_cli watch --port COM3 --count 1 --csv 'C:\logs\aux.csv' >"$out/aux.out" 2>"$out/aux.err" || status=$?
    sed -i 's/\r$//' "$out/aux.err"
    if [ "$status" -eq 2 ] && grep -qF 'cannot write C:\logs\aux.csv: "aux.csv" is the Windows device AUX' "$out/aux.err" &&
        [ "$(requests_seen "$out/sim-cli.log")" -eq "$before" ] && [ ! -e "$drive/logs/aux.csv" ]; then
        pass "--csv C:\logs\aux.csv is refused, nothing sent: $(head -1 "$out/aux.err")"
    else
        fail "--csv C:\logs\aux.csv (exit $status)"; cat "$out/aux.out" "$out/aux.err" >&2
    fi

    # A batch of one board, its reports in a folder with a blank in its name, echoed as written.
    printf 'label,co2-display-max\n温室-1,4000\n' >"$drive/plan.csv"
    rm -rf "$drive/reports dir"
    status=0
    installed_cli commission 'C:\plan.csv' --report 'C:\reports dir\batch 1' --yes --samples 2 --port COM3 \
        >"$out/commission.out" 2>"$out/commission.err" || status=$?
    local pdf="$drive/reports dir/batch 1/温室-1.pdf"
    if [ "$status" -eq 0 ] && grep -qF '温室-1: done (C:\reports dir\batch 1\温室-1.html)' "$out/commission.out" &&
        grep -qF '(C:\reports dir\batch 1\summary.csv)' "$out/commission.out" &&
        [ -s "$drive/reports dir/batch 1/温室-1.html" ] && [ -s "$pdf" ]; then
        pass "km7420t-cli.exe commission: $(tr -d '\r' <"$out/commission.out" | head -1)"
    else
        fail "km7420t-cli.exe commission (exit $status)"; cat "$out/commission.out" "$out/commission.err" >&2
    fi
    cp "$pdf" "$out/commission.pdf" 2>/dev/null || true
    pdftotext "$out/commission.pdf" "$out/commission.txt" 2>/dev/null || true
    if grep -q '温室-1' "$out/commission.txt" && grep -q '二氧化碳' "$out/commission.txt"; then
        pass "the commissioning PDF's text reads: the label and a Chinese parameter name"
    else
        fail "the commissioning PDF's text (pdftotext: $(wc -c <"$out/commission.txt" 2>/dev/null || echo none) bytes)"
    fi
    local fonts
    fonts=$(pdffonts "$out/commission.pdf" 2>/dev/null | awk 'NR > 2 && $(NF-4) == "yes" { print $1 }' | sort -u | tr '\n' ' ')
    [ -n "$fonts" ] && pass "the commissioning PDF embeds its fonts: $fonts" ||
        { fail "the commissioning PDF embeds no font"; pdffonts "$out/commission.pdf" >&2 || true; }

    picture_text

    # The console: wine makes the terminal script(1) gives it the program's console.
    script -qfc "env -u WINEPATH wine '$installed\\km7420t-cli.exe' read --port COM3" "$out/console-read.typescript" \
        </dev/null >/dev/null 2>&1 || true
    on_screen "$out/console-read.typescript" >"$out/console-read.screen"
    if grep -q '^temperature .*℃' "$out/console-read.screen" && grep -q '二氧化碳' "$out/console-read.screen"; then
        pass "read in a console: $(grep -m1 '^temperature' "$out/console-read.screen" | tr -s ' ')"
    else
        fail "read in a console shows ℃ and the Chinese names"; cat "$out/console-read.screen" >&2
    fi
    script -qfc "env -u WINEPATH wine '$installed\\km7420t-cli.exe' watch --port COM3 --count 8 --interval 0" \
        "$out/console-watch.typescript" </dev/null >/dev/null 2>&1 || true
    on_screen "$out/console-watch.typescript" >"$out/console-watch.screen"
    if grep -q '^km7420t-cli: [0-9:]*  .*℃.* | 8 replies, 0 misses$' "$out/console-watch.screen" &&
        ! grep -q '\[K' "$out/console-watch.screen"; then
        pass "the live line in a console: $(grep -m1 '| 8 replies' "$out/console-watch.screen" | tr -s ' ')"
    else
        fail "the live line in a console"; cat "$out/console-watch.screen" >&2
    fi
}

# The window under wine on a virtual display, reading COM1; the picture goes to docs/window-wine.png.
window_end_to_end() {
    # Wine's desktop process lives as long as its server; started by a program without a display, it
    # would leave the window none. A server of this prefix's own is started afresh on the display.
    sim_on_com 1 "$out/sim-window.log" --verbose
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    local picture=$out/window-wine.png
    rm -f "$picture" "$out/trend-wine.png" "$out/trend-wine.png.title"
    WINE_TOOL="$installed\\km7420t-tool.exe" SIM_LOG="$out/sim-window.log" PICTURE="$picture" \
        PORTS_PICTURE="$out/window-ports-wine.png" TREND_PICTURE="$out/trend-wine.png" \
        bash scripts/virtual-display.sh -s "-screen 0 1024x768x24" bash -c '
        (wineserver -p30 >/dev/null 2>&1 &)
        env -u WINEPATH wine "$WINE_TOOL" >/dev/null 2>&1 &
        tool=$!
        # The window (wine names its X windows after the program), then a click on "单次" (one read;
        # 257,500 from its top left corner in the layout) until the simulator has answered one. The lamp
        # is green once the reply is handled: the picture is taken a moment after the answer.
        id=
        for _ in $(seq 300); do
            id=$(xdotool search --onlyvisible --class km7420t-tool 2>/dev/null | head -1) && [ -n "$id" ] && break
            sleep 0.1
        done
        [ -n "$id" ] || { echo "windows: the window never appeared" >&2; exit 1; }
        before=$(grep -c "^-> " "$SIM_LOG")
        for _ in $(seq 50); do
            xdotool mousemove --window "$id" 257 500 click 1
            for _ in $(seq 20); do
                [ "$(grep -c "^-> " "$SIM_LOG")" -ge $((before + 1)) ] && break 2
                sleep 0.1
            done
        done
        sleep 1 # the last answer painted
        import -window "$id" "$PICTURE"
        # The port list opened (a click on the arrow of "串口号"s box, 130,34 in the layout): a window of
        # its own over the main one, so the screen is taken where the main window is.
        xdotool mousemove --window "$id" 130 34 click 1
        sleep 1
        eval "$(xdotool getwindowgeometry --shell "$id")"
        import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$PORTS_PICTURE"
        xdotool key Escape
        # The live trend, opened by Ctrl+T in the main window (focused by a click on its empty top left):
        # a second window of the program, its title "趋势 - COM1 ...", showing the read just made.
        xdotool mousemove --window "$id" 4 4 click 1
        xdotool key ctrl+t
        trend=
        for _ in $(seq 50); do
            trend=$(xdotool search --onlyvisible --class km7420t-tool 2>/dev/null | grep -vx "$id" | head -1)
            [ -n "$trend" ] && break
            sleep 0.1
        done
        if [ -n "$trend" ]; then
            sleep 1 # painted
            xdotool getwindowname "$trend" >"$TREND_PICTURE.title" 2>/dev/null
            import -window "$trend" "$TREND_PICTURE"
        fi
        kill "$tool" 2>/dev/null; wineserver -k 2>/dev/null; wait "$tool" 2>/dev/null
        true' || true
    stop_simulators
    local replies
    replies=$(grep -c '^-> ' "$out/sim-window.log" || true)
    if [ -s "$picture" ] && [ "$replies" -ge 1 ]; then
        cp "$picture" docs/window-wine.png
        pass "the window under wine read COM1: $replies reply of the simulator; picture in docs/window-wine.png"
        [ -s "$out/window-ports-wine.png" ] && cp "$out/window-ports-wine.png" docs/window-ports-wine.png
        if [ -s "$out/trend-wine.png" ] && grep -q '趋势 - COM1' "$out/trend-wine.png.title"; then
            cp "$out/trend-wine.png" docs/trend-wine.png
            pass "the trend under wine opened by Ctrl+T: \"$(cat "$out/trend-wine.png.title")\"; picture in docs/trend-wine.png"
        else
            fail "the trend under wine: no window titled 趋势 - COM1 ($(cat "$out/trend-wine.png.title" 2>&1))"
        fi
    else
        fail "the window under wine: $replies replies of the simulator, picture: $(ls "$picture" 2>&1)"
    fi
}

uninstall_silently() {
    env -u WINEPATH wine "$installed\\uninstall.exe" /S >/dev/null 2>&1 || true
    wineserver -w
    # The uninstaller copies itself away and goes on from there; it is done when the folder is gone.
    for _ in $(seq 100); do [ -e "$(installed_unix)" ] || break; sleep 0.1; done
    if [ ! -e "$(installed_unix)/km7420t-cli.exe" ] && [ ! -e "$(installed_unix)/km7420t-tool.exe" ]; then
        pass "the uninstaller removed the programs$([ -e "$(installed_unix)" ] || echo " and the folder")"
    else
        fail "the uninstaller left the programs"; ls "$(installed_unix)" >&2
    fi
}

# ---- the benchmark ----------------------------------------------------------------------------------------
# km7420t-cli.exe watch --interval 0 --count 200 at 9600 and 38400 baud against the paced simulator, from
# the installed folder, against the RTU limit; the Linux program on the same simulator beside it. The rate is
# taken from the CSV's times of the first and last poll, so wine's start-up is not counted.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
csv_rate() {
    python3 - "$1" <<'PY'
import csv, datetime, sys
rows = [r for r in csv.DictReader(open(sys.argv[1], encoding="utf-8")) if r["status"] == "ok"]
t = [datetime.datetime.fromisoformat(r["time"]) for r in rows]
print("%.2f" % ((len(t) - 1) / (t[-1] - t[0]).total_seconds()))
PY
}
bench() {
    local repeats=${KM_REPEATS:-3} baud i rows=()
    for baud in 9600 38400; do
        local wine_rates=() linux_rates=()
        sim_on_com 3 "$out/sim-bench-$baud.log" --baud "$baud"
        for i in $(seq "$repeats"); do
            installed_cli watch --port COM3 --baud "$baud" --interval 0 --count 200 --csv 'C:\bench.csv' --overwrite \
                >"$out/bench.out" 2>&1 || { cat "$out/bench.out" >&2; exit 1; }
            wine_rates+=("$(csv_rate "$WINEPREFIX/drive_c/bench.csv")")
            "$linux_build/km7420t-cli" watch --port "$out/sim-com3" --baud "$baud" --interval 0 --count 200 \
                --csv "$out/bench-linux.csv" --overwrite >/dev/null 2>&1
            linux_rates+=("$(csv_rate "$out/bench-linux.csv")")
            echo "  $baud baud, run $i: wine ${wine_rates[-1]} polls/s ($(head -1 "$out/bench.out")), Linux ${linux_rates[-1]} polls/s" >&2
        done
        stop_simulators
        rows+=("$baud $(printf '%s\n' "${wine_rates[@]}" | median) $(printf '%s\n' "${linux_rates[@]}" | median)")
    done
    # A 19-register read: 8 request and 43 reply bytes of 10 bits, and the silence after each, 3.5
    # characters (1.75 ms above 19200 baud).
    printf '%s\n' "${rows[@]}" | awk -v repeats="$repeats" '
        BEGIN { printf "%-10s %-26s %-26s %-26s\n", "baud", "RTU limit (reads/s)", "km7420t-cli.exe, wine", "km7420t-cli, Linux" }
        {
            baud = $1
            silence = baud > 19200 ? 1.75 : 3.5 * 10 / baud * 1000
            framed = (8 + 43) * 10 / baud * 1000 + 2 * silence
            printf "%-10s %-26s %-26s %-26s\n", baud, sprintf("%.2f (%.1f ms a read)", 1000 / framed, framed),
                sprintf("%.2f (%.3f of the limit)", $2, $2 * framed / 1000),
                sprintf("%.2f (%.3f of the limit)", $3, $3 * framed / 1000)
        }
        END { printf "paced simulator, watch --interval 0 --count 200, medians of %d runs\n", repeats }'
}

# ---- the Qt-free protocol part ---------------------------------------------------------------------------
protocol() {
    need_packages "${base_packages[@]}"
    wine_prefix
    local start=$SECONDS out=build-windows/protocol
    cmake -S tests/windows/protocol -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$out" -j "$jobs" >/dev/null
    (cd "$out" && ctest --output-on-failure)
    echo "windows: the protocol library and its vectors under wine took $((SECONDS - start)) s" >&2
}

case $stage in
qt-cached)
    # Whether the cached Qt is there already (CI runs more of the Windows part then); prints its folder.
    [ -f "$qt_prefix/.complete" ] || { echo "$qt_prefix" >&2; exit 1; }
    echo "$qt_prefix"
    ;;
protocol)
    protocol
    ;;
qt)
    build_qt
    echo "$qt_prefix"
    ;;
build)
    build_programs
    ;;
installer)
    build_programs
    make_installer
    ;;
bench)
    build_programs
    installer=$(make_installer)
    linux_simulator
    wine_prefix
    trap stop_simulators EXIT
    install_silently "$installer"
    bench
    ;;
suites)
    build_programs
    linux_simulator
    run_suites
    ;;
test)
    build_programs
    installer=$(make_installer)
    linux_simulator
    wine_prefix
    trap stop_simulators EXIT
    protocol
    run_suites
    install_silently "$installer"
    cli_end_to_end
    window_end_to_end
    uninstall_silently
    if [ ${#failures[@]} -gt 0 ]; then
        printf 'windows: failed: %s\n' "${failures[@]}" >&2
        exit 1
    fi
    echo "windows: every check passed" >&2
    ;;
*)
    echo "usage: $0 [installer|qt|qt-cached|build|test|suites|bench|protocol]" >&2
    exit 2
    ;;
esac
