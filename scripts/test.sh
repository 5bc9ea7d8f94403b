#!/usr/bin/env bash
# Builds everything and runs every test, in stages:
#   shell     shellcheck over every shell script
#   native    the native build with its tests
#   windows   the Windows build of the programs, their tests under wine, and
#             the Windows package, build-win/Morvane-windows-x64.zip
#   sanitize  the native tests again under ASan+UBSan, the scheduler's under TSan
#   fuzz      the libFuzzer harnesses, 30 s each
# All of them, in that order, without arguments; `scripts/test.sh native`
# (or any list of stages) runs only those. Each stage's time is said at its
# end, and all of them once more at the end of the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"

all_stages=(shell native windows sanitize fuzz)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
    [[ " ${all_stages[*]} " == *" $stage "* ]] ||
        { echo "usage: $0 [${all_stages[*]}]..." >&2; exit 2; }
done
ensure_packages "${build_packages[@]}" "${test_packages[@]}"

stage_shell() {
    # A finding fails the run before anything builds.
    "$root/scripts/check-shell.sh"
}

stage_native() {
    build_preset "$root" native
    # No test may end a process it did not start: one of that name runs meanwhile.
    . "$root/scripts/outside_runner.sh"
    start_outside_runner
    (cd "$root/build" && ctest --output-on-failure --no-tests=error -j"$(nproc)")
    check_outside_runner
    stop_outside_runner
    trap - EXIT
}

# The Windows tests share the build's wine prefix; its wine server (and any
# Windows program a failed test left running) is ended however ctest ends.
end_wine() {
    local prefix
    for prefix in "$root"/build-win/wine-prefix "$root"/build-win/wine-prefix-*/; do
        if [ -d "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
    done
}

stage_windows() {
    # The Windows editor needs a Qt for Windows: built from Debian's source
    # the first time (long), then taken from its cache.
    local qt_windows zip
    qt_windows=$("$root/scripts/qt-windows.sh")
    MORVANE_QT_WINDOWS=$qt_windows build_preset "$root" windows
    trap end_wine EXIT
    (cd "$root/build-win" && ctest --output-on-failure --no-tests=error -j"$(nproc)")
    end_wine
    trap - EXIT
    zip=$root/build-win/Morvane-windows-x64.zip
    echo "The Windows package: $zip ($(du -k "$zip" | cut -f1) KiB)"
}

# The checks that build everything again: under sanitizers, and as fuzzers.
stage_sanitize() { "$root/scripts/sanitize.sh"; }
stage_fuzz() { "$root/scripts/fuzz.sh"; }

took=()
for stage in "${stages[@]}"; do
    started=$SECONDS
    echo "=== stage $stage" >&2
    "stage_$stage"
    took+=("$stage $((SECONDS - started)) s")
    echo "=== stage $stage passed in $((SECONDS - started)) s" >&2
done
summary=$(printf '%s, ' "${took[@]}")
echo "Stages: ${summary%, }"
