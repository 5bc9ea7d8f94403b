#!/usr/bin/env bash
# editor_on_wine.sh ZIP RECORDER [DPI]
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
# With DPI (144 for large fonts, 150%) the prefix's screen has that DPI, on
# a display as much larger, and the editor's geometry is scaled to match.
set -euo pipefail
zip=$(realpath "$1")
recorder=$(realpath "$2")
editor_dpi=${3:-96}
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
# shellcheck source=editor_keys.sh
. "$(dirname "$0")/editor_keys.sh"

start_wine_desktop editor-on-wine "$(editor_pixels 1280)x$(editor_pixels 1024)"
[ "$editor_dpi" -eq 96 ] || set_prefix_dpi "$editor_dpi"
record=$work/shutdown-calls
use_shutdown_recorder "$recorder" "$record"

folder=$(unpack_package "$zip" "$work")
cd "$folder"
{ [ -f main.exe ] && [ -f drennet.exe ]; } || fail "the zip holds no main.exe and drennet.exe"

moments=$(save_countdown_with_keys 6 "$work/editor.out")
read -r typed added <<<"$moments"

# The task file: one record as the editor writes it, due 6 s after the key.
pattern='^\[\{"act": \["关机", \{\}\], "fac": \["倒计时", \{"trigger": "date", "run_date": "([0-9: -]{19})"\}\], "name": "关机->倒计时", "is_enable": true\}\]$'
bytes=$(cat config.json)
[[ $bytes =~ $pattern ]] || fail "config.json holds: $bytes"
due=$(date -d "${BASH_REMATCH[1]}" +%s)
# The moment is whole seconds, so it may be a second off the key's.
{ [ $((due - typed)) -ge 5 ] && [ $((due - added)) -le 7 ]; } ||
    fail "run_date ${BASH_REMATCH[1]} is not 6 s after the keystroke (sent at $(date -d "@$typed" +%T), its row there at $(date -d "@$added" +%T))"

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

# The runners of this prefix: wine's processes carry its WINEPREFIX. The
# command that started one may still be ending on a loaded machine, so the
# count is waited for.
runners=0
one_runner() {
    runners=$(prefix_pids 'drennet\.exe' | wc -l)
    [ "$runners" -eq 1 ]
}
wait_for 30 one_runner || fail "$runners runners run, not one"

# The task was still ahead when it was saved, so Save registered this
# folder's runner to start at logon.
# Asked again until it answers: on a loaded machine one `wine reg query`
# has come back empty.
run_value=
run_value_registered() {
    run_value=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Morvane 2>/dev/null | tr -d '\r')
    [[ $run_value == *"REG_SZ"*"\\drennet.exe\" --at-logon"* ]]
}
wait_for 60 run_value_registered || fail "the Run value after Save: $run_value"
echo "PASS: at $editor_dpi dpi, saved, registered at logon, started one runner, logged and shut down through the recorder"
