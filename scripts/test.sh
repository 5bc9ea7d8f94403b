#!/usr/bin/env bash
# Builds everything and runs every test: the native build with its tests, and
# the Windows build of both programs with its tests, run under wine. Leaves
# the Windows package, build-win/Morvane-windows-x64.zip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${test_packages[@]}"

# The shell scripts first: a finding fails the run before anything builds.
"$root/scripts/check-shell.sh"

build_preset "$root" native
# No test may end a process it did not start: one of that name runs meanwhile.
. "$root/scripts/outside_runner.sh"
start_outside_runner
(cd "$root/build" && ctest --output-on-failure --no-tests=error -j"$(nproc)")
check_outside_runner
stop_outside_runner
trap - EXIT

# The Windows editor needs a Qt for Windows: built from Debian's source the
# first time (long), then taken from its cache.
qt_windows=$("$root/scripts/qt-windows.sh")
MORVANE_QT_WINDOWS=$qt_windows build_preset "$root" windows
# The Windows tests share the build's wine prefix; its wine server (and any
# Windows program a failed test left running) is ended however ctest ends.
end_wine() {
    local prefix
    for prefix in "$root"/build-win/wine-prefix "$root"/build-win/wine-prefix-*/; do
        if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
    done
}
trap end_wine EXIT
(cd "$root/build-win" && ctest --output-on-failure --no-tests=error -j"$(nproc)")
zip=$root/build-win/Morvane-windows-x64.zip
echo "The Windows package: $zip ($(du -k "$zip" | cut -f1) KiB)"

# The checks that build everything again: under sanitizers, and as fuzzers.
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh"
