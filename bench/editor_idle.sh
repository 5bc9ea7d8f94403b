#!/usr/bin/env bash
# Measures the task editor idling with its window open (Qt's offscreen
# platform): CPU time (user and system) and wake-ups (context switches of
# all its threads) over 30 seconds, once the window has settled, for
#   empty    no rows
#   five     5 rows, with 300 other processes on the machine
#   many     1,000 rows (a task file the editor loads whole)
# Usage: bench/editor_idle.sh [empty|five|many]...   (all three by default)
# MAIN=path measures another build of the editor. It runs in a PID namespace
# of its own, so no runner of the machine is seen and the 300 processes are
# the only others, with a recording `shutdown` first on PATH (the editor
# starts a runner only on Save, which nothing here presses).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/kit.sh
. "$root/tests/kit.sh"
main=${MAIN:-$root/build/src/main}
start_benchmark "$main" "the editor" "$@"
export QT_QPA_PLATFORM=offscreen
seconds=${SECONDS_MEASURED:-30}

work=$(mktemp -d /tmp/morvane-editor-bench-XXXXXX)
editor=
others=()
cleanup() {
    [ -n "$editor" ] && { kill "$editor" 2>/dev/null; wait "$editor" 2>/dev/null || true; }
    for pid in "${others[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run"
use_recorders "$work/bin" "$work/calls"
cd "$work/run"

# Calendar patterns of the kinds the editor makes, each with a moment ahead.
tasks() {
    awk -v n="$1" 'BEGIN {
        printf "["
        for (i = 0; i < n; i++) {
            if (i) printf ", "
            printf "{\"act\": [\"关机\", {}], \"fac\": [\"定时\", {\"trigger\": \"cron\", \"hour\": %d, \"minute\": %d}], \"name\": \"t%d\", \"is_enable\": true}", i % 24, i % 60, i
        }
        printf "]"
    }'
}

# Time on the CPU in nanoseconds, all threads; the scheduler counts it
# precisely, where /proc/PID/stat counts whole clock ticks.
cpu_ns() { cat /proc/"$editor"/task/*/schedstat | awk '{n += $1} END {printf "%d", n}'; }
switches() { cat /proc/"$editor"/task/*/status | awk '/ctxt_switches/ {n += $2} END {print n}'; }

measure() {
    local what=$1 rows=$2 processes=$3 t0 s0 t1 s1
    tasks "$rows" >config.json
    for ((i = 0; i < processes; i++)); do
        sleep 100000 &
        others+=($!)
    done
    "$main" >/dev/null 2>&1 &
    editor=$!
    # Settled: the window is built and shown and its start-up is over.
    sleep 5
    t0=$(cpu_ns) s0=$(switches)
    sleep "$seconds"
    t1=$(cpu_ns) s1=$(switches)
    printf '%s: %s ms CPU per %d s, %s wake-ups per second\n' "$what" \
        "$(awk -v n=$((t1 - t0)) 'BEGIN {printf "%.1f", n / 1e6}')" "$seconds" \
        "$(awk -v n=$((s1 - s0)) -v s="$seconds" 'BEGIN {printf "%.2f", n / s}')"
    kill "$editor"
    wait "$editor" 2>/dev/null || true
    editor=
    for pid in "${others[@]}"; do kill "$pid" 2>/dev/null || true; done
    others=()
}

bench_empty() { measure "no rows" 0 0; }
bench_five() { measure "5 rows, 300 other processes" 5 300; }
bench_many() { measure "1,000 rows" 1000 0; }

for part in "${@:-empty five many}"; do
    for name in $part; do "bench_$name"; done
done
