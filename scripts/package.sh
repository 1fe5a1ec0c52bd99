#!/usr/bin/env bash
# Builds the Debian package from the default build (build/km7420t-tool_<version>_amd64.deb) and checks it
# with lintian, as a Debian user's tools would. Fails on any lintian error; warnings are shown.
# Usage: scripts/package.sh   (prints the path of the package last)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-deps.sh --with-lintian

cmake --preset default >/dev/null
cmake --build --preset default
rm -f build/km7420t-tool_*.deb
(cd build && cpack -G DEB >/dev/null 2>&1)
deb=$(ls build/km7420t-tool_*.deb)
status=0
report=$(lintian --pedantic --fail-on error "$deb" 2>&1) || status=$?
# lintian says it runs as root; the package is only read.
grep -v '^running with root privileges' <<<"$report" || true
if [ "$status" -ne 0 ]; then
    echo "package: lintian found errors in $deb" >&2
    exit 1
fi
echo "$deb"
