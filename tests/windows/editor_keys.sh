# shellcheck shell=bash
# The window_* numbers come from the build's window_layout.sh.
# shellcheck disable=SC2154
# Sourced by the wine tests that drive the Windows editor with real keys
# (xdotool) on a virtual display. Keys, not clicks: where a field is drawn
# depends on the fonts, the DPI and any window manager, while the editor's
# focus order is its own, and tests/editor pins it natively first. Every step
# waits for what it does to show (a window, a height), never for a time. The
# caller sources tests/kit.sh first.

# The window's own numbers (window_width, window_buttons_y, ...), which the
# build writes from src/qt/window_layout.h.
# shellcheck source=/dev/null
. "${MORVANE_WINDOW_LAYOUT:?names no window_layout.sh of the build}"
# Its height with no row, and with one.
editor_empty_height=$window_first_row_y
editor_one_row_height=$((window_first_row_y + window_row_height))

# $1 pixels of the editor's own geometry in the display's pixels: Qt scales
# it by the prefix's DPI (editor_dpi, 96 unless the caller sets it) over 96.
editor_pixels() { echo $(($1 * ${editor_dpi:-96} / 96)); }
# The height of the client area of the editor's X window $1. Without a
# window manager wine draws any frame itself: the client area, of the
# window's width, sits in the middle at the bottom of the X window.
editor_height() {
    xdotool getwindowgeometry --shell "$1" |
        awk -F= -v client="$(editor_pixels "$window_width")" \
            '$1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 } END { print h - (w - client) }'
}
editor_height_is() { [ "$(editor_height "$1")" -eq "$2" ]; }

# For the tests that point at places of the window (at 96 dpi): starts
# main.exe in the current folder, its output to $1, and waits for its window
# (then in `window`) to have its size, which wine may give it only after it
# is mapped. `at X Y` then moves the pointer to X, Y of the client area.
start_editor_to_point_at() {
    local X Y WIDTH HEIGHT border
    wine main.exe >"$1" 2>&1 &
    window=$(find_window Morvane 120) || fail "the editor's window did not open: $(cat "$1")"
    wait_for 60 editor_height_is "$window" "$editor_empty_height" ||
        fail "the window is $(editor_height "$window") high, not $editor_empty_height"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    border=$(((WIDTH - window_width) / 2))
    editor_left=$((X + border))
    editor_top=$((Y + HEIGHT - editor_empty_height - border))
}
at() { xdotool mousemove --sync $((editor_left + $1)) $((editor_top + $2)); }
# The middle of 添加 and of 保存.
at_add() {
    at $((window_add_x + window_button_width / 2)) $((window_buttons_y + window_button_height / 2))
}
at_save() {
    at $((window_save_x + window_button_width / 2)) $((window_buttons_y + window_button_height / 2))
}
# The top edges of the action tabs' bar and of the trigger tabs' bar.
# shellcheck disable=SC2034 # read by the scripts that source this
action_tabs_top=0 trigger_tabs_top=$window_actions_height
# The wheel over a tab bar whose top edge is $1 (just under it, at the left):
# up to the first tab and no further, then down to the third. Then 添加
# pressed and let go beside it, over the status line: the keyboard is there,
# nothing is added. Without a window manager the keyboard follows the
# pointer, which stays in the window from here on.
third_tab_then_keys_at_add() {
    at 10 $(($1 + 10))
    xdotool click --repeat 6 4 click --repeat 2 5
    at_add
    xdotool mousedown 1
    at $((window_add_x - 100)) $((window_buttons_y + window_button_height / 2))
    xdotool mouseup 1
}
# Clicks 保存 and closes the 应用 box it shows, within $1 seconds, with no
# error box; the editor's output is in $2.
save_with_click() {
    local box
    at_save
    xdotool click 1
    box=$(find_window 应用 "$1") || fail "no 应用 box after Save: $(cat "$2")"
    window_shown 错误 && fail "an error box after Save"
    xdotool windowfocus --sync "$box" key Return
}

# Starts main.exe in the current folder, its output to $2, types a countdown
# of $1 seconds (a single digit), adds it and saves it, answers 保存 when Save
# asks about a task due within a minute, and closes the 应用 box. Prints two
# epoch seconds: just before the digit was sent, and once its row was there.
# The editor took the keystroke between the two; on a loaded machine wine
# may hand it over seconds after it was sent.
save_countdown_with_keys() {
    local seconds=$1 out=$2 window question box typed added
    wine main.exe >"$out" 2>&1 &
    window=$(find_window Morvane 120) || fail "the editor's window did not open: $(cat "$out")"
    # The window may be mapped before it has its size.
    wait_for 60 editor_height_is "$window" "$(editor_pixels "$editor_empty_height")" ||
        fail "the window is $(editor_height "$window") high, not $(editor_pixels "$editor_empty_height")"
    # The keys go to the window that has the X focus; wine hands them to the
    # program in order, after the activation that focusing brings, so a key
    # typed before Qt takes input waits for it. The editor opens in the
    # countdown's days field; three Tabs lead to its seconds field.
    xdotool windowfocus --sync "$window"
    xdotool key --delay 100 Tab Tab Tab
    typed=$(date +%s)
    xdotool type --delay 100 "$seconds"
    # Enter in a field adds the task: a row was added when the window grew
    # by a row's height.
    xdotool key Return
    wait_for 120 editor_height_is "$window" "$(editor_pixels "$editor_one_row_height")" ||
        fail "Enter added no row (the window is $(editor_height "$window") high)"
    added=$(date +%s)
    # The field keeps the focus; two Tabs on stands 保存, which Space presses.
    xdotool key --delay 100 Tab Tab space
    # The task is due within a minute, so Save asks first; 取消 is the
    # default, and 保存 stands before it.
    question=$(find_window 确认保存 120) ||
        fail "Save did not ask before a task due in $seconds s: $(cat "$out")"
    xdotool windowfocus --sync "$question" key shift+Tab space
    box=$(find_window 应用 120) || fail "no 应用 box after Save: $(cat "$out")"
    xdotool windowfocus --sync "$box" key Return
    wait_for 120 window_gone 应用 || fail "the 应用 box did not close"
    echo "$typed $added"
}
