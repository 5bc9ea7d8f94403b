#!/usr/bin/env bash
# Measures the warning from the runner's decision to its window on the
# screen (mapped, as xdotool sees it), and the warning program's peak memory:
#   bench/notice_decision.sh [native|wine] [RUNS]   (native, 5 runs of each)
# Each run starts a runner with one 关机 task due 69 s later, in a folder of
# its own, so the warning is decided at a whole second 9 s after the start;
# the window is looked for from then on as fast as xdotool can (a figure
# includes a few milliseconds of looking), and a window seen before it fails
# the run. The variants:
#   prepared           the warning program as the runner starts it, ahead
#   at the decision    the prepared program ended by the bench before the
#                      decision, so the runner starts one then, as it did
#                      before it prepared any (for such a build, BUILD= or
#                      ZIP=, both variants are that)
#   win32 floor ...    (wine) a window of plain Win32 calls
#                      (tests/windows/notice_floor.cpp) in the warning
#                      program's place, both ways
# Natively: the build's build/src/backend (BUILD=folder for another) on a
# virtual display (Xvfb), a recording `shutdown` first on PATH. Under wine:
# the package build-win/Morvane-windows-x64.zip (ZIP=file for another) in a
# prefix of the bench's own, build-win/notice-bench/wine-prefix, made on the
# first run, whose shutdown.exe and powrprof.dll are the tests' recorders.
# It runs in a PID namespace of its own, since a runner ends every other
# runner it sees; the recorder is checked before any runner starts, and
# nothing is run: each runner is ended long before its task's moment.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
system=${1:-native}
runs=${2:-5}
case $system in native | wine) ;; *)
    echo "usage: bench/notice_decision.sh [native|wine] [RUNS]" >&2
    exit 2
    ;;
esac
# shellcheck source=../tests/kit.sh
. "$root/tests/kit.sh"
again_in_own_pid_namespace "$@"
export TZ=${TZ:-Asia/Shanghai} LANG=C.UTF-8
unset WAYLAND_DISPLAY QT_QPA_PLATFORM WINEPATH WINEQT_PLUGIN_PATH
work=$(mktemp -d /tmp/morvane-notice-decision-XXXXXX)
virtual_display_pid=
runner=
cleanup() {
    [ -n "$runner" ] && kill "$runner" 2>/dev/null
    if [ "$system" = wine ]; then wineserver -k 2>/dev/null || true; fi
    [ -n "$virtual_display_pid" ] && kill "$virtual_display_pid" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
start_virtual_display 1280x1024 || fail "no virtual display"
record=$work/shutdown-calls

if [ "$system" = native ]; then
    build=${BUILD:-$root/build/src/backend}
    [ -x "$build/drennet-notice" ] || fail "build the runner first: $build"
    use_recorders "$work/bin" "$record"
    mkdir "$work/app"
    cp "$build/drennet" "$build/drennet-notice" "$work/app/"
    app=$work/app
    notice_program=drennet-notice
    start_runner() { ./drennet 2>/dev/null & }
else
    zip=${ZIP:-$root/build-win/Morvane-windows-x64.zip}
    windows_tests=$root/build-win/tests/windows
    for file in "$zip" "$windows_tests/shutdown-recorder.exe" "$windows_tests/powrprof-recorder.dll" \
        "$windows_tests/notice-floor.exe"; do
        [ -f "$file" ] || fail "missing $file: build the Windows package and its tests first"
    done
    export WINEPREFIX=$root/build-win/notice-bench/wine-prefix
    use_posix_time_zone
    prepare_desktop_prefix
    use_shutdown_recorder "$windows_tests/shutdown-recorder.exe" "$record"
    install_powrprof_recorder "$windows_tests/powrprof-recorder.dll"
    export WINEDLLOVERRIDES=$WINEDLLOVERRIDES\;powrprof=n
    app=$(unpack_package "$zip" "$work")
    notice_program=drennet-notice.exe
    start_runner() { wine drennet.exe >/dev/null 2>&1 & }
fi
cd "$app"

# The process of the warning program, if one runs: natively its program
# file, under wine the wine process that runs it.
notice_process() {
    local process
    for process in /proc/[0-9]*; do
        if [ "$system" = native ]; then
            [ "$(readlink "$process/exe" 2>/dev/null)" = "$app/$notice_program" ] &&
                echo "${process#/proc/}" && return 0
        else
            { tr '\0' '\n' <"$process/cmdline"; } 2>/dev/null | head -n 1 | grep -q "$notice_program\$" &&
                echo "${process#/proc/}" && return 0
        fi
    done
    return 1
}
shown() { xdotool search --onlyvisible --name '^Morvane 提醒$' >/dev/null 2>&1; }
now_ns() { date +%s%N; }

# One run: "MS PEAK_MB". $1 is prepared or at_decision.
run_once() {
    local due decision process='' t deadline
    rm -f "$record" drennet.status
    due=$(($(date +%s) + 69))
    decision=$((due - 60))
    task_file "$(date_task "$(local_moment "$due")")" >config.json
    start_runner
    runner=$!
    if [ "$1" = at_decision ]; then
        # Ended as soon as it is seen: the runner then starts a program at
        # the decision, as a runner that prepares none does anyway.
        until process=$(notice_process) || [ "$(date +%s)" -ge $((decision - 1)) ]; do
            sleep 0.05
        done
        if [ -n "$process" ]; then
            kill -KILL "$process"
            while [ -d "/proc/$process" ]; do sleep 0.05; done
        fi
    fi
    while [ "$(now_ns)" -lt $(((decision - 1) * 1000000000)) ]; do
        shown && fail "a window showed before the decision"
        sleep 0.1
    done
    deadline=$(((decision + 30) * 1000000000))
    # The time once a look has found it: a window found before the decision
    # was there before it.
    until shown; do
        [ "$(now_ns)" -lt "$deadline" ] || fail "no window within 30 s of the decision"
    done
    t=$(now_ns)
    [ "$t" -ge $((decision * 1000000000)) ] || fail "a window showed before the decision"
    process=$(notice_process) || fail "the window's program has gone"
    printf '%d %d\n' $(((t - decision * 1000000000) / 1000000)) \
        "$(awk '/^VmHWM/ { print int($2 / 1024) }' "/proc/$process/status")"
    kill "$runner"
    wait "$runner" 2>/dev/null || true
    runner=
    # The warning program ends with the runner's end of its input.
    while notice_process >/dev/null; do sleep 0.1; done
    [ ! -s "$record" ] || fail "the recorder saw: $(cat "$record")"
}

measure() {
    local variant=$1 way=$2 results
    results=$(for _ in $(seq "$runs"); do run_once "$way"; done)
    printf '%s\n' "$results" | sort -n | awk -v what="notice $system $variant" '
        { t[NR] = $1; if ($2 > peak) peak = $2 }
        END { printf "%s: median %d ms (%d–%d), peak %d MB\n", what, t[int((NR + 1) / 2)], t[1], t[NR], peak }'
}

measure prepared prepared
measure "at the decision" at_decision
if [ "$system" = wine ]; then
    cp "$notice_program" "$work/warning.exe"
    cp "$windows_tests/notice-floor.exe" "$notice_program"
    measure "win32 floor, prepared" prepared
    measure "win32 floor, at the decision" at_decision
    cp "$work/warning.exe" "$notice_program"
fi
