#!/usr/bin/env bash
# condition_tab_on_wine.sh ZIP RECORDER
# The 自定义 trigger tab of the Windows package with real input (xdotool) on
# a virtual display, in a wine prefix made afresh whose shutdown.exe is the
# recorder: the wheel over the trigger tabs' bar picks 自定义, the program
# name ffmpeg.exe is typed into 程序结束后 (the condition chosen at start),
# Enter adds the row and the 提示 box says no such program runs now; 保存
# writes the record byte for byte, and the runner it starts reports that it
# waits to see the program. Places come from the window's own geometry (the
# trigger tabs' bar, 添加 and 保存, from src/qt/window_layout.h) and its keyboard
# order (test_condition_page checks it), never from a font's metrics.
set -euo pipefail
zip=$(realpath "$1")
recorder=$(realpath "$2")
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
# shellcheck source=editor_keys.sh
. "$(dirname "$0")/editor_keys.sh"

start_wine_desktop condition-tab-on-wine
record=$work/shutdown-calls
use_shutdown_recorder "$recorder" "$record"

folder=$(unpack_package "$zip" "$work")
cd "$folder"
{ [ -f main.exe ] && [ -f drennet.exe ]; } || fail "the zip holds no main.exe and drennet.exe"

start_editor_to_point_at "$work/editor.out"

# The window is mapped before Qt takes input, and input given before then is
# lost; so the whole way is gone again until the 提示 box shows. Each step
# leaves the same state however often it is taken, but for Enter, which is
# taken once the box is there no more.
for attempt in $(seq 10); do
    # Just under the trigger tabs' top edge, in their bar: the third tab is
    # 自定义.
    third_tab_then_keys_at_add "$trigger_tabs_top"
    # Back from 添加: the chosen condition's one field, the program name.
    xdotool key shift+Tab ctrl+a
    xdotool type ffmpeg.exe
    xdotool key Return
    wait_for 5 window_shown 提示 2>/dev/null && break
    window_shown 错误 && fail "添加 showed an error box"
done
box=$(find_window 提示 30) || fail "添加 said nothing of ffmpeg.exe not running: $(cat "$work/editor.out")"
window_shown 错误 && fail "添加 showed an error box"
xdotool windowfocus --sync "$box" key Return
wait_for 60 window_gone 提示 || fail "the 提示 box did not close"
wait_for 60 editor_height_is "$window" "$editor_one_row_height" ||
    fail "添加 added no row (the window is $(editor_height "$window") high)"

save_with_click 120 "$work/editor.out"

expected='[{"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", "condition": "program_ended", "program": "ffmpeg.exe"}], "name": "关机->自定义", "is_enable": true}]'
bytes=$(cat config.json)
[ "$bytes" = "$expected" ] || fail "config.json holds: $bytes"
waiting() { grep -q '^task 0: waiting: program ffmpeg.exe not seen' drennet.status 2>/dev/null; }
wait_for 120 waiting || fail "the runner does not say it waits: $(cat drennet.status 2>/dev/null)"
[ -e "$record" ] && fail "something was shut down: $(cat "$record")"
echo "PASS: 自定义 picked, ffmpeg.exe typed, the row added with its 提示 (on the way's attempt $attempt), saved, and the runner waits to see the program"
