#!/usr/bin/env bash
# Installs the Debian 12 packages the tool, its simulator and its tests need, when they are missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev libgl-dev
    libmodbus-dev
    fonts-wqy-microhei fonts-liberation
    xvfb xauth
)
# --with-tools: ImageMagick and socat as well; --with-fuzz: clang with its libFuzzer and profile
# runtimes (libclang-rt-14-dev) and llvm-cov/llvm-profdata (llvm-14), for scripts/fuzz.sh.
for option in "$@"; do
    case $option in
        --with-tools) packages+=(imagemagick socat) ;;
        --with-fuzz) packages+=(clang libclang-rt-14-dev llvm-14) ;;
        *) echo "setup-deps: unknown option $option (--with-tools, --with-fuzz)" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
