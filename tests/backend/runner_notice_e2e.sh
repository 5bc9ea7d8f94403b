#!/usr/bin/env bash
# runner_notice_e2e.sh FOLDER [CASE ...]
# The runner with its warning window, natively: drennet and drennet-notice
# copied from FOLDER (the build's src/backend) into a folder of their own, a
# virtual X display (Xvfb), and a recording `shutdown` first on PATH, checked
# before anything starts. The cases (none, skip, now, postpone; all by
# default) are those of tests/runner_notice_cases.sh; each runs at the same
# time as the others, in a private PID namespace of its own, since a runner
# ends every other runner it sees.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$(realpath "$1")
shift
# shellcheck source=../kit.sh
. "$here/../kit.sh"
# shellcheck source=../runner_notice_cases.sh
. "$here/../runner_notice_cases.sh"
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=("${notice_cases[@]}")
run_cases_apart "$folder" -- "${cases[@]}"

# One case, as the first process of its own PID namespace.
begin_native_test runner-notice runner_pid dummy_pid virtual_display_pid
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
start_virtual_display 1280x1024 || fail "no virtual display"

record=$work/shutdown-calls
use_recorders "$work/bin" "$record"

mkdir "$work/app"
cp "$folder/drennet" "$folder/drennet-notice" "$work/app/"
cd "$work/app"
shutdown_line='-P now'
restart_line='-r now'
start_runner() {
    ./drennet 2>runner.err &
    runner_pid=$!
}
runner_alive() { kill -0 "$runner_pid" 2>/dev/null; }
dummy_name=morvane-dummy-transcoder
cp "$(command -v sleep)" "$work/$dummy_name"
start_dummy() {
    "$work/$dummy_name" 1000 &
    dummy_pid=$!
}
end_dummy() {
    kill "$dummy_pid"
    wait "$dummy_pid" 2>/dev/null || true
    dummy_pid=
}
run_case "$1"
