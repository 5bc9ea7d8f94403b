#!/usr/bin/env bash
# Builds the native tests again under sanitizers, each build in a folder of
# its own, and runs them:
#   build-asan/  every native test under AddressSanitizer and
#                UndefinedBehaviorSanitizer
#   build-tsan/  the scheduler's tests under ThreadSanitizer
# Any report fails its test, and every report, a runner's too, is kept in
# BUILD/sanitizer-reports/. tests/lsan.supp names the leaks of the libraries
# under Qt's platform plugins.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
jobs=$(($(nproc) < 8 ? $(nproc) : 8))

build_preset "$root" asan -j "$jobs"
# No test may end a process it did not start: one of that name runs meanwhile.
. "$root/scripts/outside_runner.sh"
start_outside_runner
(cd "$root/build-asan" && ctest --output-on-failure --no-tests=error -j"$jobs")
check_outside_runner
stop_outside_runner
trap - EXIT

build_preset "$root" tsan -j "$jobs"
(cd "$root/build-tsan" && ctest --output-on-failure --no-tests=error -R '^test_scheduler$')
