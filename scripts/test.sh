#!/usr/bin/env bash
# Builds everything and runs every test: the native build with its tests, and
# the Windows build of the runner with its tests, run under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${test_packages[@]}"

build_native
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)")

cmake -S "$root" -B "$root/build-win" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build-win"
# The Windows tests share the build's wine prefix; its wine server (and any
# Windows program a failed test left running) is ended however ctest ends.
trap 'WINEPREFIX="$root/build-win/wine-prefix" wineserver -k 2>/dev/null || true' EXIT
(cd "$root/build-win" && ctest --output-on-failure -j"$(nproc)")
