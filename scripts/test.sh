#!/usr/bin/env bash
# Builds everything and runs every test: the native build with its tests, and
# the Windows build of the runner, which must at least compile.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${test_packages[@]}"

build_native
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)")

cmake -S "$root" -B "$root/build-win" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=OFF >/dev/null
cmake --build "$root/build-win"
