#!/usr/bin/env bash
# sleep_tab_on_wine.sh ZIP SHUTDOWN_RECORDER POWRPROF_RECORDER POWRPROF_PROBE
# The 睡眠 tab of the Windows package with real input (xdotool) on a virtual
# display, in a wine prefix made afresh whose shutdown.exe and powrprof.dll
# are the recorders, the machine answering that it has S3 sleep: the wheel
# over the action tabs' bar picks 睡眠, the countdown's minutes get 30,
# 添加 adds the row without an error box, and 保存 writes it as
# "睡眠->倒计时". Every place is found from the window's own geometry (the
# action tabs' bar, 添加 and 保存, from src/qt/window_layout.h) and its keyboard
# order, never from a font's metrics (test_editor_window checks that order).
set -euo pipefail
zip=$(realpath "$1")
shutdown_recorder=$(realpath "$2")
powrprof_recorder=$(realpath "$3")
probe=$(realpath "$4")
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
# shellcheck source=editor_keys.sh
. "$(dirname "$0")/editor_keys.sh"

start_wine_desktop sleep-tab-on-wine
use_shutdown_recorder "$shutdown_recorder" "$work/shutdown-calls"
install_powrprof_recorder "$powrprof_recorder"
export WINEDLLOVERRIDES="shutdown.exe=n;powrprof=n"
echo S3 >"$work/power-capabilities"
MORVANE_POWER_CAPABILITIES=$(windows_path "$work/power-capabilities")
MORVANE_SUSPEND_RECORD=$(windows_path "$work/suspend-calls")
export MORVANE_POWER_CAPABILITIES MORVANE_SUSPEND_RECORD

answer=$(wine "$probe" 2>/dev/null | tr -d '\r') || true
[ "$answer" = "S3=1 S4=0 HIBERFILE=0 AOAC=0" ] ||
    fail "the prefix's powrprof.dll is not the recorder (it says \"$answer\"); nothing was started"

folder=$(unpack_package "$zip" "$work")
cd "$folder"
[ -f main.exe ] || fail "the zip holds no main.exe"

start_editor_to_point_at "$work/editor.out"

# The window is mapped before Qt takes input, and input given before then is
# lost; so the whole way is gone again, from the first tab, until the row is
# there. Each step leaves the same state however often it is taken, but for
# 添加, which is taken once a row is there no more.
for attempt in $(seq 10); do
    # The first action tab's corner: the third tab is 睡眠.
    third_tab_then_keys_at_add "$action_tabs_top"
    # Back from 添加: the seconds, then the minutes.
    xdotool key shift+Tab shift+Tab ctrl+a
    xdotool type 30
    at_add
    xdotool click 1
    wait_for 5 editor_height_is "$window" "$editor_one_row_height" 2>/dev/null && break
    window_shown 错误 && fail "添加 showed an error box"
done
editor_height_is "$window" "$editor_one_row_height" || fail "添加 added no row (the window is $(editor_height "$window") high)"
window_shown 错误 && fail "添加 showed an error box"

save_with_click 30 "$work/editor.out"

pattern='^\[\{"act": \["睡眠", \{\}\], "fac": \["倒计时", \{"trigger": "date", "run_date": "[0-9: -]{19}"\}\], "name": "睡眠->倒计时", "is_enable": true\}\]$'
bytes=$(cat config.json)
[[ $bytes =~ $pattern ]] || fail "config.json holds: $bytes"
if [ -e "$work/suspend-calls" ] || [ -e "$work/shutdown-calls" ]; then
    fail "something was suspended or shut down"
fi
echo "PASS: 睡眠 picked, 30 minutes typed, the row 睡眠->倒计时 added without an error box (on the way's attempt $attempt) and saved"
