#!/usr/bin/env bash
# runner_notice_on_wine.sh ZIP RECORDER [CASE ...]
# The Windows runner with its warning window, from the package as a user
# unpacks it: for each case (none, skip, now, postpone, program_ended,
# together_skip, together_now; all by default, those of
# tests/runner_notice_cases.sh, program_ended on a copy of the program
# $MORVANE_DUMMY_PROGRAM under a name of the test's own) the zip in a folder
# of a wine prefix made afresh, on a virtual X display of its own (for the
# together cases inside wine's own desktop), drennet.exe started there as the
# editor starts it, and the prefix's shutdown.exe replaced by the recorder,
# checked before anything starts. The cases run at the same time, each in a
# private PID namespace of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
zip=$(realpath "$1")
recorder=$(realpath "$2")
shift 2
# shellcheck source=../kit.sh
. "$here/../kit.sh"
# shellcheck source=../runner_notice_cases.sh
. "$here/../runner_notice_cases.sh"
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=("${notice_cases[@]}")
run_cases_apart "$zip" "$recorder" -- "${cases[@]}"

unset QT_QPA_PLATFORM
start_wine_desktop runner-notice-on-wine
# The warnings that come together are answered inside wine's own desktop,
# where a window started in the background may be refused the foreground.
case $1 in together_*)
    use_wine_virtual_desktop 1280x1024
    in_wine_desktop=1
    ;;
esac
record=$work/shutdown-calls
use_shutdown_recorder "$recorder" "$record"

folder=$(unpack_package "$zip" "$work")
cd "$folder"
if [ ! -f drennet.exe ] || [ ! -f drennet-notice.exe ]; then
    fail "the zip holds no drennet.exe and drennet-notice.exe"
fi

shutdown_line='-f -s -t 0'
restart_line='-r -f -t 0'
start_runner() { wine drennet.exe >"$work/runner.out" 2>&1 & }
runner_alive() { [ -n "$(prefix_pids 'drennet\.exe')" ]; }
# Windows compares image names without regard to case, and so does the
# runner: the task names the dummy in other letters than its file has.
dummy_file=Morvane-Dummy-Transcoder.exe
dummy_name=morvane-dummy-transcoder.exe
start_dummy() {
    [ -f "${MORVANE_DUMMY_PROGRAM-}" ] || fail "MORVANE_DUMMY_PROGRAM names no program"
    cp "$MORVANE_DUMMY_PROGRAM" "$work/$dummy_file"
    wine "$work/$dummy_file" >/dev/null 2>&1 &
}
end_dummy() { wine taskkill /f /im "$dummy_file" >/dev/null 2>&1 || fail "taskkill failed"; }
# Notepad, clicked, has the foreground when the warning comes up: a window
# started by a program in the background may then be refused it.
hold_foreground() {
    local notepad
    wine notepad >/dev/null 2>&1 &
    notepad=$(find_window_like Notepad 60) || fail "notepad did not come up"
    xdotool mousemove --window "$notepad" 60 60 click 1
    echo "($case) notepad has the foreground"
}
run_case "$1"
