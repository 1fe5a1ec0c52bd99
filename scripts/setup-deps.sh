#!/usr/bin/env bash
# Installs the Debian 12 packages the tool, its simulator, its tests and its package need, when they are
# missing. Options add what other commands need:
#   --with-screenshot   what scripts/screenshot.sh takes a picture with (xdotool, ImageMagick's import)
#   --with-tools        ImageMagick, for looking at pictures by hand
#   --with-fuzz         clang, libFuzzer and llvm-cov, for scripts/fuzz.sh
#   --with-lintian      lintian, which scripts/package.sh checks the Debian package with
# As root it runs apt-get itself, otherwise through sudo; without either it names the missing packages and
# the command an administrator runs, and fails.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config lld
    qt6-base-dev qt6-serialport-dev libgl-dev
    libmodbus-dev
    # The tests' transparent serial-to-Ethernet converter.
    socat
    # The commissioning PDF's text and fonts as a reader finds them.
    poppler-utils
    # CJK captions, the Arial-like Latin texts, and a printable "℃" (WenQuanYi's is blank).
    fonts-wqy-microhei fonts-liberation fonts-dejavu-core
    xvfb xauth
    # (cd build && cpack -G DEB) finds the programs' library packages with dpkg-shlibdeps, which needs file;
    # the build makes the programs' manual pages from their --help with help2man.
    file dpkg-dev help2man
)
for option in "$@"; do
    case $option in
    --with-screenshot) packages+=(x11-utils xdotool imagemagick) ;;
    --with-tools) packages+=(imagemagick) ;;
    # clang with its libFuzzer and profile runtimes, and llvm-cov/llvm-profdata, for scripts/fuzz.sh.
    --with-fuzz) packages+=(clang libclang-rt-14-dev llvm-14) ;;
    --with-lintian) packages+=(lintian) ;;
    *)
        echo "usage: $0 [--with-screenshot] [--with-tools] [--with-fuzz] [--with-lintian]" >&2
        exit 2
        ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
cannot_install() {
    cat >&2 <<EOF
setup: these Debian packages are missing: ${missing[*]}
$1 An administrator installs them (as root) with:

    $command

then run this command again.
EOF
    exit 1
}

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || cannot_install "You are not root, and there is no sudo here to install them."
    sudo=(sudo)
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# sudo keeps DEBIAN_FRONTEND only when told to; apt-get takes it from the command line as well.
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
    cannot_install "Installing them failed (see above)."
