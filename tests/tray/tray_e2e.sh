#!/usr/bin/env bash
# tray_e2e.sh FOLDER
# The runner with its icon in the notification area, natively: drennet,
# drennet-notice and drennet-tray copied from FOLDER (the build's
# src/backend) into a folder of their own, a virtual X display (Xvfb) with
# Debian's trayer as its notification area, and a recording `shutdown` first
# on PATH, checked before anything starts. Run as the first process of a PID
# namespace of its own (cmake/in_own_pid_namespace.sh), since a runner ends
# every other runner it sees. With a task due in 90 s and one in two hours:
# the icon appears in the tray, 跳过下一次 from its menu (its access key)
# leaves the recorder silent at the first moment while the icon stays for
# the second, the icon goes when the runner is ended, and 停止执行程序 ends a
# runner and its icon.
set -euo pipefail
folder=$(realpath "$1")
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
begin_native_test tray runner_pid tray_host_pid virtual_display_pid
fail_status_file=$work/app/drennet.status
# Qt would show the icon through a desktop's D-Bus tray instead.
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS
start_virtual_display 1024x768 || fail "no virtual display"

# The recorder, first on PATH for the runner and everything it starts.
record=$work/shutdown-calls
use_recorders "$work/bin" "$record"

trayer --edge top --align right --widthtype pixel --width 200 --height 32 >/dev/null 2>&1 &
# shellcheck disable=SC2034 # ended at exit
tray_host_pid=$!
trayer_shown() { [ -n "$(xdotool search --class trayer 2>/dev/null)" ]; }
wait_for 60 trayer_shown || fail "trayer shows no window"

# The icon: the icon program's window embedded in the tray, so that its
# parent is not the root window.
root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
icon_window() {
    local window
    for window in $(xdotool search --onlyvisible --class drennet-tray 2>/dev/null); do
        if ! xwininfo -id "$window" -tree | grep -q "Parent window id: $root "; then
            echo "$window"
            return 0
        fi
    done
    return 1
}

mkdir "$work/app"
cp "$folder/drennet" "$folder/drennet-notice" "$folder/drennet-tray" "$work/app/"
cd "$work/app"
started=$(date +%s)
first=$((started + 90))
second=$((started + 7200))
task_file "$(date_task "$(local_moment "$first")")" "$(date_task "$(local_moment "$second")")" >config.json
./drennet 2>runner.err &
runner_pid=$!
icon_shown() { icon_window >/dev/null; }
wait_for 60 icon_shown || fail "no icon in the tray"
echo "the icon is in the tray"

# 跳过下一次, by its access key in the icon's menu.
icon=$(icon_window)
eval "$(xdotool getwindowgeometry --shell "$icon")"
# shellcheck disable=SC2153
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
menu_open() { [ "$(xdotool search --onlyvisible --class drennet-tray 2>/dev/null | wc -l)" -ge 2 ]; }
wait_for 30 menu_open || fail "the icon's menu does not open"
xdotool key s
wait_for 30 grep -q "^task 0: answered 跳过本次 at .* for $(local_moment "$first")\$" drennet.status ||
    fail "drennet.status tells of no skip"
[ "$(date +%s)" -lt "$first" ] || fail "the machine was too slow to answer before the moment"
echo "跳过下一次 answered"
while [ "$(date +%s)" -le $((first + 5)) ]; do sleep 0.5; done
[ ! -e "$record" ] || fail "the recorder saw: $(cat "$record")"
kill -0 "$runner_pid" || fail "the runner ended"
icon_window >/dev/null || fail "the icon went while a task still waits"
echo "nothing ran at the moment, and the icon stays"

kill "$runner_pid"
wait "$runner_pid" 2>/dev/null || true
runner_pid=
icon_gone() { ! icon_window >/dev/null; }
tray_program_gone() { ! pgrep -x drennet-tray >/dev/null; }
wait_for 30 icon_gone || fail "the icon stays after the runner ended"
wait_for 30 tray_program_gone || fail "drennet-tray runs on"
echo "the icon went with the runner"

# 停止执行程序 from the menu of a runner started again: it ends, and its icon
# with it. Only the later task is left, so that nothing comes due.
task_file "$(date_task "$(local_moment "$second")")" >config.json
./drennet 2>runner.err &
runner_pid=$!
wait_for 60 icon_shown || fail "no icon in the tray for the second runner"
icon=$(icon_window)
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
wait_for 30 menu_open || fail "the icon's menu does not open"
xdotool key t
runner_gone() { ! kill -0 "$runner_pid" 2>/dev/null; }
wait_for 30 runner_gone || fail "停止执行程序 leaves the runner running"
wait "$runner_pid" || fail "the runner ended with $? on 停止执行程序"
runner_pid=
wait_for 30 icon_gone || fail "the icon stays after 停止执行程序"
wait_for 30 tray_program_gone || fail "drennet-tray runs on after 停止执行程序"
[ ! -e "$record" ] || fail "the recorder saw: $(cat "$record")"
echo "停止执行程序 ended the runner and its icon"
echo "PASS"
