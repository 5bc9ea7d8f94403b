#!/usr/bin/env bash
# Measures the runner's icon idling: for a runner with no enabled task,
# that no icon program starts and the runner's wake-ups (context switches of
# all its threads); for a runner with a task two hours ahead, the icon
# program's wake-ups, CPU time and resident memory, over 30 seconds once it
# has settled, on a virtual display (Xvfb) with Debian's trayer as its
# notification area.
# Usage: bench/tray_idle.sh   (BUILD=folder of drennet and drennet-tray,
# default build/src/backend; SECONDS_MEASURED=30). It runs in a PID
# namespace of its own, since a runner ends every other runner it sees, with
# a recording `shutdown` first on PATH.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/kit.sh
. "$root/tests/kit.sh"
build=${BUILD:-$root/build/src/backend}
start_benchmark "$build/drennet-tray" "the runner" "$@"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
seconds=${SECONDS_MEASURED:-30}

work=$(mktemp -d /tmp/morvane-tray-bench-XXXXXX)
virtual_display_pid=
host=
runner=
cleanup() {
    for pid in $runner $host $virtual_display_pid; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run"
use_recorders "$work/bin" "$work/calls"
start_virtual_display 1024x768
trayer --edge top --align right --widthtype pixel --width 200 --height 32 >/dev/null 2>&1 &
host=$!
cp "$build/drennet" "$build/drennet-notice" "$build/drennet-tray" "$work/run/"
cd "$work/run"

# Per thread, "TID COUNT" lines: a thread that ends meanwhile (Qt's start-up
# leaves some) takes its count with it, so only threads seen both times count.
per_thread() {
    local task
    for task in /proc/"$1"/task/*; do
        case $2 in
            switches) printf '%s %s\n' "${task##*/}" "$(awk '/ctxt_switches/ {n += $2} END {print n}' "$task/status")" ;;
            cpu) printf '%s %s\n' "${task##*/}" "$(awk '{print $1}' "$task/schedstat")" ;;
        esac
    done 2>/dev/null
}
# The sum of the differences between the two lists $1 and $2.
difference() { awk 'NR == FNR {a[$1] = $2; next} ($1 in a) {n += $2 - a[$1]} END {printf "%d", n}' "$1" "$2"; }
start_runner() {
    ./drennet 2>/dev/null &
    runner=$!
    sleep 5
}
end_runner() {
    kill "$runner"
    wait "$runner" 2>/dev/null || true
    runner=
}

task_file "$(date_task "$(date -d '+2 hours' '+%Y-%m-%d %H:%M:%S')" 关机 false)" >config.json
start_runner
per_thread "$runner" switches >"$work/s0"
sleep "$seconds"
per_thread "$runner" switches >"$work/s1"
printf 'no enabled task: %s icon programs, the runner woke %d times in %d s\n' \
    "$(pgrep -cx drennet-tray || true)" "$(difference "$work/s0" "$work/s1")" "$seconds"
end_runner

task_file "$(date_task "$(date -d '+2 hours' '+%Y-%m-%d %H:%M:%S')")" >config.json
start_runner
tray=$(pgrep -x drennet-tray) || { echo "no icon program" >&2; exit 1; }
sleep 5
per_thread "$tray" switches >"$work/s0"
per_thread "$tray" cpu >"$work/t0"
sleep "$seconds"
per_thread "$tray" switches >"$work/s1"
per_thread "$tray" cpu >"$work/t1"
printf 'a task 2 hours ahead: the icon program woke %.2f times a second, %.1f ms CPU in %d s, %s kB resident\n' \
    "$(awk -v n="$(difference "$work/s0" "$work/s1")" -v s="$seconds" 'BEGIN {print n / s}')" \
    "$(awk -v n="$(difference "$work/t0" "$work/t1")" 'BEGIN {print n / 1e6}')" "$seconds" \
    "$(awk '/VmRSS/ {print $2}' /proc/"$tray"/status)"
end_runner
