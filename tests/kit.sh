# shellcheck shell=bash
# Sourced by every test script (and by the scripts and benchmarks that drive
# the programs as the tests do): failing with a reason, waiting for a state,
# the recorders in place of the power commands, task files as the editor
# writes them, and cases run apart. The virtual display and the wine prefix
# come from scripts/wine-desktop.sh, sourced here.

kit_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=scripts/wine-desktop.sh
. "$kit_root/scripts/wine-desktop.sh"

# Ends the script with its reason. With fail_case set, the reason names the
# case; with fail_status_file set, the runner's status file is shown too.
fail() {
    echo "FAIL${fail_case:+ ($fail_case)}: $*" >&2
    if [ -n "${fail_status_file-}" ]; then
        echo "drennet.status holds:" >&2
        cat "$fail_status_file" >&2 2>/dev/null || true
    fi
    exit 1
}

# Whether the command "$2..." succeeds within $1 seconds, tried ten times a
# second; on a time-out it says what it waited for. The limits are generous:
# a loaded machine of two cores must pass.
wait_for() {
    local limit=$1 deadline
    deadline=$((${EPOCHREALTIME//[!0-9]/} + $1 * 1000000))
    shift
    until "$@"; do
        if [ "${EPOCHREALTIME//[!0-9]/}" -ge "$deadline" ]; then
            echo "waited $limit s in vain for: $*" >&2
            return 1
        fi
        sleep 0.1
    done
}

# The first visible X window whose title matches the extended regular
# expression $1, or nothing. A window that closes while xdotool goes through
# the windows (a question box after its answer) makes xdotool stop with
# BadWindow; then it looks again.
window_like() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true; }
window_like_shown() { [ -n "$(window_like "$1")" ]; }
# The window whose title matches $1, waited for up to $2 seconds.
find_window_like() { wait_for "$2" window_like_shown "$1" && window_like "$1"; }
# The same for the window titled exactly $1.
shown_window() { window_like "^$1\$"; }
window_shown() { [ -n "$(shown_window "$1")" ]; }
window_gone() { ! window_shown "$1"; }
find_window() { find_window_like "^$1\$" "$2"; }

# Whether this script is the first process of a PID namespace of its own
# (cmake/in_own_pid_namespace.sh): a runner ends every other runner it sees.
in_own_pid_namespace() { [ $$ -eq 1 ]; }

# Runs this script again, with the arguments given, as the first process of
# a PID namespace of its own, unless it is one already.
again_in_own_pid_namespace() {
    in_own_pid_namespace || exec "$kit_root/cmake/in_own_pid_namespace.sh" bash "$0" "$@"
}

# The start of a benchmark of the program $1 ($2 says what it is), with the
# script's arguments after: the program must be built; the benchmark runs
# as the first process of a PID namespace of its own, so that it sees no
# program of the machine, in the locale and (unless TZ says another) the
# time zone the tests pin.
start_benchmark() {
    [ -x "$1" ] || { echo "build $2 first: $1" >&2; exit 1; }
    shift 2
    again_in_own_pid_namespace "$@"
    export TZ=${TZ:-Asia/Shanghai} LANG=C.UTF-8
}

# The start of a native test that runs programs: checks that it is the first
# process of a PID namespace of its own, makes its folder `work`
# (/tmp/morvane-$1-XXXXXX), and at its exit ends the processes whose IDs the
# variables named after $1 then hold (any may be empty), and removes the
# folder.
begin_native_test() {
    in_own_pid_namespace || fail "not in a PID namespace of its own"
    work=$(mktemp -d "/tmp/morvane-$1-XXXXXX")
    shift
    ended_at_exit=("$@")
    trap end_native_test EXIT
}
end_native_test() {
    local name
    for name in "${ended_at_exit[@]}"; do
        if [ -n "${!name-}" ]; then kill "${!name}" 2>/dev/null || true; fi
    done
    rm -rf "$work"
}

# Outside a case, runs this script once for each case after "--", all at the
# same time, each as the first process of a PID namespace of its own with
# the arguments before "--" and the case last; prints each one's output in
# turn and exits, failed if any failed. Inside a case it returns at once.
run_cases_apart() {
    if [ "${MORVANE_CASE_INSIDE-}" = 1 ]; then
        in_own_pid_namespace || fail "not in a PID namespace of its own"
        return 0
    fi
    local arguments=() case pids=() logs failed=0 i
    while [ "$1" != -- ]; do
        arguments+=("$1")
        shift
    done
    shift
    local cases=("$@")
    logs=$(mktemp -d)
    for case in "${cases[@]}"; do
        MORVANE_CASE_INSIDE=1 "$kit_root/cmake/in_own_pid_namespace.sh" bash "$0" \
            "${arguments[@]}" "$case" >"$logs/$case" 2>&1 &
        pids+=($!)
    done
    for i in "${!cases[@]}"; do
        wait "${pids[$i]}" || failed=1
        cat "$logs/${cases[$i]}"
    done
    rm -rf "$logs"
    exit $failed
}

# Puts recording stand-ins for `shutdown` and `systemctl` into the folder $1
# and first on PATH for this script and all it starts: each call adds its
# arguments as a line to the file $2, in one write, so that calls at the
# same time never mix. Nothing is started until they have answered; $2 is
# left absent.
use_recorders() {
    local folder=$1 record=$2
    mkdir -p "$folder"
    cat >"$folder/shutdown" <<RECORDER
#!/bin/sh
printf '%s\n' "\$*" >>'$record'
RECORDER
    chmod +x "$folder/shutdown"
    cp "$folder/shutdown" "$folder/systemctl"
    export PATH=$folder:$PATH
    [ "$(command -v shutdown)" = "$folder/shutdown" ] || fail "the recorder is not first on PATH"
    [ "$(command -v systemctl)" = "$folder/systemctl" ] || fail "the recorder is not first on PATH"
    shutdown recorder-probe
    [ "$(cat "$record" 2>/dev/null)" = recorder-probe ] || fail "the recorder does not answer"
    rm -f "$record"
}

# The epoch second $1 as the task file writes a moment, in local time.
local_moment() { date -d "@$1" '+%Y-%m-%d %H:%M:%S'; }

# One task record as the editor writes it: the action $2 (关机 unless
# given) at the moment $1, counted down to; enabled unless $3 is false.
date_task() {
    printf '{"act": ["%s", {}], "fac": ["倒计时", {"trigger": "date", "run_date": "%s"}], "name": "%s->倒计时", "is_enable": %s}' \
        "${2:-关机}" "$1" "${2:-关机}" "${3:-true}"
}

# A condition task record: 关机 once the program $1 has ended.
program_ended_task() {
    printf '{"act": ["关机", {}], "fac": ["自定义", {"trigger": "condition", "condition": "program_ended", "program": "%s"}], "name": "关机->自定义", "is_enable": true}' \
        "$1"
}

# The task file that holds the records given, in that order.
task_file() {
    local record separator=
    printf '['
    for record; do
        printf '%s%s' "$separator" "$record"
        separator=', '
    done
    printf ']'
}
