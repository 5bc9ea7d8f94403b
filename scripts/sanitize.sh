#!/usr/bin/env bash
# Builds the native tests again under sanitizers, each build in a folder of
# its own, and runs them:
#   build-asan/  every native test under AddressSanitizer and
#                UndefinedBehaviorSanitizer
#   build-tsan/  the scheduler's tests under ThreadSanitizer
# Any report fails its test, and every report, a runner's too, is kept in
# BUILD/sanitizer-reports/. tests/lsan.supp names the one leak that is Qt's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_TESTS=ON -DMORVANE_BENCH=OFF -DMORVANE_SANITIZE=address,undefined >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
# No test may end a process it did not start: one of that name runs meanwhile.
. "$root/scripts/outside_runner.sh"
start_outside_runner
(cd "$root/build-asan" && ctest --output-on-failure --no-tests=error -j"$jobs")
check_outside_runner
stop_outside_runner
trap - EXIT

cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMORVANE_TESTS=ON -DMORVANE_BENCH=OFF -DMORVANE_EDITOR=OFF -DMORVANE_SANITIZE=thread >/dev/null
cmake --build "$root/build-tsan" -j "$jobs" --target test_scheduler
(cd "$root/build-tsan" && ctest --output-on-failure --no-tests=error -R '^test_scheduler$')
