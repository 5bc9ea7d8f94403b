#!/usr/bin/env bash
# Measures the warning program from its start to its window shown, and its
# peak memory, on a virtual X display of its own (Xvfb), with and without
# Qt's GLX integration (the program leaves it unloaded unless told to load
# it, the row "unset"; "xcb_glx" is what Qt would choose by itself):
#   bench/notice_map.sh [RUNS]            (10 runs of each by default)
# NOTICE=path measures another build. The window is looked for as fast as
# xdotool can, so a figure includes a few milliseconds of looking. Nothing is
# run: the program only shows its warning, and is ended before its moment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
notice=${NOTICE:-$root/build/src/backend/drennet-notice}
[ -x "$notice" ] || { echo "build the warning program first: $notice" >&2; exit 1; }
runs=${1:-10}
work=$(mktemp -d /tmp/morvane-notice-bench-XXXXXX)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

display=:$((200 + RANDOM % 500))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
server=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
# The program's standard input stays open, as the runner keeps it.
mkfifo "$work/input"
exec 3<>"$work/input"

measure() {
    local integration=$1 started shown program times=() peaks=()
    for _ in $(seq "$runs"); do
        started=$(date +%s%N)
        QT_XCB_GL_INTEGRATION=$integration "$notice" <"$work/input" >/dev/null 2>&1 &
        program=$!
        # The request, as the runner writes it: the moment, then each task's
        # action and name, percent-encoded.
        echo "$(($(date +%s) + 60)) %E5%85%B3%E6%9C%BA bench" >&3
        until xdotool search --onlyvisible --name '^Morvane 提醒$' >/dev/null 2>&1; do
            kill -0 "$program" 2>/dev/null || { echo "the warning program ended" >&2; exit 1; }
        done
        shown=$(date +%s%N)
        times+=($(((shown - started) / 1000000)))
        peaks+=("$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$program/status")")
        kill "$program"
        wait "$program" 2>/dev/null || true
    done
    printf '%s\n' "${times[@]}" | sort -n | awk -v what="${integration:-unset}" \
        -v peak="$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1)" \
        '{ t[NR] = $1 } END { printf "%-24s shown after: median %d ms (%d-%d), peak memory %d MB\n",
             what, t[int((NR + 1) / 2)], t[1], t[NR], peak }'
}
measure ""
measure xcb_glx
