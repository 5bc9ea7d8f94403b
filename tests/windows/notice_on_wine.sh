#!/usr/bin/env bash
# notice_on_wine.sh ZIP RECORDER READER
# The Windows warning window from the package: the zip unpacked into a folder
# of a wine prefix made afresh, which has nothing else of ours (so a DLL the
# zip lacks shows at once), drennet-notice.exe on a real X display (Xvfb)
# with Qt's windows platform, answered with real keys (xdotool): Alt+D, Alt+S
# and Alt+N each give their answer, Esc none. Each is started once directly,
# with its request on standard input, for the words on its standard output,
# and once by READER (notice-reader.exe, put into the package's folder), which
# shows the warning through the runner's own make_notices() and says the
# outcome it read back. The tasks are named like Qt's options (-reverse,
# -platformpluginpath), which must not keep them from being warned of. Unanswered,
# the window goes by itself at its moment, and it goes when the reader is
# ended from outside, as a runner is when a Save starts another.
# The prefix's shutdown.exe is our recorder, checked before anything starts.
set -euo pipefail
zip=$(realpath "$1")
recorder=$(realpath "$2")
reader=$(realpath "$3")
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
title='Morvane 提醒'

start_wine_desktop notice-on-wine
record=$work/shutdown-calls
use_shutdown_recorder "$recorder" "$record"

folder=$(unpack_package "$zip" "$work")
cd "$folder"
[ -f drennet-notice.exe ] || fail "the zip holds no drennet-notice.exe"
cp "$reader" notice-reader.exe

# Tasks named 关机->倒计时 and -reverse, whose actions are 关机 and 重启 (each
# percent-encoded UTF-8).
tasks='%E5%85%B3%E6%9C%BA %E5%85%B3%E6%9C%BA-%3E%E5%80%92%E8%AE%A1%E6%97%B6 %E9%87%8D%E5%90%AF -reverse'

# Starts the notice for a moment $2 seconds ahead, directly ($1 = direct) or
# through the reader ($1 = reader); its output goes to $work/out.
show_notice() {
    rm -f "$work/out" "$work/status"
    local moment=$(($(date +%s) + $2))
    (
        status=0
        if [ "$1" = direct ]; then
            # Its standard input stays open after the request, as the runner
            # holds it.
            wine drennet-notice.exe >"$work/out" 2>"$work/err" \
                < <(echo "$moment $tasks"; exec sleep 600) || status=$?
        else
            wine notice-reader.exe "$2" -platformpluginpath >"$work/out" 2>"$work/err" &
            echo $! >"$work/reader"
            wait $! || status=$?
        fi
        echo "$status" >"$work/status"
    ) &
}
# The notice's window, waited for up to a minute.
wait_for_window() { find_window "$title" 60; }
# Whether the notice program has ended.
ended() { [ -s "$work/status" ]; }

# Started directly, it says that its window is up before it answers, and how
# many requests the answer holds for: the one it was started with.
for case in direct:alt+d:'shown,postpone 1' direct:alt+s:'shown,skip 1' direct:alt+n:'shown,now 1' \
    reader:alt+d:'answer postpone' reader:alt+s:'answer skip' reader:alt+n:'answer now'; do
    how=${case%%:*}
    rest=${case#*:}
    keys=${rest%%:*}
    answer=${rest#*:}
    show_notice "$how" 300
    window=$(wait_for_window) || fail "no window titled $title: $(cat "$work/err")"
    # Escape answers nothing, so the window stays and takes the keys. It is
    # mapped before Qt takes input, and keys before that are lost: they are
    # sent again until the program has ended.
    for _ in $(seq 60); do
        xdotool windowfocus --sync "$window" key Escape 2>/dev/null || true
        xdotool windowfocus --sync "$window" key "$keys" 2>/dev/null || true
        wait_for 1 ended 2>/dev/null && break
    done
    ended || fail "$keys: the notice did not end"
    status=$(cat "$work/status")
    [ "$status" -eq 0 ] || fail "$how $keys: exited with $status: $(cat "$work/err")"
    out=$(tr -d '\r' <"$work/out" | paste -sd,)
    [ "$out" = "$answer" ] || fail "$how $keys: the output is '$out', not '$answer'"
    wait_for 10 window_gone "$title" || fail "$how $keys: the window stayed up after its answer"
    echo "$how $keys: $answer"
done

# Without an answer the window goes at its moment, and writes nothing. The
# moment leaves a loaded machine time to show the window first: a notice
# that starts after its moment shows none.
for how in direct reader; do
    show_notice $how 20
    wait_for_window >/dev/null || fail "$how: no window for a moment 20 s ahead: $(cat "$work/err")"
    wait_for 60 ended || fail "$how: the notice did not end at its moment"
    status=$(cat "$work/status")
    out=$(tr -d '\r' <"$work/out" | paste -sd,)
    expected=shown
    [ $how = reader ] && expected=none
    if [ "$status" -ne 0 ] || [ "$out" != "$expected" ]; then
        fail "$how: at its moment the notice exited with $status and wrote: $out"
    fi
    window_gone "$title" || fail "$how: the window stayed up after its moment"
    echo "$how, unanswered: gone at its moment"
done
[ ! -e "$record" ] || fail "the recorder saw: $(cat "$record")"
# A runner ended from outside takes its warning with it.
show_notice reader 300
wait_for_window >/dev/null || fail "no window through the reader: $(cat "$work/err")"
kill -KILL "$(cat "$work/reader")"
wait_for 20 window_gone "$title" || fail "the window stayed up after the reader was ended"
echo "reader ended: its window went with it"

echo "PASS: the package's notice answered each access key, went by itself at its moment, and with the program that showed it"
