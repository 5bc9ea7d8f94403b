#!/usr/bin/env bash
# editor_on_wine.sh ZIP RECORDER
# The Windows package end to end, as a user meets it: the zip unpacked into a
# folder of a wine prefix made afresh, which has nothing else of ours (so a DLL
# the zip lacks shows at once), main.exe on a real X display (Xvfb) with Qt's
# windows platform, a countdown of a few seconds typed, the task added and
# saved with real keys (xdotool), the "应用成功" box closed; then the task
# file's bytes, one runner, one log line and the shutdown the recorder saw.
# Keys, not clicks: where a field is drawn depends on the fonts, the DPI and
# any window manager, while the editor's focus order is its own, and
# tests/editor pins it natively first. Every step waits for what it does to
# show (a window, a height, a file), never for a time.
# The prefix's shutdown.exe is our recorder, checked before anything starts.
set -euo pipefail
zip=$(realpath "$1")
recorder=$(realpath "$2")
unset WAYLAND_DISPLAY
# The package's own folder is all that main.exe may draw on.
unset WINEPATH WINEQT_PLUGIN_PATH
# The Windows C library knows only the POSIX form of a zone ("CST-8"), which
# this script's own date arithmetic reads the same way.
if [ -n "${TZ-}" ] && [ -f "/usr/share/zoneinfo/$TZ" ]; then
    TZ=$(tail -n 1 "/usr/share/zoneinfo/$TZ")
    export TZ
fi

# shellcheck source=../../scripts/wine-desktop.sh
. "$(dirname "$0")/../../scripts/wine-desktop.sh"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# Whether the command "$2..." succeeds within $1 seconds, tried five times a
# second. The limits are generous: a loaded machine of two cores must pass.
wait_for() {
    local tries=$(($1 * 5))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}
# The first visible window titled exactly $1, or nothing. A window that
# closes while xdotool goes through the windows (the question box after its
# answer) makes xdotool stop with BadWindow; then it looks again.
shown_window() {
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true
}
window_shown() { [ -n "$(shown_window "$1")" ]; }
# The window titled exactly $1, waited for up to $2 seconds.
find_window() {
    wait_for "$2" window_shown "$1" && shown_window "$1"
}

work=$(mktemp -d /tmp/morvane-editor-on-wine-XXXXXX)
export WINEPREFIX=$work/wine-prefix
trap 'end_desktop "$work"' EXIT
start_virtual_display 1280x1024 || fail "no virtual display"
prepare_desktop_prefix
# Installed by every run: a wine update would bring its stub back.
cp "$recorder" "$WINEPREFIX/drive_c/windows/system32/shutdown.exe"
export WINEDLLOVERRIDES=shutdown.exe=n
record=$work/shutdown-calls
MORVANE_SHUTDOWN_RECORD=$(windows_path "$record")
export MORVANE_SHUTDOWN_RECORD

wine 'C:\windows\system32\shutdown.exe' recorder-probe >/dev/null 2>&1 || true
[ "$(cat "$record" 2>/dev/null)" = recorder-probe ] ||
    fail "the prefix's shutdown.exe is not the recorder; nothing was started"
rm -f "$record"

app=$work/任务
mkdir -p "$app"
(cd "$app" && cmake -E tar xf "$zip")
folder=$(find "$app" -mindepth 1 -maxdepth 1 -type d | head -n 1)
cd "$folder"
{ [ -f main.exe ] && [ -f drennet.exe ]; } || fail "the zip holds no main.exe and drennet.exe"

wine main.exe >"$work/editor.out" 2>&1 &
window=$(find_window Morvane 120) ||
    fail "the editor's window did not open: $(cat "$work/editor.out")"
height() {
    eval "$(xdotool getwindowgeometry --shell "$window")"
    echo $((HEIGHT - 2 * border))
}
eval "$(xdotool getwindowgeometry --shell "$window")"
# Without a window manager wine draws any frame itself: the client area of
# 1000 x 800 sits in the middle at the bottom of the X window.
border=$(((WIDTH - 1000) / 2))
[ "$(height)" -eq 800 ] || fail "the window is $(height) high, not 800"
height_is() { [ "$(height)" -eq "$1" ]; }

# The keys go to the window that has the X focus; wine hands them to the
# program in order, after the activation that focusing brings, so a key
# typed before Qt takes input waits for it. The editor opens in the
# countdown's days field; three Tabs lead to its seconds field.
xdotool windowfocus --sync "$window"
xdotool key --delay 100 Tab Tab Tab
xdotool type --delay 100 6
typed=$(date +%s)
# Enter in a field adds the task: a row was added when the window grew by 50.
xdotool key Return
wait_for 120 height_is 850 || fail "Enter added no row (the window is $(height) high)"
# The field keeps the focus; two Tabs on stands 保存, which Space presses.
xdotool key --delay 100 Tab Tab space

# The task is due within a minute, so Save asks first; 取消 is the default,
# and 保存 stands before it.
question=$(find_window 确认保存 120) ||
    fail "Save did not ask before a task due in 6 s: $(cat "$work/editor.out")"
xdotool windowfocus --sync "$question" key shift+Tab space

box=$(find_window 应用 120) ||
    fail "no 应用 box after Save: $(cat "$work/editor.out")"
xdotool windowfocus --sync "$box" key Return
box_closed() { ! window_shown 应用; }
wait_for 120 box_closed || fail "the 应用 box did not close"

# The task file: one record as the editor writes it, due 6 s after the key.
pattern='^\[\{"act": \["关机", \{\}\], "fac": \["倒计时", \{"trigger": "date", "run_date": "([0-9: -]{19})"\}\], "name": "关机->倒计时", "is_enable": true\}\]$'
bytes=$(cat config.json)
[[ $bytes =~ $pattern ]] || fail "config.json holds: $bytes"
due=$(date -d "${BASH_REMATCH[1]}" +%s)
{ [ $((due - typed)) -ge 5 ] && [ $((due - typed)) -le 7 ]; } ||
    fail "run_date ${BASH_REMATCH[1]} is not 6 s after the keystroke"

# The runner runs a moment that has passed when it starts, so the call
# comes however long the start took.
recorded() { [ -s "$record" ]; }
wait_for 180 recorded || fail "the recorder saw no call: $(cat logs 2>/dev/null)"
log=$(cat logs 2>/dev/null || true)
[[ $log =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}\ [0-9:]{8}(\.[0-9]{6})?-act_1-\(\)-\{\}$'\r'?$ ]] ||
    fail "logs holds: $log"
logged=$(date -d "${log:0:19}" +%s)
[ "$logged" -ge "$due" ] || fail "logged at ${log:0:19}, before its moment"
[ "$(cat "$record")" = "-f -s -t 0" ] || fail "the recorder saw: $(cat "$record")"

# The runners of this prefix: wine's processes carry its WINEPREFIX.
runners=0
for process in /proc/[0-9]*; do
    grep -qzx "WINEPREFIX=$WINEPREFIX" "$process/environ" 2>/dev/null &&
        tr '\0' ' ' <"$process/cmdline" 2>/dev/null | grep -qi 'drennet\.exe' &&
        runners=$((runners + 1))
done
[ "$runners" -eq 1 ] || fail "$runners runners run, not one"

# The task was still ahead when it was saved, so Save registered this
# folder's runner to start at logon.
run_value=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Morvane 2>/dev/null | tr -d '\r')
[[ $run_value == *"REG_SZ"*"\\drennet.exe\" --at-logon"* ]] ||
    fail "the Run value after Save: $run_value"
echo "PASS: saved, registered at logon, started one runner, logged and shut down through the recorder"
