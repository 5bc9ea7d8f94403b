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
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(none skip now postpone program_ended together_skip together_now)

if [ "${MORVANE_CASE_INSIDE-}" != 1 ]; then
    pids=()
    logs=$(mktemp -d)
    for case in "${cases[@]}"; do
        MORVANE_CASE_INSIDE=1 unshare -fp --mount-proc "$0" "$folder" "$case" >"$logs/$case" 2>&1 &
        pids+=($!)
    done
    failed=0
    for i in "${!cases[@]}"; do
        wait "${pids[$i]}" || failed=1
        cat "$logs/${cases[$i]}"
    done
    rm -rf "$logs"
    exit $failed
fi

# One case, as the first process of its own PID namespace.
[ $$ -eq 1 ] || { echo "FAIL: not in a PID namespace of its own" >&2; exit 1; }
. "$here/../../scripts/wine-desktop.sh"
. "$here/../runner_notice_cases.sh"
work=$(mktemp -d /tmp/morvane-runner-notice-XXXXXX)
virtual_display_pid=
runner_pid=
dummy_pid=
cleanup() {
    [ -n "$runner_pid" ] && kill "$runner_pid" 2>/dev/null
    [ -n "$dummy_pid" ] && kill "$dummy_pid" 2>/dev/null
    [ -n "$virtual_display_pid" ] && kill "$virtual_display_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
start_virtual_display 1280x1024 || { echo "FAIL: no virtual display" >&2; exit 1; }

# The recorder, first on PATH for the runner and everything it starts: each
# call adds its line in one write, so calls at the same time never mix.
mkdir "$work/bin"
record=$work/shutdown-calls
cat >"$work/bin/shutdown" <<RECORDER
#!/bin/sh
printf '%s\n' "\$*" >>"$record"
RECORDER
chmod +x "$work/bin/shutdown"
cp "$work/bin/shutdown" "$work/bin/systemctl"
export PATH=$work/bin:$PATH
[ "$(command -v shutdown)" = "$work/bin/shutdown" ] || { echo "FAIL: the recorder is not first on PATH" >&2; exit 1; }
shutdown recorder-probe
[ "$(cat "$record")" = recorder-probe ] || { echo "FAIL: the recorder does not answer" >&2; exit 1; }
rm -f "$record"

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
